/*
 * Prints the owner's manual after the space bar confirms it. The text is read whole, split into
 * lines and sent to the printer until it ends, Esc is pressed or a write fails. The closing notice
 * appears only for a printout that was finished and handed over.
 */
#include "commands/manual_command.h"

#include <string>
#include <string_view>
#include <vector>

#include "commands/print_commands.h"
#include "printing/printer_channel.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::commands {

namespace {

constexpr int MANUAL_PANEL = 30;
constexpr int COMMAND_LIST = 1;
constexpr int SPACE_BAR = 32;
constexpr const char* FORM_FEED = "\f";

}  // namespace

std::vector<std::string> text_lines(std::string_view content) {
    std::vector<std::string> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // Only a carriage return before a line feed belongs to the line end; a last line "b\r"
        // without one keeps it.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

MenuReturn print_manual(Session& s) {
    shell::show_multi_use(s, MANUAL_PANEL);
    s.io.console.set_cursor(23, 53);
    s.input.field_length = 0;
    if (shell::input_field(s) != SPACE_BAR) return MenuReturn::redraw;

    // The manual is read whole and the file closed before the first line
    // goes out; a missing manual is one thing, every other failure of the
    // disk or the printer another.
    std::string content;
    bool have_manual = true;
    bool printed = false;
    try {
        content = s.io.disk.read_program_file(MANUAL_FILE);
    } catch (const platform::DeviceError& e) {
        // Caught here rather than by shell::trapped, which is given a single error code, so that a
        // missing manual gets its own.
        s.error_code = e.number() == platform::ERR_FILE_NOT_FOUND ? shell::MANUAL_MISSING_ERROR
                                                                  : shell::PRINTER_ERROR;
        shell::report_error(s);
        have_manual = false;
    }
    if (have_manual) {
        printing::title_printouts(s.printer, "manual");
        shell::trapped(
            s,
            [&] {
                bool stopped = false;
                for (const std::string& line : text_lines(content)) {
                    printing::printer_line(s.printer, line);
                    if (shell::esc_pressed(s)) {
                        stopped = true;
                        break;
                    }
                }
                // The form feed brings the last page out; not after Esc.
                if (!stopped) {
                    printing::printer_line(s.printer, FORM_FEED);
                    s.error_code = 0;
                }
                printing::end_printout(s.printer);
                // Set last, so a failure in end_printout also leaves it false and no notice is
                // shown.
                printed = !stopped;
            },
            shell::PRINTER_ERROR);
    }
    shell::show_multi_use(s, COMMAND_LIST);
    if (printed) tell_printout_done(s, "Owner's Manual");
    // Not redraw, which would clear the notice or error message just shown.
    return MenuReturn::prompt;
}

}  // namespace kva::commands
