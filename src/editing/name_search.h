#pragma once
#include "editing/editor_state.h"

namespace kva { struct Session; }

namespace kva::editing {

constexpr int SEARCH_LENGTH = 5;

// F4 in the editor: find a name by the first letters of its key.
void search_name(Session& s);

}  // namespace kva::editing
