#include "commands/file_commands.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
#include "text/cp437.h"

namespace kva::commands {

namespace {


constexpr int FILE_NAME_LENGTH = 14;
constexpr int FILE_NAME_CURSOR = 3;  // just after the drive
constexpr shell::ScreenPos PROMPT_LINE_1 = 2350;
constexpr shell::ScreenPos PROMPT_LINE_2 = 2450;
constexpr int PROMPT_ROW = 24;
// How long the rebuild message stays up before the file is reported loaded.
constexpr int REBUILT_PAUSE_MS = 1500;

// How a file name prompt treats the file in memory before each question.
enum class GiveUp {
    file_and_form,  // given up, and the emptied form shown
    file,           // given up
    nothing,        // kept: its names are to be stored under the name
};

// Asks for a file name after the drive of the last file (A: when none is
// known). True with the name (in capitals, with its drive; at least 3
// characters typed) on Enter; false on Esc or F6. Any other key, and a
// name that is too short, ask again.
bool ask_file_name(Session& s, std::string_view line_1, std::string_view line_2, int field_col, GiveUp give_up,
                   std::string& name) {
    for (;;) {
        if (give_up == GiveUp::file_and_form) {
            shell::clear_prompt_rows(s);
            editing::clear_index(s);
            editing::show_form(s);
        } else if (give_up == GiveUp::file) {
            editing::clear_index(s);
            shell::clear_prompt_rows(s);
        } else {
            shell::clear_prompt_rows(s);
        }
        const std::string drive = prompt_drive(s);
        if (give_up != GiveUp::nothing) s.names.file_name = drive;
        shell::print_at(s, PROMPT_LINE_1, line_1);
        shell::print_at(s, PROMPT_LINE_2, std::string(line_2) + drive);
        s.input.field_text = drive;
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
        if (auto on_drive = typed_file_name(typed, drive)) {
            name = std::move(*on_drive);
            return true;
        }
        shell::beep_error(s);
    }
}

// Asks for the name of a new file as C does, until one is typed that no
// file holds. False on Esc, or when the test for the name failed (its
// error is shown).
bool ask_new_file_name(Session& s, GiveUp give_up, std::string& name) {
    for (;;) {
        if (!ask_file_name(s, "NAME FOR", "NEW FILE: ", 60, give_up, name)) return false;
        if (give_up != GiveUp::nothing) namefile::close_name_file(s.names);
        // Only a file that is not there makes the name free: a test that
        // fails for another reason must not let a new file be started over
        // the records of an existing one.
        try {
            s.io.disk.test_open(name);
        } catch (const platform::DeviceError& e) {
            if (e.number() == platform::ERR_FILE_NOT_FOUND) return true;
            s.error_code = e.number();
            shell::report_error(s);
            return false;
        }
        s.error_code = shell::NAME_IN_USE_ERROR;
        shell::report_error(s);
    }
}

// Another file holds the name of the file in memory now (a program renamed
// a new file over it): its names can no longer be stored under it.
bool name_taken(Session& s) {
    const namefile::NameIndex& n = s.names;
    if (!n.file || n.read_only) return false;
    const std::optional<platform::FileId> held = n.file->id();
    if (!held) return false;
    const std::optional<platform::FileId> named = s.io.disk.id_of(n.file_name);
    return named && *named != *held;
}

std::string replaced_cause(const Session& s) { return s.names.file_name + " was replaced by another program"; }

// A plain question on the prompt rows; true for Y.
bool answered_yes(Session& s, std::string_view line_1, std::string_view line_2) {
    shell::clear_prompt_rows(s);
    shell::print_at(s, PROMPT_LINE_1, line_1);
    shell::print_at(s, PROMPT_LINE_2, line_2);
    s.io.console.set_cursor(PROMPT_ROW, 50 + static_cast<int>(line_2.size()));
    s.input.field_length = 0;
    const shell::KeyCode key = shell::input_field(s);
    shell::clear_prompt_rows(s);
    return key > 0 && shell::upper_key(key) == 'Y';
}

// Copies every record of from into to, a run at a time, and syncs to.
void copy_records(platform::RecordFile& from, platform::RecordFile& to) {
    constexpr int RUN = 100;
    const auto records = static_cast<int>((from.size() + platform::RECORD_BYTES - 1) / platform::RECORD_BYTES);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(RUN) * platform::RECORD_BYTES);
    for (int first = 1; first <= records; first += RUN) {
        const int count = std::min(RUN, records - first + 1);
        from.read_many(first, count, run.data());
        to.write_many(first, count, run.data());
    }
    to.sync();
}

// S when another file took the name: the names in memory go into a new
// file under a name asked as C asks for one, which is then stored. The
// other file is left as it is.
void store_under_new_name(Session& s) {
    shell::beep_error(s);
    shell::show_message(s, shell::message_for_error(platform::ERR_NOT_READY));
    shell::show_message_cause(s, replaced_cause(s));
    std::string name;
    if (!ask_new_file_name(s, GiveUp::nothing, name)) return;
    bool made = false;
    const bool copied = shell::trapped(s, [&] {
        std::unique_ptr<platform::RecordFile> copy = s.io.disk.open_records(name);
        if (copy->size() > 0) throw platform::DeviceError(platform::ERR_FILE_EXISTS, name + ": holds records already");
        made = true;
        copy_records(*s.names.file, *copy);
        s.names.file = std::move(copy);
    });
    if (!copied) {
        // What was made of the new file holds no stored index: it goes.
        if (made) {
            try {
                s.io.disk.remove(name);
            } catch (const platform::DeviceError&) {
                // It is left to be deleted with Z.
            }
        }
        return;
    }
    // The copy holds the records as they were written: the index is
    // stored anew, out-of-date mark first.
    s.names.file_name = name;
    s.names.bad_mark_written = false;
    shell::clear_prompt_rows(s);
    shell::print_at(s, PROMPT_LINE_1, "STORING FILE INDEX");
    editing::sort_alpha(s);
    editing::store_index(s);
    s.names.store_failed = namefile::must_store_first(s.names);
}

}  // namespace

bool refused_while_changed(Session& s) {
    if (!namefile::must_store_first(s.names)) return false;
    shell::beep_error(s);
    shell::show_message(s, shell::Message::store_first);
    const bool taken = name_taken(s);
    if (!taken && !s.names.store_failed) return true;
    if (taken) shell::show_message_cause(s, replaced_cause(s));
    if (!answered_yes(s, "NAMES NOT STORED WILL BE LOST", "GO ON ANYWAY (Y/N)? ")) return true;
    shell::show_message(s, 0);
    return false;
}

namespace {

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
    s.names.store_failed = false;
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

namespace {

// R once the name is known: the file opened and what came of it shown.
MenuReturn retrieve_as(Session& s, const std::string& name) {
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

}  // namespace

MenuReturn retrieve_file(Session& s) {
    if (refused_while_changed(s)) return MenuReturn::prompt;
    std::string name;
    if (!ask_file_name(s, "EXISTING", "FILE NAME: ", 61, GiveUp::file_and_form, name)) return MenuReturn::prompt;
    return retrieve_as(s, name);
}

MenuReturn retrieve_named_file(Session& s, std::string_view typed) {
    // Names are CP437 inside: a letter CP437 lacks makes a name no file
    // can have, which the disk refuses as a bad file name.
    std::string text = platform::exact_cp437_of(typed).value_or(platform::outside_text_as_cp437(typed));
    namefile::trim_upper(text);
    const std::string drive = prompt_drive(s);
    const std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos) text.erase(0, first);
    if (!has_drive(text)) text = drive + text;
    const std::optional<std::string> name = typed_file_name(text, drive);
    if (!name) {
        s.error_code = platform::ERR_BAD_FILE_NAME;
        shell::report_error(s);
        return MenuReturn::prompt;
    }
    return retrieve_as(s, *name);
}

MenuReturn store_file(Session& s) {
    if (s.names.file_state == namefile::NO_FILE) return MenuReturn::prompt;
    if (name_taken(s)) {
        store_under_new_name(s);
        return MenuReturn::prompt;
    }
    shell::clear_prompt_rows(s);
    shell::print_at(s, PROMPT_LINE_1, "STORING FILE INDEX");
    editing::sort_alpha(s);
    editing::store_index(s);
    s.names.store_failed = namefile::must_store_first(s.names);
    return MenuReturn::prompt;
}

MenuReturn create_file(Session& s) {
    if (refused_while_changed(s)) return MenuReturn::prompt;
    std::string name;
    if (!ask_new_file_name(s, GiveUp::file, name)) return MenuReturn::prompt;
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
