#pragma once
// The full-screen name form.
#include "namefile/name_record.h"

namespace kva { struct Session; }

namespace kva::editing {

constexpr int MIN_FREE_MEMORY = 1000;

struct EditorState {
    // The position in the index of the name on the form, and of the name
    // last read onto it.
    int current_pos = 1;
    int shown_pos = 0;
    int add_mode = 0;  // 0 editing, 1 adding, 2 adding a name to be selected
    namefile::NameRecord current_record;
    namefile::NameRecord previous_record;
    int field_no = 1;
    bool form_changed = false;
    // Saving the name on the form failed once; the form is kept so that
    // nothing typed is lost, and a second failure gives the changes up.
    bool save_failed = false;
    // The editor ended by itself (no name could be shown) with a message
    // that the caller should leave on the screen.
    bool left_with_message = false;
};

// Runs the editor until F6 (or Esc in CODE).
void edit_names(Session& s);
// Prints the nine fields of current_record on the form.
void show_form(Session& s);

}  // namespace kva::editing
