#pragma once
// Chooses the printer from KORVELLA_PRINTER: a file or device path to
// append to, or "|program args" for a spooler. Unset or empty: the file
// KVAPRINT.TXT in the current folder.
#include <memory>

#include "platform/printer_port.h"

namespace kva::platform {

constexpr const char* DEFAULT_PRINTER_FILE = "KVAPRINT.TXT";

// The port for a setting (the variable's value, or nullptr when unset).
std::unique_ptr<PrinterPort> make_printer_port(const char* setting);

std::unique_ptr<PrinterPort> make_printer_port_from_environment();

}  // namespace kva::platform
