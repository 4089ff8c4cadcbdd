#pragma once
// Opening, loading, storing and rebuilding the index, and reading and
// writing names through it. Device failures throw DeviceError; every other
// outcome is the value returned.
#include "namefile/name_index.h"
#include "platform/disk/disk.h"

namespace kva::namefile {

enum OpenMode { OPEN_EXISTING, OPEN_NEW };

enum class OpenOutcome {
    created,          // a new file, empty
    loaded,           // the stored index, as it was stored
    resorted,         // the stored index, sorted as it was loaded
    rebuilt,          // the index made again from the name records: it has to be stored
    not_a_name_file,  // nothing is in memory
};

// Opens names.file_name as the name file in memory and loads its index.
// Without success (not a name file, or a failure thrown) no file is in
// memory and the index is empty.
OpenOutcome open_name_file(platform::Disk& disk, NameIndex& names, OpenMode mode);
// Makes the index again from the name records of the open file.
void rebuild_index(NameIndex& names);
// Closes the name file in memory, if one is open.
void close_name_file(NameIndex& names);

enum class StoreOutcome { stored, read_only, no_file };
// Writes the index into the file. A file that can only be read is refused
// before anything changes.
StoreOutcome store_index(NameIndex& names);

// Reads the record of the name at pos into into; false when pos holds no
// slot (or no file is open), and into is left as it is.
bool read_name(const NameIndex& names, int pos, NameRecord& into);

// What write_name writes: the name at pos, or a new name (marked: selected
// for printing), which takes the next free slot.
enum class NewName { none, plain, marked };
enum class WriteOutcome {
    written,
    full,       // a new name, and the index has no room for it
    read_only,  // refused before anything changed
    no_place,   // pos holds no slot, or no file is open
};
// Writes r as the name at pos (for a new name, pos becomes its position
// before the record is written); the entry takes the record's keys.
WriteOutcome write_name(NameIndex& names, int& pos, const NameRecord& r, NewName new_name);
// The same for a record already encoded (encode_name_record), its keys
// as its key fields hold them.
WriteOutcome write_name(NameIndex& names, int& pos, const platform::RecordBytes& record, NewName new_name);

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
    name_missing,       // an entry lists a name whose slot holds none
    keys_differ,        // an entry's keys are not those of its name's record
};

// The one judgement of a stored index, which opening and kvatool check
// share: damaged (then the index is rebuilt from the name records), or
// sound but in need of a sort.
struct IndexVerdict {
    IndexDamage damage = IndexDamage::none;
    int position = 0;         // the entry of name_missing or keys_differ
    int out_of_order_at = 0;  // the first name behind one with a later key
    int renewed_at = 0;       // the first name of old held under a mark's key, keyed anew
    bool name_after_deleted = false;
    bool needs_sort() const { return out_of_order_at != 0 || renewed_at != 0 || name_after_deleted; }
};

// Reads the stored index of file into names (entries and entry_count; the
// positions from the end marker on are cleared), holds it against the name
// records and judges it. Disk failures throw DeviceError.
IndexVerdict judge_stored_index(platform::RecordFile& file, NameIndex& names);
IndexVerdict judge_stored_index(platform::RecordFile& file, NameIndex& names, IndexRecord first);

// The position write_name gives the next new name: just past the last
// entry of the count that is not a deleted entry. Above MAX_NAMES when the
// index is full.
int new_name_position(const NameIndex& names);

// The entries store_index writes before the end marker: entry_count and
// the deleted entries right after it, which keep their free slots.
int stored_entry_count(const NameIndex& names);

}  // namespace kva::namefile
