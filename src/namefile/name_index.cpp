#include "namefile/name_index.h"

namespace kva::namefile {

void empty_index(NameIndex& n) {
    for (IndexEntry& e : n.entries) {
        e.slot = 0;
        e.alpha_key.clear();
        e.zip_key.clear();
    }
    n.entry_count = 0;
    n.name_count = 0;
    n.selected_count = 0;
    n.file_state = NO_FILE;
}

void clear_index(NameIndex& n) {
    empty_index(n);
    n.file.reset();
    n.read_only = false;
    // Only the drive stays, the default of the next file name prompt; a name
    // typed without a drive leaves none (the current folder).
    n.file_name = (n.file_name.size() >= 2 && n.file_name[1] == ':') ? n.file_name.substr(0, 2) : "";
}

// Deleted entries sort behind every name; they are counted out wherever
// they stand all the same, so that an index read from a file (where they
// may stand anywhere) gets the count the editor keeps as it adds and
// deletes.
void count_names(NameIndex& n) {
    n.name_count = 0;
    for (int p = 1; p <= n.entry_count && p <= INDEX_POSITIONS; ++p)
        if (!is_deleted(n.at(p))) ++n.name_count;
}

bool mark_name(NameIndex& n, int pos, bool selected) {
    if (pos < 1 || pos > INDEX_POSITIONS) return false;
    std::int16_t& slot = n.at(pos).slot;
    if (selected ? slot <= 0 : slot >= 0) return false;
    slot = static_cast<std::int16_t>(-slot);
    n.selected_count += selected ? 1 : -1;
    return true;
}

}  // namespace kva::namefile
