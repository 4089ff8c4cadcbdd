// KORVELLA: builds the real platform and runs the program. The command
// line is --help, --version, or the name file to start with.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound/alsa_sound.h"
#include "platform/shared/device_problems.h"
#include "platform/platform.h"
#include "platform/disk/posix_disk.h"
#include "platform/printers/printer_port_setup.h"
#include "platform/shared/system_clock.h"
#include "platform/shared/system_memory.h"
#include "text/terminal_text.h"
#include "platform/shared/transliteration.h"
#include "platform/terminal/terminal.h"
#include "commands/command_line.h"
#include "commands/main_menu.h"
#include "shell/text_and_sound.h"
#include "session.h"

namespace {

// A line at the end of the run. Its text comes from outside (a server's
// reason, a setting's value, a path): it is made safe for the terminal.
void tell(std::string_view line) {
    const std::string safe = kva::platform::terminal_text(line);
    std::fprintf(stderr, "korvella: %s\n", safe.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kva::platform;
    const kva::commands::CommandLine command_line =
        kva::commands::read_command_line({argv + (argc > 0 ? 1 : 0), argv + argc});
    if (const auto& answer = command_line.answer) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(terminal_text(answer->err).c_str(), stderr);  // it quotes the argument
        return answer->status;
    }
    DeviceProblems problems;
    std::string printer_notice;
    int status = 1;
    try {
        PosixDisk disk = PosixDisk::from_environment(&problems);
        std::unique_ptr<PrinterPort> printer = make_printer_port_from_environment(&problems);
        Terminal terminal;
        AlsaSound sound([&terminal] { terminal.bell(); });
        SystemClock clock;
        SystemMemory memory;
        Platform platform{terminal, terminal, sound, clock, disk, *printer, memory, &problems};
        kva::Session s{platform};
        // Esc ends a wait for a printer that does not answer; the hook goes
        // with the session it reads the keys of.
        printer->set_stop_wanted([&s] { return kva::shell::esc_ends_wait(s); });
        struct HookGone {
            PrinterPort& printer;
            ~HookGone() { printer.set_stop_wanted(nullptr); }
        } hook_gone{*printer};
        kva::commands::run_program(s, command_line.name_file);
        terminal.restore();
        // After the run: a label sheet is looked up (in the PDF module)
        // only when a printout or this notice needs it.
        printer_notice = printer_settings_notice_from_environment(*printer);
        status = 0;
    } catch (const std::bad_alloc&) {
        // The terminal has been given back by now (unwinding destroyed it).
        std::fprintf(stderr, "korvella: stopped: out of memory\n");
    } catch (const std::exception& e) {
        tell(e.what());
    } catch (...) {
        std::fprintf(stderr, "korvella: stopped by an unexpected failure\n");
    }
    // What the message screens could not say: the devices and their reasons.
    for (const std::string& line : problems.lines()) tell(line);
    if (auto why = transliteration_failure())
        tell("letters of other scripts were typed as \"?\", as they cannot be transliterated: " + *why);
    // And the printer settings that were ignored or not understood, a line
    // each, unless a printer failure above already said it.
    for (std::size_t at = 0; at < printer_notice.size();) {
        const std::size_t end = printer_notice.find('\n', at);
        const std::string line = printer_notice.substr(at, end - at);
        bool told = false;
        for (const std::string& problem : problems.lines()) told = told || problem.find(line) != std::string::npos;
        if (!told) tell(line);
        at = end == std::string::npos ? printer_notice.size() : end + 1;
    }
    return status;
}
