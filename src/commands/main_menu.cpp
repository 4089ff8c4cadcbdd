/*
 * Starts the program, then loops: a typed letter becomes a position, the position picks a command,
 * and the command's MenuReturn decides whether the list is drawn again, only the prompt comes
 * back, or the loop ends. The state is kept in the Session passed along, where error_code tells
 * the prompt that a message must stay up. After the loop the name file and the printer channel are
 * closed.
 */
#include "commands/main_menu.h"
#include "namefile/field_text.h"

#include <string>
#include <string_view>

#include "commands/disk_commands.h"
#include "commands/exit_command.h"
#include "commands/file_commands.h"
#include "commands/manual_command.h"
#include "commands/print_commands.h"
#include "commands/settings_commands.h"
#include "namefile/index_io.h"
#include "namefile/settings.h"
#include "printing/printer_channel.h"
#include "shell/colours.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::commands {

namespace {

// Row times 100 plus column: row 23, column 49. The text is 20 characters long and ends at column
// 68, so the cursor at column 67 stands in its trailing blanks.
constexpr shell::ScreenPos PROMPT_POS = 2349;
constexpr const char* PROMPT_TEXT = "SELECT BY LETTER:   ";
constexpr int PROMPT_CURSOR_ROW = 23;
constexpr int PROMPT_CURSOR_COL = 67;
constexpr int COMMAND_LIST = 1;

// The values follow the order of COMMAND_LETTERS, so a letter added or moved there must be added
// or moved here too.
enum Command : int {
    CMD_DIRECTORY = 1, CMD_RETRIEVE, CMD_STORE, CMD_RENAME, CMD_DELETE, CMD_EDIT, CMD_CREATE,
    CMD_COLOURS, CMD_BEEPS, CMD_LABELS, CMD_LETTERS, CMD_MANUAL, CMD_EXIT,
};

// The label and letter set-ups start the run with the values the settings
// gave (the file entries on the drive read from the settings file).
void start_setups(Session& s) {
    const auto& from = s.settings;
    // Set-up entries are numbered from 1, so starting value 0 goes to entry 1.
    for (std::size_t k = 0; k < from.label_setup_start.size(); ++k) s.setups.label_setup[k + 1] = from.label_setup_start[k];
    for (std::size_t k = 0; k < from.letter_setup_start.size(); ++k)
        s.setups.letter_setup[k + 1] = from.letter_setup_start[k];
    // Without this the first letter set-up would replace the letter file entry with the bare drive
    // of the name file.
    s.setups.letter_file_named = true;
}

void start_up(Session& s) {
    // Function keys and the bottom row are the terminal's to give: the
    // console delivers F1-F10 as extended keys and row 25 is ours.
    shell::set_cursor_shapes(s, s.io.console.monochrome());
    // Must come before start_setups, which copies its entries out of s.settings.
    namefile::read_settings(s.io.disk, s.settings, s.names.file_name);
    start_setups(s);
    shell::apply_colours(s);
    shell::show_opening(s);
    shell::draw_layout(s);
    printing::open_printer_channel(s.printer);
}

void menu_redraw(Session& s) {
    shell::show_message(s, 0);
    shell::show_multi_use(s, COMMAND_LIST);
}

}  // namespace

int menu_prompt(Session& s) {
    for (;;) {
        // A message the last command showed stays up for this one pass.
        if (s.error_code > 0) {
            s.error_code = 0;
        } else {
            shell::show_message(s, 0);
        }
        shell::clear_prompt_rows(s);
        shell::print_at(s, PROMPT_POS, PROMPT_TEXT);
        s.io.console.set_cursor(PROMPT_CURSOR_ROW, PROMPT_CURSOR_COL);
        // Set on each pass because the label and letter set-ups leave their own field length
        // behind.
        s.input.field_length = 0;
        if (shell::input_field(s) < 0) continue;
        std::string letter = s.input.last_key;
        namefile::trim_upper(letter);
        // "R" is found at index 1 and gives 2, which is CMD_RETRIEVE.
        std::size_t at = std::string_view(COMMAND_LETTERS).find(letter);
        if (at != std::string_view::npos) return static_cast<int>(at) + 1;
    }
}

namespace {

void end_program(Session& s) {
    namefile::close_name_file(s.names);
    printing::close_printer_channel(s.printer);
}

}  // namespace

MenuReturn dispatch_command(Session& s, int position) {
    switch (position) {
        case CMD_RETRIEVE: return retrieve_file(s);
        case CMD_STORE: return store_file(s);
        case CMD_CREATE: return create_file(s);
        case CMD_EDIT: return edit_file(s);
        case CMD_DIRECTORY: return list_drive(s);
        case CMD_RENAME: return rename_file(s);
        case CMD_DELETE: return delete_file(s);
        case CMD_MANUAL: return print_manual(s);
        case CMD_COLOURS: return choose_screen_colours(s);
        case CMD_BEEPS: return switch_beeps(s);
        case CMD_LABELS: return run_labels(s);
        case CMD_LETTERS: return run_letters(s);
        case CMD_EXIT: return exit_program(s);
        default:
            return MenuReturn::prompt;
    }
}

void run_program(Session& s, std::optional<std::string> name_file) {
    start_up(s);
    MenuReturn next = MenuReturn::redraw;
    if (name_file) {
        // Drawn before the retrieval, because a redraw afterwards would wipe out a message it
        // shows.
        menu_redraw(s);
        next = retrieve_named_file(s, *name_file);
    }
    for (;;) {
        if (next == MenuReturn::redraw) menu_redraw(s);
        next = dispatch_command(s, menu_prompt(s));
        if (next == MenuReturn::exit) break;
    }
    end_program(s);
}

}  // namespace kva::commands
