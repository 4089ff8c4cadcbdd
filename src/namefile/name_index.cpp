#include "namefile/name_index.h"

#include "shell/session.h"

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
    if (n.file_name.size() > 2) n.file_name.resize(2);
}

}  // namespace kva::namefile
