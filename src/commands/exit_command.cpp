#include "commands/exit_command.h"

#include "commands/file_commands.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/settings.h"
#include "printing/printer_channel.h"
#include "shell/display.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"
#include "session.h"

namespace kva::commands {

namespace {

constexpr int FAREWELL_TEXT = 98;
constexpr shell::ScreenPos FAREWELL_PROMPT_POS = 2026;
constexpr const char* FAREWELL_PROMPT = " PRESS <Space> FOR DOS PROMPT ";
constexpr int KEY_ROW = 20;
constexpr int KEY_COL = 1;

}  // namespace

MenuReturn exit_program(Session& s) {
    if (refused_while_changed(s)) return MenuReturn::prompt;
    s.io.console.clear(s.io.console.colours());
    shell::draw_box(s, "02141367");
    shell::draw_box(s, "14141867");
    shell::show_text(s, FAREWELL_TEXT);
    s.screen.pending_attribute = s.screen.inverse_attribute;
    shell::print_at(s, FAREWELL_PROMPT_POS, FAREWELL_PROMPT);

    namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    namefile::close_name_file(s.names);
    try {
        printing::close_printer_channel(s.printer);
    } catch (const platform::DeviceError&) {
        // A printout that fails only now has no screen left to be told on.
    }

    // Any key that input_field answers with ends the wait; Ins, Del and
    // other keys without a code are ignored there.
    s.io.console.set_cursor(KEY_ROW, KEY_COL);
    s.input.field_length = 0;
    shell::input_field(s);
    s.io.console.keep_screen_at_exit();
    return MenuReturn::exit;
}

}  // namespace kva::commands
