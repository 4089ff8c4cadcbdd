#pragma once
// The full-screen name form.
#include "editing/editor_state.h"

namespace kva { struct Session; }

namespace kva::editing {

constexpr int MIN_FREE_MEMORY = 1000;

// Runs the editor until F6 (or Esc in CODE).
void edit_names(Session& s);
// Prints the nine fields of current_record on the form.
void show_form(Session& s);

}  // namespace kva::editing
