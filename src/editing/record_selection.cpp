#include "editing/record_selection.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "editing/name_editor.h"
#include "namefile/name_index.h"
#include "namefile/name_ranges.h"
#include "namefile/name_record.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"

namespace kva::editing {

namespace {

constexpr int SELECTION_MENU = 22;
constexpr int BY_ZIP_TEXT = 23;
constexpr int BY_CODE_TEXT = 24;
constexpr int MANUALLY_TEXT = 25;
constexpr int MENU_ROW = 24, MENU_COL = 55;
constexpr int FROM_ROW = 21, THRU_ROW = 22;
constexpr int ZIP_FIELD_COL = 60, CODE_FIELD_COL = 61;
// Where the key of each name passes by while a range is applied.
constexpr shell::ScreenPos PASSING_KEY_POS = 2174;

enum class Action { all, by_zip, by_code, manually, clear_all, exit };

// The menu's answer; nullopt for a key that is not on it.
std::optional<Action> menu_choice(Session& s) {
    editing::update_selection_status(s, 0);
    shell::show_multi_use_lower(s, SELECTION_MENU, editing::setup_entries_showing(s));
    s.input.field_length = 0;
    s.io.console.set_cursor(MENU_ROW, MENU_COL);
    const shell::KeyCode key = shell::input_field(s);
    if (key == shell::KEY_F6 || key == platform::CHAR_ENTER) return Action::exit;
    if (key < 0) return std::nullopt;  // cursor and function keys
    std::string letter = s.input.field_text;
    if (namefile::trim_upper(letter) == 0) return std::nullopt;
    std::size_t at = std::string_view(SELECTION_LETTERS).find(letter);
    if (letter.size() != 1 || at == std::string_view::npos) return std::nullopt;
    return static_cast<Action>(at);
}

void mark_all(Session& s, bool marked) {
    auto& n = s.names;
    n.selected_count = marked ? n.name_count : 0;
    editing::update_selection_status(s, 0);
    for (s.editor.current_pos = 1; s.editor.current_pos <= n.name_count; ++s.editor.current_pos) {
        auto& slot = n.at(s.editor.current_pos).slot;
        slot = static_cast<std::int16_t>(marked ? -std::abs(slot) : std::abs(slot));
    }
}

using namefile::RangeField;

// One end of a range, typed into a new blank field and tidied as its
// field does (blank: ""); nullopt on F6 or Esc. Every other key that ends
// the field takes the text as typed.
std::optional<std::string> ask_bound(Session& s, int row, int col, RangeField field) {
    s.input.field_length = namefile::range_bound_width(field);
    s.input.esc_is_text = false;
    s.io.console.set_cursor(row, col);
    if (shell::input_field(s) == shell::KEY_F6) return std::nullopt;
    return namefile::range_bound(field, s.input.field_text);
}

struct RangeKind {
    int text;  // the screen text of the range dialogue
    int field_col;
    RangeField field;
    // Shown while the names pass by.
    const std::string& (*passing)(const namefile::IndexEntry& e);
};

const std::string& zip_key_of(const namefile::IndexEntry& e) { return e.zip_key; }
const std::string& alpha_key_of(const namefile::IndexEntry& e) { return e.alpha_key; }

const RangeKind BY_ZIP{BY_ZIP_TEXT, ZIP_FIELD_COL, RangeField::zip, zip_key_of};
const RangeKind BY_CODE{BY_CODE_TEXT, CODE_FIELD_COL, RangeField::code, alpha_key_of};

// Marks the names whose key lies from..thru, both ends included, keys
// compared as text.
void apply_range(Session& s, const RangeKind& kind, const std::string& from, const std::string& thru) {
    auto& n = s.names;
    for (s.editor.current_pos = 1; s.editor.current_pos <= n.name_count; ++s.editor.current_pos) {
        shell::print_at(s, PASSING_KEY_POS, kind.passing(n.at(s.editor.current_pos)));
        if (namefile::in_range(namefile::range_key(n, kind.field, s.editor.current_pos), from, thru))
            editing::update_selection_status(s, -1);
    }
}

// Asks for ranges until FROM is left blank or with Esc. A disk error
// while the names are read is reported and the menu comes back.
void select_by_range(Session& s, const RangeKind& kind) {
    for (;;) {
        shell::show_multi_use_lower(s, kind.text, editing::setup_entries_showing(s));
        std::optional<std::string> from, thru;
        for (;;) {
            from = ask_bound(s, FROM_ROW, kind.field_col, kind.field);
            if (!from || from->empty()) return;
            for (;;) {
                thru = ask_bound(s, THRU_ROW, kind.field_col, kind.field);
                if (!thru) break;  // Esc: FROM again
                if (thru->empty()) *thru = *from;
                if (*thru >= *from) break;
                shell::beep_error(s);
            }
            if (thru) break;
        }
        if (!shell::trapped(s, [&] { apply_range(s, kind, *from, *thru); })) return;
    }
}

// With no name file in memory there is nothing to mark, and names typed
// into the editor would have no file to go to: it says so, as E does.
void select_manually(Session& s) {
    if (s.names.file_state == namefile::NO_FILE) {
        shell::show_message(s, shell::Message::no_file_to_edit);
        return;
    }
    shell::show_multi_use_lower(s, MANUALLY_TEXT, editing::setup_entries_showing(s));
    s.editor.current_pos = 1;
    edit_names(s);
    s.editor.current_record.clear();
    show_form(s);
    shell::show_message(s, 0);
}

}  // namespace

void select_records(Session& s) {
    for (;;) {
        const std::optional<Action> action = menu_choice(s);
        if (!action) continue;
        switch (*action) {
            case Action::all: mark_all(s, true); break;
            case Action::by_zip: select_by_range(s, BY_ZIP); break;
            case Action::by_code: select_by_range(s, BY_CODE); break;
            case Action::manually: select_manually(s); break;
            case Action::clear_all: mark_all(s, false); break;
            case Action::exit:
                shell::show_multi_use_lower(s, 0, editing::setup_entries_showing(s));
                // Assigned as one character: copying the one-byte literal
                // into the string trips a false -Wrestrict in GCC 12 at -O2.
                s.input.field_text.assign(1, 'N');
                return;
        }
    }
}

}  // namespace kva::editing
