/*
 * Turns the printer settings into one port and, later, into the notice about them. The form of the
 * printer value picks the port: a leading bar gives a spooler, the PDF prefix a PDF printer, other
 * text a file. A bad paper or sheet does not stop the PDF port from being made; its problem text
 * travels in the port's settings, where printer_settings_notice finds it.
 */
#include "platform/printer_port_setup.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/label_templates.h"
#include "platform/pdf_printer_port.h"
#include "platform/printer_ports.h"

namespace kva::platform {

namespace {

bool is_set(const char* setting) { return setting != nullptr && *setting != '\0'; }

std::unique_ptr<PrinterPort> make_pdf_printer(std::string path, const PrinterSettings& settings) {
    PdfPrinterSettings pdf;
    pdf.path = std::move(path);
    pdf.paper = paper_from_setting(settings.paper, pdf.paper_problem);
    if (is_set(settings.label_sheet)) {
        std::string folder =
            is_set(settings.label_templates) ? settings.label_templates : label_template_folder_from_environment();
        // An unknown sheet or missing library must not stop the program here, so the message is
        // kept and the port is made without a sheet.
        try {
            pdf.sheet = find_label_sheet(load_label_library(folder), settings.label_sheet);
        } catch (const LabelSheetError& e) {
            pdf.sheet_problem = std::string("KORVELLA_LABEL_SHEET: ") + e.what();
        }
    }
    return std::make_unique<PdfPrinterPort>(std::move(pdf));
}

}  // namespace

PrinterSettings printer_settings_from_environment() {
    // The values are in the order of PrinterSettings' fields. They point into the environment and
    // are not copies, so they must be used before it is changed.
    return {std::getenv("KORVELLA_PRINTER"), std::getenv("KORVELLA_LABEL_SHEET"), std::getenv("KORVELLA_PAPER"),
            std::getenv("KORVELLA_LABEL_TEMPLATES")};
}

std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings) {
    std::string_view value = settings.printer == nullptr ? std::string_view{} : std::string_view(settings.printer);
    // This test comes first because front() needs at least one character.
    if (value.empty()) return std::make_unique<FilePrinterPort>(DEFAULT_PRINTER_FILE);
    if (value.front() == '|') {
        return std::make_unique<SpoolerPrinterPort>(split_spooler_command(value.substr(1)));
    }
    if (value.starts_with(PDF_PRINTER_PREFIX)) {
        // "pdf:out/jan.pdf" passes on "out/jan.pdf".
        return make_pdf_printer(std::string(value.substr(std::string_view(PDF_PRINTER_PREFIX).size())), settings);
    }
    return std::make_unique<FilePrinterPort>(std::string(value));
}

std::unique_ptr<PrinterPort> make_printer_port(const char* setting) {
    PrinterSettings settings;
    settings.printer = setting;
    return make_printer_port(settings);
}

std::unique_ptr<PrinterPort> make_printer_port_from_environment() {
    return make_printer_port(printer_settings_from_environment());
}

std::string printer_settings_notice(const PrinterPort& port, const PrinterSettings& settings) {
    const auto* pdf = dynamic_cast<const PdfPrinterPort*>(&port);
    std::string notice;
    auto say = [&notice](const std::string& line) {
        if (!line.empty()) notice += line + "\n";
    };
    // A null cast means another kind of port, for which a label sheet is reported but a paper
    // setting is not.
    if (pdf == nullptr) {
        if (is_set(settings.label_sheet)) {
            say(std::string("KORVELLA_LABEL_SHEET \"") + settings.label_sheet +
                "\" was ignored: label sheets need the PDF printer (KORVELLA_PRINTER=pdf:PATH)");
        }
        return notice;
    }
    say(pdf->settings().sheet_problem);
    say(pdf->settings().paper_problem);
    return notice;
}

std::string printer_settings_notice_from_environment(const PrinterPort& port) {
    return printer_settings_notice(port, printer_settings_from_environment());
}

}  // namespace kva::platform
