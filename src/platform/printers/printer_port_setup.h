#pragma once
// Chooses the printer from KORVELLA_PRINTER: a file or device path to
// append to, "|program args" for a spooler, "pdf:PATH" for the PDF
// printer (one PDF file per printout), "pdf|program args" for the PDF
// printer handing each printout's PDF to a spooler, or "cups:QUEUE"
// ("cups:" for the default queue) for a CUPS queue: PDF jobs from the PDF
// printer, whatever else is set. Unset or empty: the file
// KVAPRINT.TXT in the current folder. KORVELLA_PRINTER_CHARSET says what
// a file, device or spooler reads: "cp437", the program's own bytes, or
// "utf-8".
//
// The PDF printer also reads KORVELLA_PAPER (a4 or letter; the locale's
// paper when unset), KORVELLA_LABEL_SHEET (the label sheet that label
// blocks go on, "Avery 5160") and KORVELLA_LABEL_TEMPLATES (the folder of
// the sheet templates, glabels-data's when unset), and the label settings
// of label_style.h: KORVELLA_ENVELOPE puts each label block on an envelope
// of its own instead.
#include <memory>
#include <string>
#include <string_view>

#include "platform/printers/printer_port.h"
#include "paper/label_style.h"
#include "paper/postal_settings.h"
#include "platform/pdf/pdf_printout.h"

namespace kva::platform {

class DeviceProblems;

constexpr const char* DEFAULT_PRINTER_FILE = "KVAPRINT.TXT";
constexpr const char* PDF_PRINTER_PREFIX = "pdf:";
constexpr const char* PDF_SPOOLER_PREFIX = "pdf|";

// The printer settings, each nullptr when unset.
struct PrinterSettings {
    const char* printer = nullptr;
    const char* label_sheet = nullptr;
    const char* paper = nullptr;
    const char* label_templates = nullptr;
    const char* charset = nullptr;
    LabelSettings labels{};  // font, blank lines, start, envelope, return address, country
    PostalSettings postal{};  // postal style, barcode, mailer ID, service type
};

PrinterSettings printer_settings_from_environment();

enum class PrinterCharset { cp437, utf8 };

// The port for the settings, sending the program's bytes as they are.
std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings);
// The port for a KORVELLA_PRINTER value alone (nullptr when unset).
std::unique_ptr<PrinterPort> make_printer_port(const char* setting);

// The character set for the settings (nullptr when unset): as chosen, or
// else what that kind of printer expects today: a device node (a printer
// on a port) code page 437, a spooler or a file UTF-8. A choice that is
// neither is noted as a problem and the default used. The PDF printer
// draws the program's own characters and always takes them as they are.
PrinterCharset printer_charset(const char* printer_setting, const char* charset_setting,
                               DeviceProblems* problems = nullptr);

// The port for the settings, in its character set; every failure of the
// printer is noted, with the setting, in problems (when given).
std::unique_ptr<PrinterPort> make_printer_port(const PrinterSettings& settings, DeviceProblems* problems);
std::unique_ptr<PrinterPort> make_printer_port(const char* printer_setting, const char* charset_setting,
                                               DeviceProblems* problems);

std::unique_ptr<PrinterPort> make_printer_port_from_environment(DeviceProblems* problems = nullptr);

// A printer failure as the short cause the screen shows: the setting to
// change, then the reason, without what the setting already says (the
// printer's path, the PDF printer's name). setting is KORVELLA_PRINTER as
// set (empty when unset). A reason that names a setting of its own stands
// alone.
std::string printer_failure_cause(std::string_view setting, std::string_view what);

// CP437 text as UTF-8: the printable characters (128-255) become their
// Unicode characters; bytes 0-127, control codes among them, stay.
std::string cp437_to_utf8(std::string_view bytes);

// What to tell the user at the end of the run about the printer settings,
// one line per matter; empty when there is nothing to say. A label sheet
// set for a printer that is not the PDF printer is ignored; an unknown
// sheet (with close matches) or a missing template library, a paper
// setting that was not understood, and the templates skipped (the first
// few, each with its reason) are named. A sheet the PDF printer has not
// looked up yet is looked up for it.
std::string printer_settings_notice(PrinterPort& port, const PrinterSettings& settings);

// What came of the barcodes, a line each: labels too narrow for one (on
// the sheet named), labels without a usable ZIP; empty when nothing
// went amiss.
std::string barcode_notice(const BarcodeTally& tally, std::string_view sheet);
std::string printer_settings_notice_from_environment(PrinterPort& port);

}  // namespace kva::platform
