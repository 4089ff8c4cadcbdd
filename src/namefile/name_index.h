#pragma once
// The index of the name file in memory and the state of that file.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "namefile/name_record.h"
#include "platform/disk/disk.h"

namespace kva::namefile {

constexpr int INDEX_POSITIONS = MAX_INDEX_RECORDS * ENTRIES_PER_INDEX_RECORD;  // 1805

struct IndexEntry {
    std::int16_t slot = 0;   // negative while selected for printing; 0 = nothing
    std::string alpha_key;   // 5 characters
    std::string zip_key;     // 6 characters
};

// A deleted name keeps its entry, with "|DEL|" for both keys.
inline bool is_deleted(const IndexEntry& e) { return e.alpha_key == DELETED_MARK; }

enum FileState { NO_FILE = 0, FILE_STORED = 1, FILE_CHANGED = 2 };

struct NameIndex {
    // Positions 1..INDEX_POSITIONS; element 0 is unused.
    std::array<IndexEntry, INDEX_POSITIONS + 1> entries;
    int entry_count = 0;
    FileState file_state = NO_FILE;
    std::string file_name = "A:";
    bool alpha_unsorted = false;
    bool zip_unsorted = false;
    bool bad_mark_written = false;
    int name_count = 0;
    int selected_count = 0;

    // The name file in memory, open from retrieve or create on, until no
    // file is in memory.
    std::unique_ptr<platform::RecordFile> file;
    // The file can only be read (writing it was refused, as on a
    // read-only share): every write is refused with the write-protect
    // error before anything changes, and it never has to be stored first.
    bool read_only = false;
    // The last store of the file in memory failed: giving up its unstored
    // names is asked rather than refused (the store may keep failing).
    bool store_failed = false;

    IndexEntry& at(int pos) { return entries[static_cast<std::size_t>(pos)]; }
    const IndexEntry& at(int pos) const { return entries[static_cast<std::size_t>(pos)]; }
};

// Empties the index and its counters; file_state becomes NO_FILE. The
// file stays open (a rebuild refills the index).
void empty_index(NameIndex& n);
// Drops the file in memory: the index emptied, the file closed (and so
// released to other programs), only the drive kept in file_name.
void clear_index(NameIndex& n);
// The store-first rule: names were written since the index was stored,
// and storing could keep them. A file that can only be read has nothing
// to lose: all of it is read again when it is next opened.
inline bool must_store_first(const NameIndex& n) { return n.file_state == FILE_CHANGED && !n.read_only; }
// name_count: the entries of the count that are not deleted.
void count_names(NameIndex& n);
// Marks (selected true) or unmarks the name at pos for printing, counting
// it in selected_count; false when it already was so, or pos holds none.
bool mark_name(NameIndex& n, int pos, bool selected);

}  // namespace kva::namefile
