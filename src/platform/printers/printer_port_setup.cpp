#include "platform/printers/printer_port_setup.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/cp437.h"
#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/shared/home_country.h"
#include "platform/sheets/label_templates.h"
#include "platform/printers/cups_printer_port.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/printers/printer_ports.h"
#include "platform/printers/text_job_port.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

bool is_spooler(std::string_view setting) { return !setting.empty() && setting.front() == '|'; }

bool is_pdf_printer(std::string_view setting) {
    return setting.starts_with(PDF_PRINTER_PREFIX) || setting.starts_with(PDF_SPOOLER_PREFIX);
}

// The printer as the user set it up, for the problem lines.
std::string describe_setting(const char* setting) {
    if (setting == nullptr || *setting == '\0') {
        return std::string("the file ") + DEFAULT_PRINTER_FILE + " (KORVELLA_PRINTER is not set)";
    }
    return std::string("KORVELLA_PRINTER=") + setting;
}

// How many bytes of CP437 text were wholly sent when `sent` bytes of its
// UTF-8 form got through.
std::size_t source_bytes_within(std::string_view bytes, std::size_t sent) {
    std::size_t used = 0, count = 0;
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        const char32_t u = byte < 0x80 ? byte : cp437_to_unicode(byte);
        const std::size_t width = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (used + width > sent) break;
        used += width;
        ++count;
    }
    return count;
}

// True when every byte is ASCII (0-127); the loop has no early exit, so
// that the compiler can look at many bytes at a time.
bool is_ascii(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The chosen port in its character set; notes each failure once.
class ConfiguredPrinterPort : public PrinterPort {
public:
    ConfiguredPrinterPort(std::unique_ptr<PrinterPort> port, PrinterCharset charset, DeviceProblems* problems,
                          const char* setting)
        : port_(std::move(port)),
          charset_(charset),
          problems_(problems),
          setting_(describe_setting(setting)),
          value_(setting == nullptr ? "" : setting) {}

    void open() override {
        noting([&] { port_->open(); });
    }
    bool is_open() const override { return port_->is_open(); }
    void write(std::string_view bytes) override {
        if (goes_as_it_is(bytes)) {
            noting([&] { port_->write(bytes); });
        } else {
            const std::string converted = cp437_to_utf8(bytes);
            noting([&] { port_->write(converted); });
        }
    }
    // Counted in the program's bytes: a byte counts once all of what it
    // became got through.
    void write_counted(std::string_view bytes, std::size_t& sent) override {
        sent = 0;
        if (goes_as_it_is(bytes)) {
            noting([&] { port_->write_counted(bytes, sent); });
            return;
        }
        const std::string converted = cp437_to_utf8(bytes);
        std::size_t converted_sent = 0;
        try {
            noting([&] { port_->write_counted(converted, converted_sent); });
        } catch (const DeviceError&) {
            sent = source_bytes_within(bytes, converted_sent);
            throw;
        }
        sent = bytes.size();
    }
    bool places_labels() const override { return port_->places_labels(); }
    bool closes_up_blank_lines() const override { return port_->closes_up_blank_lines(); }
    bool puts_labels_on_envelopes() const override { return port_->puts_labels_on_envelopes(); }
    bool keeps_cut_off_output() const override { return port_->keeps_cut_off_output(); }
    bool drops_cut_off_jobs() const override { return port_->drops_cut_off_jobs(); }
    void set_stop_wanted(std::function<bool()> stop_wanted) override { port_->set_stop_wanted(std::move(stop_wanted)); }
    void end_job() override {
        noting([&] { port_->end_job(); });
    }
    // The title is the program's text: CP437, given on as UTF-8.
    void set_job_title(std::string_view title) override { port_->set_job_title(cp437_to_utf8(title)); }
    void begin_label_block(int lines) override {
        noting([&] { port_->begin_label_block(lines); });
    }
    void close() override {
        noting([&] { port_->close(); });
    }

    // The port that does the printing, for what only it can tell.
    const PrinterPort& inner() const { return *port_; }

private:
    // ASCII is the same in both character sets: most printouts need no
    // conversion.
    bool goes_as_it_is(std::string_view bytes) const { return charset_ == PrinterCharset::cp437 || is_ascii(bytes); }

    template <class Work>
    void noting(Work&& work) {
        try {
            work();
        } catch (const DeviceError& e) {
            if (problems_ != nullptr) problems_->note("printer " + setting_ + ": " + e.what(), cause_of(e));
            throw;
        }
    }

    // The failure's cause for the screen; a label sheet that cannot be
    // used has a short line of its own.
    std::string cause_of(const DeviceError& e) const {
        const auto* pdf = dynamic_cast<const PdfPrinterPort*>(port_.get());
        if (pdf != nullptr && !pdf->settings().sheet_cause.empty() &&
            std::string_view(e.what()).ends_with(pdf->settings().sheet_problem)) {
            return pdf->settings().sheet_cause;
        }
        return printer_failure_cause(value_, e.what());
    }

    std::unique_ptr<PrinterPort> port_;
    PrinterCharset charset_;
    DeviceProblems* problems_;
    std::string setting_;  // as the problem lines describe it
    std::string value_;    // KORVELLA_PRINTER as it was set, empty when unset
};


std::unique_ptr<PrinterPort> make_pdf_printer(std::string path, const PrinterSettings& settings,
                                              std::shared_ptr<PrinterPort> destination = nullptr) {
    PdfPrinterSettings pdf;
    pdf.path = std::move(path);
    pdf.destination = std::move(destination);
    pdf.paper = paper_from_setting(settings.paper, pdf.paper_problem);
    pdf.label_style = label_style(settings.labels, pdf.label_start_problem, pdf.label_problem);
    std::string barcode_problem;
    pdf.barcode = imb_settings(settings.postal, barcode_problem);
    if (!barcode_problem.empty()) pdf.label_problem += (pdf.label_problem.empty() ? "" : "\n") + barcode_problem;
    const std::string templates =
        is_set(settings.label_templates) ? settings.label_templates : label_template_folder_from_environment();
    // The sheet or envelope is looked up at the first label block, so that
    // a run that prints no labels reads no templates.
    if (is_set(settings.labels.envelope)) {
        std::string country_problem;
        const std::string country = home_country(settings.labels.country, locale_country(), country_problem);
        if (!country_problem.empty()) pdf.label_problem += (pdf.label_problem.empty() ? "" : "\n") + country_problem;
        pdf.envelope_request = EnvelopeRequest{settings.labels.envelope, templates,
                                               is_set(settings.labels.return_address) ? settings.labels.return_address
                                                                                      : "",
                                               country};
    } else if (is_set(settings.label_sheet)) {
        pdf.sheet_request = LabelSheetRequest{settings.label_sheet, templates};
    }
    return std::make_unique<PdfPrinterPort>(std::move(pdf));
}

// The port that prints, under the character-set wrapping.
const PrinterPort& printing_port(const PrinterPort& port) {
    const auto* configured = dynamic_cast<const ConfiguredPrinterPort*>(&port);
    return configured == nullptr ? port : configured->inner();
}

PrinterPort& printing_port(PrinterPort& port) {
    return const_cast<PrinterPort&>(printing_port(static_cast<const PrinterPort&>(port)));
}

}  // namespace

PrinterSettings printer_settings_from_environment() {
    return {std::getenv("KORVELLA_PRINTER"),         std::getenv("KORVELLA_LABEL_SHEET"),
            std::getenv("KORVELLA_PAPER"),           std::getenv("KORVELLA_LABEL_TEMPLATES"),
            std::getenv("KORVELLA_PRINTER_CHARSET"), label_settings_from_environment(),
            postal_settings_from_environment()};
}

std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings) {
    std::string_view value = settings.printer == nullptr ? std::string_view{} : std::string_view(settings.printer);
    if (value.empty()) return std::make_unique<FilePrinterPort>(DEFAULT_PRINTER_FILE);
    if (value.front() == '|') {
        return std::make_unique<TextJobPort>(
            std::make_unique<SpoolerPrinterPort>(split_spooler_command(value.substr(1))));
    }
    if (value.starts_with(PDF_SPOOLER_PREFIX)) {
        const std::string_view command = value.substr(std::string_view(PDF_SPOOLER_PREFIX).size());
        auto spooler = std::make_shared<SpoolerPrinterPort>(split_spooler_command(command));
        spooler->drop_cut_off_jobs();  // a PDF cut off prints nothing of use
        return make_pdf_printer("", settings, std::move(spooler));
    }
    if (value.starts_with(CUPS_PRINTER_PREFIX)) {
        std::string queue(value.substr(std::string_view(CUPS_PRINTER_PREFIX).size()));
        // Every printout goes as the program's own PDF, whatever is set:
        // listings and letters on the line printer's pages, with their
        // margins (a queue may have none), labels on their sheet.
        return make_pdf_printer("", settings, std::make_shared<CupsPrinterPort>(queue, CupsDocument::pdf));
    }
    if (value.starts_with(PDF_PRINTER_PREFIX)) {
        return make_pdf_printer(std::string(value.substr(std::string_view(PDF_PRINTER_PREFIX).size())), settings);
    }
    return std::make_unique<FilePrinterPort>(std::string(value));
}

std::unique_ptr<PrinterPort> make_printer_port(const char* setting) {
    PrinterSettings settings;
    settings.printer = setting;
    return make_printer_port(settings);
}

PrinterCharset printer_charset(const char* printer_setting, const char* charset_setting, DeviceProblems* problems) {
    std::string_view printer = printer_setting == nullptr ? std::string_view{} : std::string_view(printer_setting);
    // The PDF printer, which CUPS queues get too, draws the program's bytes.
    if (is_pdf_printer(printer) || printer.starts_with(CUPS_PRINTER_PREFIX)) return PrinterCharset::cp437;
    // A device node is a printer on a port, which takes the PC's character
    // set; spoolers and files are read as text, which today is UTF-8.
    PrinterCharset fitting = PrinterCharset::utf8;
    struct stat st {};
    if (!printer.empty() && !is_spooler(printer) && ::stat(std::string(printer).c_str(), &st) == 0 &&
        S_ISCHR(st.st_mode)) {
        fitting = PrinterCharset::cp437;
    }
    if (charset_setting == nullptr || *charset_setting == '\0') return fitting;
    const std::string chosen = ascii_lower(charset_setting);
    if (chosen == "cp437") return PrinterCharset::cp437;
    if (chosen == "utf-8" || chosen == "utf8") return PrinterCharset::utf8;
    if (problems != nullptr) {
        problems->note(std::string("KORVELLA_PRINTER_CHARSET=") + charset_setting +
                       " is neither cp437 nor utf-8; the printer got " +
                       (fitting == PrinterCharset::cp437 ? "cp437" : "utf-8"));
    }
    return fitting;
}

std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings, DeviceProblems* problems) {
    std::unique_ptr<PrinterPort> port = make_printer_port(settings);
    // The PDF printer draws the program's own characters (also for a CUPS
    // queue with a label sheet).
    const PrinterCharset charset = dynamic_cast<PdfPrinterPort*>(port.get()) != nullptr
                                       ? PrinterCharset::cp437
                                       : printer_charset(settings.printer, settings.charset, problems);
    return std::make_unique<ConfiguredPrinterPort>(std::move(port), charset, problems, settings.printer);
}

std::string printer_failure_cause(std::string_view setting, std::string_view what) {
    std::string_view reason = what;
    for (std::string_view by : {"PDF printer: ", "PDF printout not written: "}) {
        if (reason.starts_with(by)) {
            reason.remove_prefix(by.size());
            break;
        }
    }
    // A reason that names its own setting (the label sheet's) says it all.
    if (reason.starts_with("KORVELLA_")) return std::string(reason);
    // A file or device printer begins with its path, which is the setting.
    if (!setting.empty() && reason.starts_with(setting) && reason.substr(setting.size()).starts_with(": ")) {
        reason.remove_prefix(setting.size() + 2);
    }
    return "KORVELLA_PRINTER: " + std::string(reason);
}

std::unique_ptr<PrinterPort> make_printer_port(const char* printer_setting, const char* charset_setting,
                                               DeviceProblems* problems) {
    PrinterSettings settings;
    settings.printer = printer_setting;
    settings.charset = charset_setting;
    return make_printer_port(settings, problems);
}

std::unique_ptr<PrinterPort> make_printer_port_from_environment(DeviceProblems* problems) {
    return make_printer_port(printer_settings_from_environment(), problems);
}

namespace {

// Where the run of ASCII bytes (0-127) that starts at `at` ends; looked
// at eight bytes at a time.
std::size_t end_of_ascii(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
    for (std::uint64_t word; at + sizeof word <= bytes.size(); at += sizeof word) {
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
    }
    while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
    return at;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Printouts are mostly ASCII: a run of it is copied whole.
        const std::size_t end = end_of_ascii(bytes, at);
        out.append(bytes.data() + at, end - at);
        if (end == bytes.size()) break;
        at = end;
        append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(bytes[at])));
    }
    return out;
}

std::string printer_settings_notice(PrinterPort& port, const PrinterSettings& settings) {
    auto* pdf = dynamic_cast<PdfPrinterPort*>(&printing_port(port));
    if (pdf != nullptr && (settings.label_sheet != nullptr || settings.labels.envelope != nullptr)) pdf->look_up_sheet();
    std::string notice;
    auto say = [&notice](const std::string& line) {
        if (!line.empty()) notice += line + "\n";
    };
    std::string style_problem;
    postal_style(settings.postal, style_problem);
    say(style_problem);
    if (pdf == nullptr) {
        if (is_set(settings.postal.barcode)) {
            say(std::string("KORVELLA_BARCODE \"") + settings.postal.barcode +
                "\" was ignored: barcodes need the PDF printer (KORVELLA_PRINTER=pdf:PATH, pdf|program or "
                "cups:QUEUE)");
        }
        if (is_set(settings.label_sheet)) {
            say(std::string("KORVELLA_LABEL_SHEET \"") + settings.label_sheet +
                "\" was ignored: label sheets need the PDF printer (KORVELLA_PRINTER=pdf:PATH, "
                "pdf|program or cups:QUEUE)");
        }
        if (is_set(settings.labels.envelope)) {
            say(std::string("KORVELLA_ENVELOPE \"") + settings.labels.envelope +
                "\" was ignored: envelopes need the PDF printer (KORVELLA_PRINTER=pdf:PATH, pdf|program or "
                "cups:QUEUE)");
        }
        return notice;
    }
    if (is_set(settings.labels.envelope) && is_set(settings.label_sheet)) {
        say(std::string("KORVELLA_LABEL_SHEET \"") + settings.label_sheet +
            "\" was not used: KORVELLA_ENVELOPE puts the labels on envelopes");
    }
    say(pdf->settings().sheet_problem);
    if (pdf->settings().barcode && !is_set(settings.label_sheet) && !is_set(settings.labels.envelope))
        say("KORVELLA_BARCODE=imb was ignored: barcodes go on label sheets and envelopes (KORVELLA_LABEL_SHEET, "
            "KORVELLA_ENVELOPE)");
    say(pdf->settings().label_problem);
    say(pdf->settings().paper_problem);
    const std::string sheet = pdf->settings().sheet ? sheet_name(*pdf->settings().sheet) : std::string();
    notice += barcode_notice(pdf->barcode_tally(), sheet);
    // A folder full of damaged templates is told in a few lines; the sheet
    // asked for, when it was skipped, has been told above.
    std::vector<std::string> skipped;
    for (const std::string& line : pdf->settings().skipped_templates)
        if (pdf->settings().sheet_problem.find(line) == std::string::npos) skipped.push_back(line);
    constexpr std::size_t MOST_TOLD = 5;
    for (std::size_t i = 0; i < skipped.size() && i < MOST_TOLD; ++i)
        say("label-sheet template skipped: " + skipped[i]);
    if (skipped.size() > MOST_TOLD) {
        say("and " + std::to_string(skipped.size() - MOST_TOLD) +
            " more label-sheet templates skipped (kvatool sheets names them)");
    }
    return notice;
}

std::string barcode_notice(const BarcodeTally& tally, std::string_view sheet) {
    std::string notice;
    auto inches = [](double points, int decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, points / 72);
        std::string said = text;
        while (said.back() == '0') said.pop_back();
        if (said.back() == '.') said.pop_back();
        return said;
    };
    if (tally.too_narrow > 0) {
        notice += (tally.printed == 0 ? std::string("no Intelligent Mail barcodes: the labels") : std::to_string(tally.too_narrow) + " labels without a barcode: they") +
                  (sheet.empty() ? std::string() : " of " + std::string(sheet)) + " are " + inches(tally.narrow_width, 3) +
                  " in wide, and a barcode with its clear zones needs " + inches(IMB_ROOM_WIDTH, 2) +
                  " in (4 in labels such as Avery 5163 and envelopes take it)\n";
    }
    if (tally.without_zip > 0) {
        notice += std::to_string(tally.without_zip) + (tally.without_zip == 1 ? " label" : " labels") +
                  " printed without a barcode: no US ZIP of 5, 9 or 11 digits after the state\n";
    }
    return notice;
}

std::string printer_settings_notice_from_environment(PrinterPort& port) {
    return printer_settings_notice(port, printer_settings_from_environment());
}

}  // namespace kva::platform
