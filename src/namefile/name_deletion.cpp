/*
 * Turns a live name into a deleted one: the marked record goes to disk first, and the index counts
 * follow only once write_name reports it written.
 */
#include "namefile/name_deletion.h"

#include <string>

namespace kva::namefile {

WriteOutcome delete_name(NameIndex& n, int pos, NameRecord r) {
    if (pos < 1 || pos > INDEX_POSITIONS || is_deleted(n.at(pos))) return WriteOutcome::no_place;
    r[F_NAME] = std::string(DELETED_MARK);
    r[F_ALPHA_KEY] = std::string(DELETED_MARK);
    r[F_ZIP_KEY] = std::string(DELETED_MARK);
    const WriteOutcome outcome = write_name(n, pos, r, NewName::none);
    if (outcome != WriteOutcome::written) return outcome;  // (a throw, too, leaves the counts)
    std::int16_t& slot = n.at(pos).slot;
    // A negative slot means selected, so sign and selected_count have to change together.
    if (slot < 0) {
        slot = static_cast<std::int16_t>(-slot);
        --n.selected_count;
    }
    --n.name_count;
    n.alpha_unsorted = true;
    return outcome;
}

}  // namespace kva::namefile
