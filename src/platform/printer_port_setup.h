#pragma once
// Chooses the printer from KORVELLA_PRINTER: a file or device path to
// append to, or "|program args" for a spooler. Unset or empty: the file
// KVAPRINT.TXT in the current folder. KORVELLA_PRINTER_CHARSET says what
// the printer reads: "cp437", the program's own bytes, or "utf-8".
#include <memory>
#include <string>

#include "platform/printer_port.h"

namespace kva::platform {

class DeviceProblems;

constexpr const char* DEFAULT_PRINTER_FILE = "KVAPRINT.TXT";

enum class PrinterCharset { cp437, utf8 };

// The port for a setting (the variable's value, or nullptr when unset),
// sending the program's bytes as they are.
std::unique_ptr<PrinterPort> make_printer_port(const char* setting);

// The character set for the settings (nullptr when unset): as chosen, or
// else what that kind of printer expects today: a device node (a printer
// on a port) code page 437, a spooler or a file UTF-8. A choice that is
// neither is noted as a problem and the default used.
PrinterCharset printer_charset(const char* printer_setting, const char* charset_setting,
                               DeviceProblems* problems = nullptr);

// The port for the settings, in its character set; every failure of the
// printer is noted, with the setting, in problems (when given).
std::unique_ptr<PrinterPort> make_printer_port(const char* printer_setting, const char* charset_setting,
                                               DeviceProblems* problems);

std::unique_ptr<PrinterPort> make_printer_port_from_environment(DeviceProblems* problems = nullptr);

// CP437 text as UTF-8: the printable characters (128-255) become their
// Unicode characters; bytes 0-127, control codes among them, stay.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kva::platform
