#pragma once
// Chooses the printer from KORVELLA_PRINTER: a file or device path to
// append to, "|program args" for a spooler, or "pdf:PATH" for the PDF
// printer (one PDF file per printout). Unset or empty: the file
// KVAPRINT.TXT in the current folder.
//
// The PDF printer also reads KORVELLA_PAPER (a4 or letter; the locale's
// paper when unset), KORVELLA_LABEL_SHEET (the label sheet that label
// blocks go on, "Avery 5160") and KORVELLA_LABEL_TEMPLATES (the folder of
// the sheet templates, glabels-data's when unset).
#include <memory>
#include <string>

#include "platform/printer_port.h"

namespace kva::platform {

constexpr const char* DEFAULT_PRINTER_FILE = "KVAPRINT.TXT";
constexpr const char* PDF_PRINTER_PREFIX = "pdf:";

// The printer settings, each nullptr when unset.
struct PrinterSettings {
    const char* printer = nullptr;
    const char* label_sheet = nullptr;
    const char* paper = nullptr;
    const char* label_templates = nullptr;
};

PrinterSettings printer_settings_from_environment();

std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings);
// The port for a KORVELLA_PRINTER value alone (nullptr when unset).
std::unique_ptr<PrinterPort> make_printer_port(const char* setting);

std::unique_ptr<PrinterPort> make_printer_port_from_environment();

// What to tell the user at the end of the run about the printer settings,
// one line per matter; empty when there is nothing to say. A label sheet
// set for a printer that is not the PDF printer is ignored; an unknown
// sheet (with close matches) or a missing template library, and a paper
// setting that was not understood, are named.
std::string printer_settings_notice(const PrinterPort& port, const PrinterSettings& settings);
std::string printer_settings_notice_from_environment(const PrinterPort& port);

}  // namespace kva::platform
