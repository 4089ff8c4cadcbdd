#include "editing/name_editor.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "editing/name_search.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "printing/record_sheet.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"

namespace kva::editing {

namespace {

using namefile::NameIndex;
using shell::KeyCode;

constexpr int FORM_FIELDS = 9;
constexpr int CODE_FIELD = 9;
// Widths of the form's fields by field number (1-based).
constexpr std::array<int, FORM_FIELDS + 1> FIELD_WIDTH = {0, 30, 30, 30, 30, 25, 25, 25, 25, 4};
constexpr int FORM_COL = 14;
constexpr int FORM_ROW_OFFSET = 7;  // field n is on row n + 7
constexpr int SHOWN_WIDTH = 30;     // show_form blanks this much of each line
constexpr int SHOWN_CODE_WIDTH = 5;
constexpr shell::ScreenPos MARKER_POS = 1811;
constexpr int MARKER_WIDTH = 25;
constexpr int DELETE_ANSWER_ROW = 24;
constexpr int DELETE_ANSWER_COL = 20;

enum class Step { put_name, field_prompt, done };

std::string fitted(const std::string& text, int width) {
    std::string t = text.substr(0, static_cast<std::size_t>(width));
    t.resize(static_cast<std::size_t>(width), ' ');
    return t;
}

bool is_deleted(const NameIndex& n, int pos) { return namefile::is_deleted(n.at(pos)); }

// The position after which a new name is placed: the last entry that is
// not deleted (deleted entries at the end give their slots to new names).
int last_name_pos(const NameIndex& n) { return namefile::new_name_position(n) - 1; }

// The name at pos, or the nearest one after it, or before it; 0 when the
// index holds no names at all.
int name_near(const NameIndex& n, int pos) {
    pos = std::max(pos, 1);
    for (int p = pos; p <= n.entry_count; ++p)
        if (!is_deleted(n, p)) return p;
    for (int p = std::min(pos - 1, n.entry_count); p >= 1; --p)
        if (!is_deleted(n, p)) return p;
    return 0;
}

bool index_full(Session& s) {
    return last_name_pos(s.names) >= namefile::MAX_NAMES ||
           s.io.memory.free_text_bytes() < MIN_FREE_MEMORY;
}

// Ends adding. A new name marked with F7 but never stored takes its count
// back with it.
void stop_adding(Session& s) {
    if (s.editor.add_mode == 2) --s.names.selected_count;
    s.editor.add_mode = 0;
}

void finish_editing(Session& s) {
    stop_adding(s);
    s.input.insert_mode = false;
    s.input.esc_is_text = false;
    shell::print_at(s, MARKER_POS, std::string(MARKER_WIDTH, ' '));
    editing::sort_alpha(s);
}

// The editor ends by itself; the message that tells why stays up.
void leave_with_message(Session& s) {
    int message = s.areas.message_showing;
    finish_editing(s);
    if (message > 0 && s.areas.message_showing != message) shell::show_message(s, message);
    s.editor.left_with_message = true;
}

// Puts the name at current_pos, or a blank form for a new name, on the
// form. False when the editor had to end because nothing can be shown.
bool put_name_on_form(Session& s) {
    auto& n = s.names;
    for (;;) {
        s.editor.form_changed = false;
        s.editor.save_failed = false;
        if (s.editor.add_mode == 0) {
            int pos = name_near(n, s.editor.current_pos);
            if (pos == 0) {
                s.editor.add_mode = 1;
            } else {
                s.editor.current_pos = pos;
            }
        }
        if (s.editor.add_mode == 0) {
            if (shell::trapped(s, [&] { editing::read_current_record(s); })) break;
            // The name cannot be read: it is not shown, and nothing of it is
            // written over. The form is blank for a new name instead.
            s.editor.current_record.clear();
            if (index_full(s)) {
                leave_with_message(s);
                return false;
            }
            s.editor.add_mode = 1;
            break;
        }
        s.editor.current_record.clear();
        if (!index_full(s)) break;
        stop_adding(s);
        s.error_code = shell::INDEX_FULL_ERROR;
        shell::report_error(s);
        if (last_name_pos(n) == 0) {
            leave_with_message(s);
            return false;
        }
    }
    if (s.label_setup_step != 0 || s.letter_setup_step != 0) editing::update_selection_status(s, 99);
    show_form(s);
    s.editor.field_no = 1;
    s.input.cursor_index = 1;
    return true;
}

// What a new name's placement changes in the index, to be put back when
// its record could not be written.
struct Placement {
    int entry_count = 0;
    int current_pos = 0;
    int add_mode = 0;
    int pos = 0;
    namefile::IndexEntry entry;
};

Placement remember_placement(const Session& s) {
    const NameIndex& n = s.names;
    Placement p{n.entry_count, s.editor.current_pos, s.editor.add_mode,
                std::min(last_name_pos(n) + 1, namefile::INDEX_POSITIONS), {}};
    p.entry = n.at(p.pos);
    return p;
}

void undo_placement(Session& s, const Placement& p) {
    NameIndex& n = s.names;
    n.entry_count = p.entry_count;
    s.editor.current_pos = p.current_pos;
    s.editor.add_mode = p.add_mode;
    n.at(p.pos) = p.entry;
}

// Writes the form as the name at current_pos, or as a new name. A failure
// has been reported when this returns false, and a new name then holds no
// place in the index.
bool save_form(Session& s) {
    auto& n = s.names;
    namefile::make_alpha_key(s.editor.current_record);
    namefile::make_zip_key(s.editor.current_record);
    const bool adding = s.editor.add_mode > 0;
    const Placement before = remember_placement(s);
    s.error_code = 0;
    editing::write_current_record(s);
    if (s.error_code != 0) {
        if (adding) undo_placement(s, before);
        return false;
    }
    if (adding) ++n.name_count;
    return true;
}

// Asks whether to delete the name on the form and does so on Y or y.
Step delete_name(Session& s) {
    auto& n = s.names;
    shell::beep_ok(s);
    shell::show_message(s, shell::Message::delete_question);
    s.error_code = 0;
    s.input.field_length = 0;
    s.io.console.set_cursor(DELETE_ANSWER_ROW, DELETE_ANSWER_COL);
    KeyCode key = shell::input_field(s);
    if (key < 0) return Step::field_prompt;
    std::string answer = s.input.field_text;
    namefile::trim_upper(answer);
    if (answer != "Y") return Step::field_prompt;
    s.input.insert_mode = false;
    if (s.editor.add_mode > 0) return Step::put_name;  // never stored: nothing to write

    const namefile::NameRecord form = s.editor.current_record;
    const int name_count = n.name_count, selected_count = n.selected_count;
    auto& slot = n.at(s.editor.current_pos).slot;
    const auto slot_before = slot;
    --n.name_count;
    s.editor.current_record[namefile::F_NAME] = fitted(std::string(namefile::DELETED_MARK), namefile::FIELD_WIDTHS[namefile::F_NAME]);
    s.editor.current_record[namefile::F_ALPHA_KEY] = std::string(namefile::DELETED_MARK);
    s.editor.current_record[namefile::F_ZIP_KEY] = fitted(std::string(namefile::DELETED_MARK), namefile::ZIP_KEY_LENGTH);
    if (slot < 0) {
        slot = static_cast<std::int16_t>(-slot);
        --n.selected_count;
    }
    s.error_code = 0;
    editing::write_current_record(s);
    if (s.error_code != 0) {
        // Not deleted on disk, so not in memory either: the name stays on the form.
        s.editor.current_record = form;
        n.name_count = name_count;
        n.selected_count = selected_count;
        slot = slot_before;
        return Step::field_prompt;
    }
    n.alpha_unsorted = true;

    int next = 0;
    for (int p = s.editor.current_pos + 1; p <= n.entry_count && next == 0; ++p)
        if (!is_deleted(n, p)) next = p;
    for (int p = std::min(s.editor.shown_pos - 1, n.entry_count); p >= 1 && next == 0; --p)
        if (!is_deleted(n, p)) next = p;
    if (next == 0) {
        n.entry_count = 0;
        s.editor.current_pos = 0;
        s.editor.add_mode = 1;
    } else {
        s.editor.current_pos = next;
    }
    return Step::put_name;
}

// Leaves the name on the form with key, storing it first when it changed.
Step leave_name(Session& s, KeyCode key) {
    auto& n = s.names;
    auto& e = s.editor;
    if (e.form_changed && key != shell::KEY_F3 && !save_form(s)) {
        // Keep the form once so that what was typed can be saved again.
        if (!e.save_failed) {
            e.save_failed = true;
            return Step::field_prompt;
        }
    }
    s.editor.previous_record = s.editor.current_record;
    switch (key) {
        case shell::KEY_ENTER:
            if (s.editor.add_mode > 0) return Step::put_name;
            [[fallthrough]];
        case shell::KEY_PGDN:
            if (s.editor.add_mode > 0) {
                editing::sort_alpha(s);
                stop_adding(s);
            }
            do ++s.editor.current_pos;
            while (s.editor.current_pos <= n.entry_count && is_deleted(n, s.editor.current_pos));
            if (s.editor.current_pos > n.entry_count) s.editor.current_pos = s.editor.shown_pos;
            return Step::put_name;
        case shell::KEY_PGUP:
            if (s.editor.add_mode > 0) {
                editing::sort_alpha(s);
                stop_adding(s);
            }
            do --s.editor.current_pos;
            while (s.editor.current_pos >= 1 && is_deleted(n, s.editor.current_pos));
            if (s.editor.current_pos < 1) s.editor.current_pos = s.editor.shown_pos;
            return Step::put_name;
        case shell::KEY_F1:
            // Already adding, a pending mark (add_mode 2) stays with the next new name.
            if (s.editor.add_mode == 0) s.editor.add_mode = 1;
            s.input.insert_mode = false;
            return Step::put_name;
        case shell::KEY_F3:
            return delete_name(s);
        case shell::KEY_F4:
            stop_adding(s);
            search_name(s);
            return Step::put_name;
        default:  // F6, and Esc in CODE
            finish_editing(s);
            return Step::done;
    }
}

Step field_prompt(Session& s) {
    auto& e = s.editor;
    auto& in = s.input;
    if (s.error_code > 0) {
        s.error_code = 0;
    } else if (s.areas.message_showing != shell::number(shell::Message::editor_keys)) {
        shell::show_message(s, shell::Message::editor_keys);
    }
    const int width = FIELD_WIDTH[static_cast<std::size_t>(e.field_no)];
    const int row = e.field_no + FORM_ROW_OFFSET;
    s.io.console.set_cursor(row, FORM_COL);
    in.esc_is_text = e.field_no != CODE_FIELD;
    if (in.cursor_index > width) in.cursor_index = width;
    std::string& field = s.editor.current_record[e.field_no - 1];
    in.field_text = field.substr(0, static_cast<std::size_t>(width));
    in.field_length = -width;
    const KeyCode key = shell::input_field(s);
    if (in.field_changed) {
        e.form_changed = true;
        field = in.field_text;
    }

    switch (key) {
        case shell::KEY_ENTER:
            if (e.field_no == CODE_FIELD) return leave_name(s, key);
            ++e.field_no;
            in.cursor_index = 1;
            return Step::field_prompt;
        case shell::KEY_UP:
            if (e.field_no > 1) --e.field_no;
            return Step::field_prompt;
        case shell::KEY_DOWN:
            if (e.field_no < CODE_FIELD) ++e.field_no;
            return Step::field_prompt;
        case shell::KEY_HOME:
            e.field_no = 1;
            return Step::field_prompt;
        case shell::KEY_END:
            e.field_no = CODE_FIELD;
            return Step::field_prompt;
        case shell::KEY_F2:
            field = s.editor.previous_record[e.field_no - 1];
            in.cursor_index = 1;
            shell::print_at(s, row * 100 + in.field_start_col, fitted(field, width));
            in.insert_mode = false;
            e.form_changed = true;
            if (e.field_no == CODE_FIELD) return leave_name(s, shell::KEY_ENTER);
            ++e.field_no;
            return Step::field_prompt;
        case shell::KEY_F5:
            shell::trapped(
                s, [&] { printing::print_record_sheet(s.printer, e.current_record, s.names.file_name); },
                shell::PRINTER_ERROR);
            return Step::field_prompt;
        case shell::KEY_F7:
            editing::update_selection_status(s, -1);
            editing::update_selection_status(s, 99);
            return Step::field_prompt;
        case shell::KEY_F8:
            editing::update_selection_status(s, 1);
            editing::update_selection_status(s, 99);
            return Step::field_prompt;
        case shell::KEY_PGUP:
        case shell::KEY_PGDN:
        case shell::KEY_F1:
        case shell::KEY_F3:
        case shell::KEY_F4:
        case shell::KEY_F6:
            return leave_name(s, key);
        default:
            return Step::field_prompt;
    }
}

}  // namespace

void show_form(Session& s) {
    const auto& r = s.editor.current_record;
    for (int f = 1; f < CODE_FIELD; ++f)
        shell::print_at(s, (f + FORM_ROW_OFFSET) * 100 + FORM_COL, fitted(r[f - 1], SHOWN_WIDTH));
    shell::print_at(s, (CODE_FIELD + FORM_ROW_OFFSET) * 100 + FORM_COL, fitted(r[namefile::F_CODE], SHOWN_CODE_WIDTH));
}

void edit_names(Session& s) {
    s.editor.left_with_message = false;
    shell::show_message(s, shell::Message::editor_keys);
    Step step = Step::put_name;
    while (step != Step::done) {
        if (step == Step::put_name) {
            step = put_name_on_form(s) ? Step::field_prompt : Step::done;
        } else {
            step = field_prompt(s);
        }
    }
}

}  // namespace kva::editing
