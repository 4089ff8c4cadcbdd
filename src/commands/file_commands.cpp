#include "commands/file_commands.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <string>
#include <string_view>
#include <utility>

#include "commands/file_name_prompt.h"
#include "editing/name_editor.h"
#include "namefile/sorting.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"

namespace kva::commands {

namespace {


constexpr int FILE_NAME_LENGTH = 14;
constexpr int FILE_NAME_CURSOR = 3;  // just after the drive
constexpr shell::ScreenPos PROMPT_LINE_1 = 2350;
constexpr shell::ScreenPos PROMPT_LINE_2 = 2450;
constexpr int PROMPT_ROW = 24;
// How long the rebuild message stays up before the file is reported loaded.
constexpr int REBUILT_PAUSE_MS = 1500;

// The store-first rule: a changed file is never given up unstored.
bool refused_while_changed(Session& s) {
    if (!namefile::must_store_first(s.names)) return false;
    shell::beep_error(s);
    shell::show_message(s, shell::Message::store_first);
    return true;
}

// Asks for a file name after the drive of the last file (A: when none is
// known). True with the name (in capitals, with its drive; at least 3
// characters typed) on Enter; false on Esc or F6. Any other key, and a
// name that is too short, ask again; before every question the file in
// memory is given up (and closed).
bool ask_file_name(Session& s, std::string_view line_1, std::string_view line_2, int field_col,
                   bool show_emptied_form, std::string& name) {
    for (;;) {
        if (show_emptied_form) {
            shell::clear_prompt_rows(s);
            editing::clear_index(s);
            editing::show_form(s);
        } else {
            editing::clear_index(s);
            shell::clear_prompt_rows(s);
        }
        s.names.file_name = prompt_drive(s);
        shell::print_at(s, PROMPT_LINE_1, line_1);
        shell::print_at(s, PROMPT_LINE_2, std::string(line_2) + s.names.file_name);
        s.input.field_text = s.names.file_name;
        s.input.field_length = -FILE_NAME_LENGTH;
        s.input.cursor_index = FILE_NAME_CURSOR;
        s.input.esc_is_text = false;
        s.io.console.set_cursor(PROMPT_ROW, field_col);
        const shell::KeyCode key = shell::input_field(s);
        if (key == shell::KEY_F6) return false;
        if (key != shell::KEY_ENTER) continue;
        // Every file in memory has a drive, which stays the default of the
        // next prompt.
        std::string typed = s.input.field_text;
        namefile::trim_upper(typed);
        if (auto on_drive = typed_file_name(typed, s.names.file_name)) {
            name = std::move(*on_drive);
            return true;
        }
        shell::beep_error(s);
    }
}

// Opens the file name as the name file in memory. Without success (the
// message is up) file_name keeps only the drive, as with no file in memory.
bool open_as(Session& s, const std::string& name, namefile::OpenMode mode) {
    const std::string drive = s.names.file_name;
    s.names.file_name = name;
    editing::open_name_file(s, mode);
    if (s.names.file_state == namefile::NO_FILE) {
        s.names.file_name = drive;
        return false;
    }
    // The counters of the file just opened: its names, none of them marked.
    namefile::count_names(s.names);
    s.names.selected_count = 0;
    return true;
}

// Back from the editor to the command list; when the editor ended by
// itself, its message stays up for one prompt.
MenuReturn after_editing(Session& s) {
    if (!s.editor.left_with_message) return MenuReturn::redraw;
    shell::show_multi_use(s, 1);
    return MenuReturn::prompt;
}

}  // namespace

MenuReturn retrieve_file(Session& s) {
    if (refused_while_changed(s)) return MenuReturn::prompt;
    std::string name;
    if (!ask_file_name(s, "EXISTING", "FILE NAME: ", 61, true, name)) return MenuReturn::prompt;
    const bool exists = shell::trapped(s, [&] {
        namefile::close_name_file(s.names);
        s.io.disk.test_open(name);
    });
    if (!exists) return MenuReturn::prompt;
    if (!open_as(s, name, namefile::OPEN_EXISTING)) return MenuReturn::prompt;
    if (s.names.file_state == namefile::FILE_CHANGED) {
        // The index was rebuilt (and sorted, which put up its own message):
        // the user is told before the file is reported loaded, since it now
        // has to be stored.
        shell::show_message(s, shell::Message::index_not_current);
        pause(s, REBUILT_PAUSE_MS);
    }
    shell::show_message(s, shell::Message::file_loaded);
    return MenuReturn::prompt;
}

MenuReturn store_file(Session& s) {
    if (s.names.file_state == namefile::NO_FILE) return MenuReturn::prompt;
    shell::clear_prompt_rows(s);
    shell::print_at(s, PROMPT_LINE_1, "STORING FILE INDEX");
    editing::sort_alpha(s);
    editing::store_index(s);
    return MenuReturn::prompt;
}

MenuReturn create_file(Session& s) {
    if (refused_while_changed(s)) return MenuReturn::prompt;
    std::string name;
    for (;;) {
        if (!ask_file_name(s, "NAME FOR", "NEW FILE: ", 60, false, name)) return MenuReturn::prompt;
        namefile::close_name_file(s.names);
        // Only a file that is not there makes the name free: a test that
        // fails for another reason must not let a new file be started over
        // the records of an existing one.
        bool free = false;
        try {
            s.io.disk.test_open(name);
        } catch (const platform::DeviceError& e) {
            if (e.number() != platform::ERR_FILE_NOT_FOUND) {
                s.error_code = e.number();
                shell::report_error(s);
                return MenuReturn::prompt;
            }
            free = true;
        }
        if (free) break;
        s.error_code = shell::NAME_IN_USE_ERROR;
        shell::report_error(s);
    }
    if (!open_as(s, name, namefile::OPEN_NEW)) return MenuReturn::prompt;
    s.editor.add_mode = 1;
    shell::show_multi_use(s, 0);
    editing::edit_names(s);
    return after_editing(s);
}

MenuReturn edit_file(Session& s) {
    auto& n = s.names;
    if (n.file_state == namefile::NO_FILE) {
        shell::show_message(s, shell::Message::no_file_to_edit);
        return MenuReturn::prompt;
    }
    s.editor.current_pos = s.editor.shown_pos > 0 ? s.editor.shown_pos : 1;
    shell::show_multi_use(s, 0);
    editing::edit_names(s);
    return after_editing(s);
}

}  // namespace kva::commands
