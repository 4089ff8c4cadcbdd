#pragma once
// Choosing names by a range of their zip keys or class codes, as the
// selection does and kvatool's printouts do.
#include <string>

#include "namefile/name_index.h"

namespace kva::namefile {

// The two kinds of range a name can be chosen by: its zip key or its
// class code (CODE).
enum class RangeField { zip, code };

// The most characters a bound of the range may have (its field's width).
int range_bound_width(RangeField field);
// A bound as the range dialogue takes it, tidied as its field does (the
// code in capitals; a zip code like "AB1 2CD" without its middle blank);
// "" for a blank bound.
std::string range_bound(RangeField field, std::string typed);
// The key the name at pos is tested by: its zip key without trailing
// blanks, or its code (read from its record, as the index holds none) in
// capitals; "" when it has none. Disk failures throw DeviceError.
std::string range_key(const NameIndex& n, RangeField field, int pos);
// True when key lies from through thru, both included, compared as texts
// from the left. A name without a key is in no range.
inline bool in_range(const std::string& key, const std::string& from, const std::string& thru) {
    return !key.empty() && key >= from && key <= thru;
}
// Marks (adds to the selection) the names at positions 1 to name_count
// whose key lies in the range; gives how many were newly marked. Disk
// failures throw DeviceError.
int mark_range(NameIndex& n, RangeField field, const std::string& from, const std::string& thru);

}  // namespace kva::namefile
