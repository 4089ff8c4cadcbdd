#include "commands/disk_commands.h"
#include "editing/name_file.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/file_name_prompt.h"
#include "editing/name_editor.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "platform/disk/dos_name.h"
#include "platform/shared/device_problems.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"

namespace kva::commands {

namespace {

constexpr int COMMAND_LIST = 1;
constexpr int FILE_NAME_LENGTH = 14;

constexpr int LISTING_ENTRY_WIDTH = 12;
constexpr int ENTRIES_PER_LINE = 6;  // 12 characters each and a blank between
constexpr int LISTING_ROWS = 24;     // row 25 holds the question
constexpr shell::ScreenPos CONTINUE_POS = 2524;
constexpr const char* CONTINUE_TEXT = "   Press <SPACE BAR> to continue   ";
constexpr int CONTINUE_CURSOR_COL = 57;
constexpr shell::ScreenPos MORE_POS = 2518;
constexpr const char* MORE_TEXT = "   Press <SPACE BAR> for more, <Esc> to end   ";
constexpr int MORE_CURSOR_COL = 62;
constexpr int QUESTION_ROW = 25;
constexpr int SPACE_BAR = 32;

// The typed name is the file in memory when it names that very file,
// whatever drive and letter case lead to it (two drives may share a
// folder).
bool is_file_in_memory(Session& s, const std::string& name) {
    if (!s.names.file) return false;
    const std::optional<platform::FileId> in_memory = s.names.file->id();
    return in_memory && s.io.disk.id_of(name) == in_memory;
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

// Runs a rename or removal trapped as every disk step is, and shows the
// message of its success; the files kvatool keeps beside a name file
// follow it, and what could not is told under that message.
void change_on_disk(Session& s, shell::Message done, const std::function<void()>& change) {
    if (s.io.problems != nullptr) s.io.problems->take_latest();  // only what this change notes
    if (!shell::trapped(s, change)) return;
    shell::show_message(s, done);
    if (s.io.problems == nullptr) return;
    if (std::optional<std::string> cause = s.io.problems->take_latest()) shell::show_message_cause(s, *cause);
}

// Shows a question on the bottom row in inverse and waits for the Space
// bar; true for it, false for Esc when esc_ends (other keys are ignored).
bool wait_for_space_bar(Session& s, shell::ScreenPos pos, const char* question, int cursor_col, bool esc_ends) {
    s.screen.pending_attribute = s.screen.inverse_attribute;
    shell::print_at(s, pos, question);
    for (;;) {
        s.io.console.set_cursor(QUESTION_ROW, cursor_col);
        s.input.field_length = 0;
        const shell::KeyCode key = shell::input_field(s);
        if (key == SPACE_BAR) return true;
        if (esc_ends && key == shell::KEY_F6) return false;
    }
}

// Lists the files of a drive from the top-left corner of the cleared
// screen, six to a line, and waits for the Space bar. A list longer than
// the screen goes a page at a time: a full page waits for the Space bar
// (more) or Esc (the end of the listing).
void show_listing(Session& s, const std::vector<std::string>& files) {
    auto& console = s.io.console;
    const std::size_t per_page = static_cast<std::size_t>(ENTRIES_PER_LINE * LISTING_ROWS);
    for (std::size_t first = 0;; first += per_page) {
        console.clear(console.colours());
        const std::size_t end = std::min(files.size(), first + per_page);
        for (std::size_t i = first; i < end; ++i) {
            const int on_page = static_cast<int>(i - first);
            const int row = 1 + on_page / ENTRIES_PER_LINE;
            const int col = 1 + (on_page % ENTRIES_PER_LINE) * (LISTING_ENTRY_WIDTH + 1);
            shell::print_at(s, row * 100 + col, listing_entry(files[i]));
        }
        if (end == files.size()) break;
        if (!wait_for_space_bar(s, MORE_POS, MORE_TEXT, MORE_CURSOR_COL, true)) return;
    }
    wait_for_space_bar(s, CONTINUE_POS, CONTINUE_TEXT, CONTINUE_CURSOR_COL, false);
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
    // Told before the rename, while the old name still names the file.
    const bool in_memory = is_file_in_memory(s, old_name);
    change_on_disk(s, shell::Message::file_renamed, [&] {
        s.io.disk.rename(old_name, new_name);
        // The file in memory stays open under its new name.
        if (in_memory) s.names.file_name = renamed_file_name(old_name, new_name);
    });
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
        namefile::close_name_file(s.names);
        editing::clear_index(s);
        editing::show_form(s);
    }
    change_on_disk(s, shell::Message::file_deleted, [&] { s.io.disk.remove(name); });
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
    std::vector<std::string> files;
    try {
        files = s.io.disk.list(drive);
    } catch (const platform::DeviceError& e) {
        s.error_code = e.number();
        listed = false;
    }
    if (listed) {
        // With no file in memory the listed drive becomes the default one.
        if (s.names.file_name.size() <= 2) s.names.file_name = std::string(1, drive) + ":";
        show_listing(s, files);
    }

    s.io.console.clear(s.io.console.colours());
    shell::draw_layout(s);
    editing::show_form(s);
    shell::show_multi_use(s, COMMAND_LIST);
    if (!listed) shell::report_error(s);
    return MenuReturn::prompt;
}

}  // namespace kva::commands
