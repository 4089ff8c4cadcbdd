#pragma once
// The name file in memory as the interactive program uses it: the
// name-file library's calls on the session's index and form, with each
// outcome and failure shown as its message, beep or error screen.
#include "editing/editor_state.h"
#include "namefile/index_io.h"

namespace kva { struct Session; }

namespace kva::editing {

// Opens file_name; the outcome shown (a rebuild: beep and the message that
// the index was not current; not a name file: beep and its message; a
// failure: its error screen). The form
// starts at the first name.
namefile::OpenOutcome open_name_file(Session& s, namefile::OpenMode mode);
// Stores the index (the message that it is stored), or shows why not.
void store_index(Session& s);
// Reads the name at current_pos onto the form (current_record); disk
// failures throw DeviceError.
void read_current_record(Session& s);
// Writes the form as the name at current_pos, or as a new name while
// adding; a full index or a failure is shown.
void write_current_record(Session& s);
// Sorts when the index may be out of that order, showing the sort's
// message; the form follows its name, or starts at the first name.
void sort_alpha(Session& s);
void sort_zip(Session& s);
// No file in memory any more; the form is emptied.
void clear_index(Session& s);
// 0 redraw, 99 marker only, <0 select, >0 de-select the name at current_pos
// (or the new name on the form).
void update_selection_status(Session& s, int action);
// The set-up of labels or letters shows its entries: the lower multi-use
// area begins a row further down.
bool setup_entries_showing(const Session& s);

}  // namespace kva::editing
