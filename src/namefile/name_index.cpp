#include "namefile/name_index.h"

#include "session.h"

namespace kva::namefile {

void clear_index(Session& s) {
    NameIndex& n = s.names;
    for (IndexEntry& e : n.entries) {
        e.slot = 0;
        e.alpha_key.clear();
        e.zip_key.clear();
    }
    n.entry_count = 0;
    n.current_pos = 1;
    n.name_count = 0;
    n.selected_count = 0;
    n.file_state = NO_FILE;
    n.current_record.clear();
    n.previous_record.clear();
    // Only the drive stays, the default of the next file name prompt; a name
    // typed without a drive leaves none (the current folder).
    n.file_name = (n.file_name.size() >= 2 && n.file_name[1] == ':') ? n.file_name.substr(0, 2) : "";
}

// Deleted entries sort behind the names, but not behind a name whose key
// begins with a character above '|' (an accented capital, '}'): every
// deleted entry of the count is passed over, wherever it stands, so the
// count is the one the editor keeps as it adds and deletes.
void count_names(Session& s) {
    auto& n = s.names;
    n.name_count = 0;
    for (int p = 1; p <= n.entry_count && p <= INDEX_POSITIONS; ++p)
        if (!is_deleted(n.at(p))) ++n.name_count;
}

}  // namespace kva::namefile
