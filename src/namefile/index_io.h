#pragma once
// Loading, storing and rebuilding the index, and reading and writing the
// name on the form through it.
#include "namefile/name_index.h"
#include "platform/disk/disk.h"

namespace kva { struct Session; }

namespace kva::namefile {

enum OpenMode { OPEN_EXISTING, OPEN_NEW };

void open_name_file(Session& s, OpenMode mode);
void load_index(Session& s);
void store_index(Session& s);
void rebuild_index(Session& s);
void read_current_record(Session& s);
void write_current_record(Session& s);
// Closes the name file in memory, if one is open.
void close_name_file(Session& s);

// Why a stored index cannot be trusted.
enum class IndexDamage {
    none,
    no_end_mark,        // no end marker within MAX_INDEX_RECORDS index records
    too_many_entries,   // the end marker lies beyond MAX_NAMES entries
    slot_out_of_range,  // a slot below 1 or above MAX_NAMES
    slot_held_twice,    // two entries with the same slot
    slot_missing,       // a slot up to the highest one, or one beyond it that
                        // holds a name, belongs to no entry
    records_missing,    // the file ends before the record of a slot it lists
};

// Reads the stored index of file into names (entries and entry_count; the
// positions from the end marker on are cleared) and tells whether it can
// be trusted. Disk failures throw DeviceError.
IndexDamage read_stored_index(platform::RecordFile& file, NameIndex& names);

// The position write_current_record gives the next new name: just past
// the last entry of the count that is not a deleted entry. Above
// MAX_NAMES when the index is full.
int new_name_position(const NameIndex& names);

// The entries store_index writes before the end marker: entry_count and
// the deleted entries right after it, which keep their free slots.
int stored_entry_count(const NameIndex& names);

}  // namespace kva::namefile
