#include "commands/disk_commands.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/file_name_prompt.h"
#include "editing/name_editor.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "platform/disk/dos_name.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::commands {

namespace {

constexpr int FILE_DELETED_MESSAGE = 5;
constexpr int FILE_RENAMED_MESSAGE = 6;
constexpr int COMMAND_LIST = 1;
constexpr int FILE_NAME_LENGTH = 14;

constexpr int LISTING_ENTRY_WIDTH = 12;
constexpr shell::ScreenPos CONTINUE_POS = 2524;
constexpr const char* CONTINUE_TEXT = "   Press <SPACE BAR> to continue   ";
constexpr int CONTINUE_CURSOR_ROW = 25;
constexpr int CONTINUE_CURSOR_COL = 57;
constexpr int SPACE_BAR = 32;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The typed name is the file in memory when it spells file_name, letter
// case aside.
bool is_file_in_memory(const Session& s, std::string_view name) {
    const std::string& f = s.names.file_name;
    if (f.size() != name.size()) return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (upper(f[i]) != upper(name[i])) return false;
    return true;
}

// Edits a file name field that starts as the drive, with the cursor just
// after it. The key that ended input; field_text holds the text.
shell::KeyCode edit_name_field(Session& s, int row, int col) {
    s.input.field_length = -FILE_NAME_LENGTH;
    s.input.cursor_index = static_cast<int>(prompt_drive(s).size()) + 1;
    s.input.esc_is_text = false;
    s.io.console.set_cursor(row, col);
    return shell::input_field(s);
}

// Asks in a field until Enter or Esc; other keys that end the field ask
// again with the text typed so far. True with the name (on the drive
// offered when typed without one, letter case as typed) on Enter; false on
// Esc or a name too short to be one.
bool ask_name(Session& s, int row, int col, std::string& name) {
    const std::string drive = prompt_drive(s);
    s.input.field_text = drive;
    for (;;) {
        const shell::KeyCode key = edit_name_field(s, row, col);
        if (key == shell::KEY_F6) return false;
        if (key != shell::KEY_ENTER) continue;
        auto on_drive = typed_file_name(s.input.field_text, drive);
        if (!on_drive) return false;
        name = std::move(*on_drive);
        return true;
    }
}

// The name the file in memory has after it was renamed to new_name: the
// file stays on the drive of its old name, and file_name keeps its
// capitals.
std::string renamed_file_name(const std::string& old_name, const std::string& new_name) {
    const platform::DosName from = platform::parse_dos_name(old_name);
    const platform::DosName to = platform::parse_dos_name(new_name);
    return from.drive != 0 ? std::string(1, from.drive) + ":" + to.name : to.name;
}

// Lists the files of a drive from the top-left corner of the cleared
// screen, as the console's teletype output, scrolling when the list is
// longer than the screen. Disk failures throw.
void show_listing(Session& s, char drive) {
    const std::vector<std::string> files = s.io.disk.list(drive);
    auto& console = s.io.console;
    console.clear(console.colours());
    console.set_cursor(1, 1);
    int used = 0;  // columns of the current line taken
    for (const std::string& file : files) {
        if (used > 0 && used + 1 + LISTING_ENTRY_WIDTH > platform::SCREEN_COLS) {
            console.new_line();
            used = 0;
        }
        if (used > 0) {
            console.echo(" ");
            ++used;
        }
        console.echo(listing_entry(file));
        used += LISTING_ENTRY_WIDTH;
    }
    // The last line is ended, so that the bottom row is free for the
    // question below, also when the list has scrolled.
    console.new_line();
}

}  // namespace

std::string listing_entry(std::string_view file) {
    const std::size_t dot = file.find('.');
    std::string base(file.substr(0, dot));
    std::string ext(dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1));
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + (dot == std::string_view::npos ? " " : ".") + ext;
}

MenuReturn rename_file(Session& s) {
    shell::clear_prompt_rows(s);
    const std::string drive = prompt_drive(s);
    shell::print_at(s, 2349, "OLD NAME: " + drive);
    shell::print_at(s, 2449, "NEW NAME: " + drive);
    std::string old_name, new_name;
    if (!ask_name(s, 23, 59, old_name)) return MenuReturn::prompt;
    if (!ask_name(s, 24, 59, new_name)) return MenuReturn::prompt;
    const bool renamed = shell::trapped(s, [&] { s.io.disk.rename(old_name, new_name); });
    if (!renamed) return MenuReturn::prompt;
    // The file in memory stays open under its new name.
    if (is_file_in_memory(s, old_name)) s.names.file_name = renamed_file_name(old_name, new_name);
    shell::show_message(s, FILE_RENAMED_MESSAGE);
    return MenuReturn::prompt;
}

MenuReturn delete_file(Session& s) {
    std::string name;
    for (;;) {
        shell::clear_prompt_rows(s);
        shell::print_at(s, 2349, "NAME OF FILE");
        const std::string drive = prompt_drive(s);
        shell::print_at(s, 2452, "TO DELETE: " + drive);
        s.input.field_text = drive;
        shell::beep_ok(s);  // a warning
        const shell::KeyCode key = edit_name_field(s, 24, 63);
        if (key == shell::KEY_F6) return MenuReturn::prompt;
        if (key != shell::KEY_ENTER) continue;  // the question is shown anew
        auto on_drive = typed_file_name(s.input.field_text, drive);
        if (!on_drive) return MenuReturn::prompt;
        name = std::move(*on_drive);
        break;
    }
    if (is_file_in_memory(s, name)) {
        // Given up at once, unstored changes and all: the file is to go.
        namefile::close_name_file(s);
        namefile::clear_index(s);
        editing::show_form(s);
    }
    const bool deleted = shell::trapped(s, [&] { s.io.disk.remove(name); });
    if (deleted) shell::show_message(s, FILE_DELETED_MESSAGE);
    return MenuReturn::prompt;
}

MenuReturn list_drive(Session& s) {
    char drive = 0;
    for (;;) {
        shell::clear_prompt_rows(s);
        shell::print_at(s, 2349, "ENTER DRIVE TO LIST (A-D):");
        s.io.console.set_cursor(23, 76);
        s.input.field_length = 0;
        const shell::KeyCode key = shell::input_field(s);
        if (key == shell::KEY_F6) return MenuReturn::prompt;
        const int letter = key > 0 ? shell::upper_key(key) : 0;
        if (letter >= 'A' && letter <= 'H') {
            drive = static_cast<char>(letter);
            break;
        }
        shell::beep_error(s);
    }

    bool listed = true;
    try {
        show_listing(s, drive);
    } catch (const platform::DeviceError& e) {
        s.error_code = e.number();
        listed = false;
    }
    if (listed) {
        // With no file in memory the listed drive becomes the default one.
        if (s.names.file_name.size() <= 2) s.names.file_name = std::string(1, drive) + ":";
        s.screen.pending_attribute = s.screen.inverse_attribute;
        shell::print_at(s, CONTINUE_POS, CONTINUE_TEXT);
        for (;;) {
            s.io.console.set_cursor(CONTINUE_CURSOR_ROW, CONTINUE_CURSOR_COL);
            s.input.field_length = 0;
            if (shell::input_field(s) == SPACE_BAR) break;
        }
    }

    s.io.console.clear(s.io.console.colours());
    shell::draw_layout(s);
    editing::show_form(s);
    shell::show_multi_use(s, COMMAND_LIST);
    if (!listed) shell::report_error(s);
    return MenuReturn::prompt;
}

}  // namespace kva::commands
