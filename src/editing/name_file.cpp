/*
 * Joins the name file operations to the session: they work on s.names, and their outcomes become
 * messages, an error_code and new positions in s.editor. Opening, storing and writing run under
 * shell::trapped, while read_current_record lets a failure through to its caller, which has to
 * trap or catch it. A mark is the negative sign of an index slot, or add_mode 2 while the name is
 * not yet stored.
 */
#include "editing/name_file.h"

#include "namefile/sorting.h"
#include "session.h"
#include "shell/errors.h"
#include "shell/layout.h"
#include "shell/messages.h"
#include "shell/text_and_sound.h"

namespace kva::editing {

namespace {

// previous_record goes too, since F2 in the form copies fields from it and would bring back text
// from before. shown_pos is left to the caller.
void empty_form(Session& s) {
    s.editor.current_pos = 1;
    s.editor.current_record.clear();
    s.editor.previous_record.clear();
}

// Gives an outcome that threw nothing the same error_code and report as an error, so that
// save_form can test error_code alone.
void refuse(Session& s, int error_number) {
    s.error_code = error_number;
    shell::report_error(s);
}

// A sort puts its message up; the sort itself is no error.
void show_sorted(Session& s, shell::Message message) {
    shell::show_message(s, message);
    s.error_code = 0;
}

}  // namespace

namefile::OpenOutcome open_name_file(Session& s, namefile::OpenMode mode) {
    namefile::OpenOutcome outcome = namefile::OpenOutcome::not_a_name_file;
    const bool ok = shell::trapped(s, [&] { outcome = namefile::open_name_file(s.io.disk, s.names, mode); });
    if (!ok) {
        empty_form(s);
        return namefile::OpenOutcome::not_a_name_file;
    }
    switch (outcome) {
        case namefile::OpenOutcome::not_a_name_file:
            shell::beep_error(s);
            shell::show_message(s, shell::Message::not_a_name_file);
            empty_form(s);
            return outcome;
        case namefile::OpenOutcome::rebuilt:
            shell::beep_error(s);
            shell::show_message(s, shell::Message::index_not_current);
            empty_form(s);
            break;
        case namefile::OpenOutcome::resorted:
            show_sorted(s, shell::Message::sorting_alphabetically);
            break;
        case namefile::OpenOutcome::created:
        case namefile::OpenOutcome::loaded:
            break;
    }
    s.editor.current_pos = 1;
    s.editor.shown_pos = 1;
    return outcome;
}

void store_index(Session& s) {
    namefile::StoreOutcome outcome = namefile::StoreOutcome::no_file;
    const bool ok = shell::trapped(s, [&] { outcome = namefile::store_index(s.names); });
    if (ok && outcome == namefile::StoreOutcome::no_file) return;
    if (ok && outcome == namefile::StoreOutcome::read_only) refuse(s, platform::ERR_WRITE_PROTECTED);
    if (ok && outcome == namefile::StoreOutcome::stored) shell::show_message(s, shell::Message::index_stored);
    s.editor.current_pos = s.editor.shown_pos;
}

// A failure leaves shown_pos at the last name read, the place PgUp and PgDn return to when they
// run off the index.
void read_current_record(Session& s) {
    if (namefile::read_name(s.names, s.editor.current_pos, s.editor.current_record))
        s.editor.shown_pos = s.editor.current_pos;
}

void write_current_record(Session& s) {
    EditorState& e = s.editor;
    const namefile::NewName new_name = e.add_mode == 0   ? namefile::NewName::none
                                       : e.add_mode == 2 ? namefile::NewName::marked
                                                         : namefile::NewName::plain;
    // A trapped failure leaves this at written, so the lines after the refusals still run. Callers
    // must therefore test error_code, and save_form then restores current_pos and add_mode for a
    // new name.
    namefile::WriteOutcome outcome = namefile::WriteOutcome::written;
    int pos = e.current_pos;
    shell::trapped(s, [&] { outcome = namefile::write_name(s.names, pos, e.current_record, new_name); });
    if (outcome == namefile::WriteOutcome::read_only) return refuse(s, platform::ERR_WRITE_PROTECTED);
    if (outcome == namefile::WriteOutcome::full) return refuse(s, shell::INDEX_FULL_ERROR);
    e.current_pos = pos;
    // The pending mark now belongs to the stored name: the next new one starts plain, and
    // stop_adding no longer takes the count back.
    if (new_name == namefile::NewName::marked) e.add_mode = 1;
}

// The sort moves pos along with the name. shown_pos is set even when nothing was sorted, so both
// positions agree afterwards.
void sort_alpha(Session& s) {
    int pos = s.editor.current_pos;
    if (namefile::sort_alpha(s.names, pos) == namefile::SortOutcome::sorted) {
        show_sorted(s, shell::Message::sorting_alphabetically);
        s.editor.current_pos = pos;
    }
    s.editor.shown_pos = s.editor.current_pos;
}

void sort_zip(Session& s) {
    if (namefile::sort_zip(s.names) != namefile::SortOutcome::sorted) return;
    s.editor.current_pos = 1;
    show_sorted(s, shell::Message::sorting_by_zip);
}

void clear_index(Session& s) {
    namefile::clear_index(s.names);
    empty_form(s);
}

bool setup_entries_showing(const Session& s) { return s.label_setup_step > 1 || s.letter_setup_step > 1; }

namespace {

// A new name on the form is marked only through add_mode 2; the entry at
// current_pos is then another name and its mark does not count.
bool form_selected(const Session& s) {
    const EditorState& e = s.editor;
    // The range is tested before at(), because delete_name sets current_pos to 0 when no name is
    // left.
    return e.add_mode == 2 || (e.add_mode == 0 && e.current_pos >= 1 && e.current_pos <= namefile::INDEX_POSITIONS &&
                               s.names.at(e.current_pos).slot < 0);
}

}  // namespace

// A negative action marks, a positive one unmarks, 0 only refreshes, and 99 draws just the marker.
// During a set-up the counters line is drawn instead of the marker, hence the editor's second call
// with 99.
void update_selection_status(Session& s, int action) {
    EditorState& e = s.editor;
    if (action == 99) return shell::show_selection_marker(s, form_selected(s));
    if (action != 0) {
        if (e.add_mode == 1 || e.add_mode == 2) {
            if (action > 0) return shell::show_selection_marker(s, form_selected(s));
            // Counted once, before the name is stored: with 5 selected, F7 gives 6 and a second F7
            // leaves 6.
            if (e.add_mode == 1) {
                e.add_mode = 2;
                ++s.names.selected_count;
            }
        } else {
            namefile::mark_name(s.names, e.current_pos, action < 0);
        }
    }
    if (s.label_setup_step != 0 || s.letter_setup_step != 0)
        return shell::show_counters_line(s, s.names.name_count, s.names.selected_count);
    shell::show_selection_marker(s, form_selected(s));
}

}  // namespace kva::editing
