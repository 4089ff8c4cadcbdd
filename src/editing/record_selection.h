#pragma once
// Marking names for printing: all, by a range of zip keys or class codes,
// by hand in the name editor, or clearing every mark.
#include <string>

namespace kva { struct Session; }

namespace kva::editing {

constexpr const char* SELECTION_LETTERS = "AZCMKX";

// The two kinds of range a name can be selected by: its zip key or its
// class code (CODE).
enum class RangeField { zip, code };

// The most characters a bound of the range may have (its field's width).
int range_bound_width(RangeField field);
// A bound as the range dialogue takes it, tidied as its field does (the
// code in capitals; a zip code like "AB1 2CD" without its middle blank);
// "" for a blank bound.
std::string range_bound(RangeField field, std::string typed);
// Marks (adds to the selection) the names whose zip key or code lies from
// from through thru, both included, compared as texts from the left. A
// name without a zip key or code is in no range. Disk failures throw.
void mark_range(Session& s, RangeField field, const std::string& from, const std::string& thru);

// The selection menu, until X (or Enter, F6, Esc). Works on the names at
// positions 1 to name_count. On return the lower multi-use area is clear
// and field_text is "N", the answer the set-ups record for USE ALL NAMES.
void select_records(Session& s);

}  // namespace kva::editing
