/*
 * Selects names by comparing each one's key, as text, with a lower and an upper bound, so "10"
 * sorts before "9". Bounds and keys have to be tidied alike for the comparison to hold.
 */
#include "namefile/name_ranges.h"

#include <cstdlib>

#include "namefile/field_text.h"
#include "namefile/name_record.h"

namespace kva::namefile {

namespace {

constexpr int ZIP_BOUND_WIDTH = 7, CODE_BOUND_WIDTH = 4;

}  // namespace

int range_bound_width(RangeField field) { return field == RangeField::zip ? ZIP_BOUND_WIDTH : CODE_BOUND_WIDTH; }

std::string range_bound(RangeField field, std::string typed) {
    const int length = field == RangeField::zip ? normalize_zip(typed) : trim_upper(typed);
    if (length == 0) return {};
    return typed;
}

std::string range_key(const NameIndex& n, RangeField field, int pos) {
    if (field == RangeField::zip) {
        std::string key = n.at(pos).zip_key;
        trim_right(key);
        return key;
    }
    if (!n.file) return {};
    // The slot of a name already selected is negative, and its record is found by the number
    // without the sign.
    std::string code = read_name_record(*n.file, std::abs(n.at(pos).slot))[F_CODE];
    if (trim_upper(code) == 0) return {};
    return code;
}

int mark_range(NameIndex& n, RangeField field, const std::string& from, const std::string& thru) {
    int marked = 0;
    // A code range reads one record per position; if a read throws, the names marked before it
    // stay marked.
    for (int pos = 1; pos <= n.name_count; ++pos)
        if (in_range(range_key(n, field, pos), from, thru) && mark_name(n, pos, true)) ++marked;
    return marked;
}

}  // namespace kva::namefile
