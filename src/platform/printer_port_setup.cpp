#include "platform/printer_port_setup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp437.h"
#include "platform/device_error.h"
#include "platform/device_problems.h"
#include "platform/printer_ports.h"

namespace kva::platform {

namespace {

bool is_spooler(std::string_view setting) { return !setting.empty() && setting.front() == '|'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// The printer as the user set it up, for the problem lines.
std::string describe_setting(const char* setting) {
    if (setting == nullptr || *setting == '\0') {
        return std::string("the file ") + DEFAULT_PRINTER_FILE + " (KORVELLA_PRINTER is not set)";
    }
    return std::string("KORVELLA_PRINTER=") + setting;
}

// The chosen port in its character set; notes each failure once.
class ConfiguredPrinterPort : public PrinterPort {
public:
    ConfiguredPrinterPort(std::unique_ptr<PrinterPort> port, PrinterCharset charset, DeviceProblems* problems,
                          std::string setting)
        : port_(std::move(port)), charset_(charset), problems_(problems), setting_(std::move(setting)) {}

    void open() override {
        noting([&] { port_->open(); });
    }
    bool is_open() const override { return port_->is_open(); }
    void write(std::string_view bytes) override {
        if (charset_ == PrinterCharset::cp437) {
            noting([&] { port_->write(bytes); });
        } else {
            const std::string converted = cp437_to_utf8(bytes);
            noting([&] { port_->write(converted); });
        }
    }
    void end_job() override {
        noting([&] { port_->end_job(); });
    }
    void close() override {
        noting([&] { port_->close(); });
    }

private:
    template <class Work>
    void noting(Work&& work) {
        try {
            work();
        } catch (const DeviceError& e) {
            if (problems_ != nullptr) problems_->note("printer " + setting_ + ": " + e.what());
            throw;
        }
    }

    std::unique_ptr<PrinterPort> port_;
    PrinterCharset charset_;
    DeviceProblems* problems_;
    std::string setting_;
};

}  // namespace

std::unique_ptr<PrinterPort> make_printer_port(const char* setting) {
    std::string_view value = setting == nullptr ? std::string_view{} : std::string_view(setting);
    if (value.empty()) return std::make_unique<FilePrinterPort>(DEFAULT_PRINTER_FILE);
    if (is_spooler(value)) {
        return std::make_unique<SpoolerPrinterPort>(split_spooler_command(value.substr(1)));
    }
    return std::make_unique<FilePrinterPort>(std::string(value));
}

PrinterCharset printer_charset(const char* printer_setting, const char* charset_setting, DeviceProblems* problems) {
    std::string_view printer = printer_setting == nullptr ? std::string_view{} : std::string_view(printer_setting);
    // A device node is a printer on a port, which takes the PC's character
    // set; spoolers and files are read as text, which today is UTF-8.
    PrinterCharset fitting = PrinterCharset::utf8;
    struct stat st {};
    if (!printer.empty() && !is_spooler(printer) && ::stat(std::string(printer).c_str(), &st) == 0 &&
        S_ISCHR(st.st_mode)) {
        fitting = PrinterCharset::cp437;
    }
    if (charset_setting == nullptr || *charset_setting == '\0') return fitting;
    const std::string chosen = lower(charset_setting);
    if (chosen == "cp437") return PrinterCharset::cp437;
    if (chosen == "utf-8" || chosen == "utf8") return PrinterCharset::utf8;
    if (problems != nullptr) {
        problems->note(std::string("KORVELLA_PRINTER_CHARSET=") + charset_setting +
                       " is neither cp437 nor utf-8; the printer got " +
                       (fitting == PrinterCharset::cp437 ? "cp437" : "utf-8"));
    }
    return fitting;
}

std::unique_ptr<PrinterPort> make_printer_port(const char* printer_setting, const char* charset_setting,
                                               DeviceProblems* problems) {
    return std::make_unique<ConfiguredPrinterPort>(make_printer_port(printer_setting),
                                                   printer_charset(printer_setting, charset_setting, problems),
                                                   problems, describe_setting(printer_setting));
}

std::unique_ptr<PrinterPort> make_printer_port_from_environment(DeviceProblems* problems) {
    return make_printer_port(std::getenv("KORVELLA_PRINTER"), std::getenv("KORVELLA_PRINTER_CHARSET"), problems);
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        char32_t u = cp437_to_unicode(byte);
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace kva::platform
