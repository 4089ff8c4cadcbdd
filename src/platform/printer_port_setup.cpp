#include "platform/printer_port_setup.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/printer_ports.h"

namespace kva::platform {

std::unique_ptr<PrinterPort> make_printer_port(const char* setting) {
    std::string_view value = setting == nullptr ? std::string_view{} : std::string_view(setting);
    if (value.empty()) return std::make_unique<FilePrinterPort>(DEFAULT_PRINTER_FILE);
    if (value.front() == '|') {
        return std::make_unique<SpoolerPrinterPort>(split_spooler_command(value.substr(1)));
    }
    return std::make_unique<FilePrinterPort>(std::string(value));
}

std::unique_ptr<PrinterPort> make_printer_port_from_environment() {
    return make_printer_port(std::getenv("KORVELLA_PRINTER"));
}

}  // namespace kva::platform
