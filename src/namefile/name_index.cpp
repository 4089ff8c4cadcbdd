#include "namefile/name_index.h"

#include "session.h"

namespace kva::namefile {

void empty_index(Session& s) {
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
}

void clear_index(Session& s) {
    NameIndex& n = s.names;
    empty_index(s);
    n.file.reset();
    n.read_only = false;
    // Only the drive stays, the default of the next file name prompt; a name
    // typed without a drive leaves none (the current folder).
    n.file_name = (n.file_name.size() >= 2 && n.file_name[1] == ':') ? n.file_name.substr(0, 2) : "";
}

void count_names(Session& s) {
    auto& n = s.names;
    n.name_count = n.entry_count;
    while (n.name_count > 0 && is_deleted(n.at(n.name_count))) --n.name_count;
}

}  // namespace kva::namefile
