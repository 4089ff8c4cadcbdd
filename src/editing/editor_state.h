#pragma once
// Where the name form stands in the index and what it holds: the editor's
// own state, kept in the session for the run.
#include "namefile/name_record.h"

namespace kva::editing {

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

}  // namespace kva::editing
