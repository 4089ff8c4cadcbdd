#pragma once
// Names that are likely the same person or household: what `kvatool
// duplicates` lists, and what `import` tells apart as already in the file.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "namefile/name_index.h"
#include "namefile/name_record.h"

namespace kva::kvatool {

// CP437 text folded for comparing: letters in lower case, the words
// without blanks and punctuation between them, joined by one blank, and
// the common abbreviations as one form (Street and St. as "st", Apt and #
// as "apt"; in a name the titles Mr., Mrs., Ms., Dr. and "and" left out).
enum class Folding { name, address };
std::string folded(std::string_view cp437, Folding how);

// The name and first address line of a record, folded: two records with
// the same key are the same entry. "" for a record without a name, which
// is no entry of its own (two rows of nothing but a phone number are not
// the same).
std::string entry_key(const namefile::NameRecord& r);

// The entry keys of every name of the name file in memory ("" left out).
// Disk failures throw DeviceError.
std::unordered_set<std::string> entry_keys(const namefile::NameIndex& n);

// Two names of a list that are likely the same person or household: they
// share a zip key, and their names are close or their first address lines
// the same.
struct LikelyPair {
    std::size_t first, second;  // positions in the list, first < second
    bool close_names, same_address;
};
std::vector<LikelyPair> likely_pairs(const std::vector<namefile::NameRecord>& names);

// `duplicates`: the likely pairs of the name file on out, a line each.
int list_duplicates(const std::string& name_file, std::ostream& out, std::ostream& err);

}  // namespace kva::kvatool
