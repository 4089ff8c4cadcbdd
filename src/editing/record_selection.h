#pragma once
// Marking names for printing: all, by a range of zip keys or class codes,
// by hand in the name editor, or clearing every mark.
#include <string>

namespace kva { struct Session; }

namespace kva::editing {

constexpr const char* SELECTION_LETTERS = "AZCMKX";

// The selection menu, until X (or Enter, F6, Esc). Works on the names at
// positions 1 to name_count. On return the lower multi-use area is clear
// and field_text is "N", the answer the set-ups record for USE ALL NAMES.
void select_records(Session& s);

}  // namespace kva::editing
