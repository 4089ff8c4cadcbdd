#include "namefile/index_io.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/shared/device_error.h"

namespace kva::namefile {

namespace {

constexpr int REBUILD_CHUNK_BLOCKS = 5;  // blocks of records read at a time by rebuild_index

int slot_number(const IndexEntry& e) { return std::abs(static_cast<int>(e.slot)); }

// Keys compare as they are stored: cut or padded with spaces to width.
bool same_key(std::string_view a, std::string_view b, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        char ca = i < a.size() ? a[i] : ' ';
        char cb = i < b.size() ? b[i] : ' ';
        if (ca != cb) return false;
    }
    return true;
}

void clear_entry(IndexEntry& e) {
    e.slot = 0;
    e.alpha_key.clear();
    e.zip_key.clear();
}

// Calls fn(slot, record bytes) for the name records from first_slot to
// last_slot, or to the last slot the file holds if that comes first,
// reading a few blocks at a time; the index record at the head of each
// block is passed over.
template <class Fn>
void for_each_name_record(platform::RecordFile& file, int first_slot, int last_slot, Fn fn) {
    constexpr int CHUNK_RECORDS = REBUILD_CHUNK_BLOCKS * BLOCK_RECORDS;
    last_slot = std::min(last_slot, slots_in_file(file.size()));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(CHUNK_RECORDS) * RECORD_LENGTH);
    int slot = first_slot;
    while (slot <= last_slot) {
        const int first_record = (slot - 1) / ENTRIES_PER_INDEX_RECORD * BLOCK_RECORDS + 1;
        file.read_many(first_record, CHUNK_RECORDS, chunk.data());
        for (int r = record_number_of_slot(slot) - first_record; r < CHUNK_RECORDS && slot <= last_slot; ++r) {
            if (r % BLOCK_RECORDS == 0) continue;
            fn(slot, chunk.data() + static_cast<std::size_t>(r) * RECORD_LENGTH);
            ++slot;
        }
    }
}

// Reads the stored index from index record 0 (already read as first) on.
IndexDamage read_stored_entries(platform::RecordFile& file, NameIndex& n, IndexRecord first) {
    int marker = 0;
    for (int i = 0; i < ENTRIES_PER_INDEX_RECORD; ++i) {
        StoredEntry& stored = first.entries[static_cast<std::size_t>(i)];
        IndexEntry& e = n.at(i + 1);
        e.slot = stored.slot;
        e.alpha_key = std::move(stored.alpha_key);
        e.zip_key = std::move(stored.zip_key);
        if (e.alpha_key == END_MARK) marker = i + 1;  // the last one of a record counts
    }
    // The records after the first are taken from their bytes as they are
    // read, with no record decoded in between.
    platform::RecordBytes bytes;
    for (int k = 1; k < MAX_INDEX_RECORDS && marker == 0; ++k) {
        file.read(BLOCK_RECORDS * k + 1, bytes);
        for (int i = 0; i < ENTRIES_PER_INDEX_RECORD; ++i) {
            const int p = ENTRIES_PER_INDEX_RECORD * k + i + 1;
            const std::size_t at = static_cast<std::size_t>(i) * INDEX_ENTRY_BYTES;
            const char* key = reinterpret_cast<const char*>(bytes.data() + at + 2);
            IndexEntry& e = n.at(p);
            e.slot = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
            e.alpha_key.assign(key, ALPHA_KEY_LENGTH);
            e.zip_key.assign(key + ALPHA_KEY_LENGTH, ZIP_KEY_LENGTH);
            if (e.alpha_key == END_MARK) marker = p;
        }
    }
    if (marker == 0) {
        n.entry_count = 0;
        return IndexDamage::no_end_mark;
    }
    n.entry_count = marker - 1;
    // Every entry, deleted ones included, is stored before the end marker,
    // so what lies after it means nothing. Left in place, a stale deleted
    // entry there could hand out a slot that a name holds.
    for (int p = marker; p <= INDEX_POSITIONS; ++p) clear_entry(n.at(p));
    if (n.entry_count > MAX_NAMES) return IndexDamage::too_many_entries;

    // The slots must be exactly 1 to entry_count, each once: new names take
    // the slot after the last, so a gap or a double would give a slot to
    // two names.
    std::bitset<MAX_NAMES + 1> seen;
    for (int p = 1; p <= n.entry_count; ++p) {
        int slot = n.at(p).slot;
        if (slot < 1 || slot > MAX_NAMES) return IndexDamage::slot_out_of_range;
        if (seen.test(static_cast<std::size_t>(slot))) return IndexDamage::slot_held_twice;
        seen.set(static_cast<std::size_t>(slot));
    }
    for (int p = 1; p <= n.entry_count; ++p)
        if (n.at(p).slot > n.entry_count) return IndexDamage::slot_missing;
    // A file cut short (copied in part, or a disk that filled up) lost the
    // records of its last slots: the index would show empty names there and
    // hand the next new name a slot beyond the gap.
    if (n.entry_count > 0 &&
        file.size() < static_cast<std::int64_t>(record_number_of_slot(n.entry_count)) * RECORD_LENGTH)
        return IndexDamage::records_missing;
    // Every name the file holds must be listed: an end marker moved forward
    // (by damage, or by a name whose key was the marker in files of old)
    // hides the names after it, and new names would be written over them.
    // Beyond the last listed slot there is normally at most the index
    // record of the next block, so this reads next to nothing.
    bool unlisted = false;
    for_each_name_record(file, n.entry_count + 1, MAX_NAMES, [&](int, const std::uint8_t* record) {
        unlisted = unlisted || slot_content(record) == SlotContent::name;
    });
    if (unlisted) return IndexDamage::slot_missing;
    return IndexDamage::none;
}

// Reads the records of the listed slots once, in runs, and holds them
// against the index: each listed name must hold a name (a record zeroed by
// damage, or a deletion the index missed, would show a name that is not
// there, and a rebuild would free its slot), under its record's keys (a
// key that is not the record's files the name where a search or a sort by
// postal code never finds it). Names that a stored index of old holds
// under a mark's key are found on the way: an entry deleted in the index
// whose record holds a name (a name whose key was "|DEL|") is that name
// again, and an entry with the end marker's key before the end marker
// itself (a name whose key was "|||||") is a name. Both take their key as
// it is now made, and the verdict tells where, for a sort. The slots are 1
// to entry_count, each once, as read_stored_entries has checked.
void hold_against_records(platform::RecordFile& file, NameIndex& n, IndexVerdict& verdict) {
    std::array<int, MAX_NAMES + 1> position_of{};  // by slot
    for (int p = 1; p <= n.entry_count; ++p) {
        IndexEntry& e = n.at(p);
        position_of[static_cast<std::size_t>(slot_number(e))] = p;
        if (e.alpha_key == END_MARK) {
            e.alpha_key = unreserved_key(e.alpha_key);
            if (verdict.renewed_at == 0) verdict.renewed_at = p;
        }
    }
    for_each_name_record(file, 1, n.entry_count, [&](int slot, const std::uint8_t* record) {
        const int p = position_of[static_cast<std::size_t>(slot)];
        IndexEntry& e = n.at(p);
        if (slot_content(record) != SlotContent::name) {
            if (!is_deleted(e) && verdict.damage == IndexDamage::none) {
                verdict.damage = IndexDamage::name_missing;
                verdict.position = p;
            }
            return;
        }
        const char* bytes = reinterpret_cast<const char*>(record);
        // The record's key as the index takes it: a mark stands as its
        // first letter and blanks (see unreserved_key).
        std::array<char, ALPHA_KEY_LENGTH> key;
        std::copy_n(bytes + field_offset(F_ALPHA_KEY), ALPHA_KEY_LENGTH, key.begin());
        const std::string_view alpha(key.data(), key.size());
        if (alpha == DELETED_MARK || alpha == END_MARK) std::fill(key.begin() + 1, key.end(), ' ');
        const std::string_view zip(bytes + field_offset(F_ZIP_KEY), ZIP_KEY_LENGTH);
        if (is_deleted(e)) {
            e.alpha_key.assign(alpha);
            e.zip_key.assign(zip);
            if (verdict.renewed_at == 0) verdict.renewed_at = p;
        } else if ((!same_key(e.alpha_key, alpha, ALPHA_KEY_LENGTH) || !same_key(e.zip_key, zip, ZIP_KEY_LENGTH)) &&
                   verdict.damage == IndexDamage::none) {
            verdict.damage = IndexDamage::keys_differ;
            verdict.position = p;
        }
    });
}

// Where the names stand out of alphabetical order (the first name behind
// one with a later key), and whether a name follows a deleted entry: an
// index stored before deleted entries went behind every name, with a name
// whose key begins with a byte above "|" (an accented capital) after them.
void judge_order(const NameIndex& n, IndexVerdict& verdict) {
    const IndexEntry* last_name = nullptr;
    bool deleted = false;
    for (int p = 1; p <= n.entry_count; ++p) {
        const IndexEntry& e = n.at(p);
        if (is_deleted(e)) {
            deleted = true;
            continue;
        }
        if (deleted) verdict.name_after_deleted = true;
        if (last_name && last_name->alpha_key > e.alpha_key && verdict.out_of_order_at == 0) verdict.out_of_order_at = p;
        last_name = &e;
    }
}

// Loads the stored index; one that cannot be trusted, or that does not
// agree with the name records, is rebuilt from the records, which are the
// truth. One that is sound but out of order is sorted.
OpenOutcome load_from(NameIndex& n, IndexRecord first) {
    const IndexVerdict verdict = judge_stored_index(*n.file, n, std::move(first));
    if (verdict.damage != IndexDamage::none) {
        rebuild_index(n);
        return OpenOutcome::rebuilt;
    }
    n.file_state = FILE_STORED;
    if (!verdict.needs_sort()) return OpenOutcome::loaded;
    n.alpha_unsorted = true;
    int pos = 1;
    sort_alpha(n, pos);
    return OpenOutcome::resorted;
}

// Index record k as it is stored: the entries of its positions, the end
// marker at position marker, and cleared entries after it. Made from the
// index as it is, with no stored entries built in between.
platform::RecordBytes stored_index_record(const NameIndex& n, int k, int marker) {
    platform::RecordBytes out{};
    for (int i = 0; i < ENTRIES_PER_INDEX_RECORD; ++i) {
        const int p = ENTRIES_PER_INDEX_RECORD * k + i + 1;
        const IndexEntry& e = n.at(p);
        if (p == marker) put_index_entry(out, i, 0, END_MARK, "");
        else put_index_entry(out, i, e.slot, e.alpha_key, e.zip_key);
    }
    put_index_tag(out);
    return out;
}

}  // namespace

IndexVerdict judge_stored_index(platform::RecordFile& file, NameIndex& names, IndexRecord first) {
    IndexVerdict verdict;
    verdict.damage = read_stored_entries(file, names, std::move(first));
    if (verdict.damage != IndexDamage::none) return verdict;
    hold_against_records(file, names, verdict);
    if (verdict.damage == IndexDamage::none) judge_order(names, verdict);
    return verdict;
}

IndexVerdict judge_stored_index(platform::RecordFile& file, NameIndex& names) {
    return judge_stored_index(file, names, read_index_record(file, 0));
}

int new_name_position(const NameIndex& n) {
    int p = n.entry_count < INDEX_POSITIONS ? n.entry_count : INDEX_POSITIONS;
    while (p > 0 && is_deleted(n.at(p))) --p;
    return p + 1;
}

int stored_entry_count(const NameIndex& n) {
    int count = n.entry_count;
    while (count < MAX_NAMES && is_deleted(n.at(count + 1)) && n.at(count + 1).slot != 0) ++count;
    return count;
}

void close_name_file(NameIndex& n) {
    n.file.reset();
    n.read_only = false;
}

OpenOutcome open_name_file(platform::Disk& disk, NameIndex& n, OpenMode mode) {
    close_name_file(n);
    OpenOutcome outcome = OpenOutcome::not_a_name_file;
    try {
        n.file = disk.open_records(n.file_name);
        n.read_only = n.file->read_only();
        if (mode == OPEN_NEW) {
            // A new file holds nothing yet. One that does is not new, however
            // the test for its name came out (a disk that answered "not
            // found", a file made meanwhile): started over, its records would
            // be overwritten by the next names.
            if (n.file->size() > 0)
                throw platform::DeviceError(platform::ERR_FILE_EXISTS, n.file_name + ": holds records already");
            n.file_state = FILE_STORED;
            outcome = OpenOutcome::created;
        } else {
            IndexRecord first = read_index_record(*n.file, 0);
            if (first.tag != HEADER_TAG) {
                outcome = OpenOutcome::not_a_name_file;
            } else if (first.first_five == BAD_MARK) {
                rebuild_index(n);
                outcome = OpenOutcome::rebuilt;
            } else {
                outcome = load_from(n, std::move(first));
            }
        }
    } catch (const platform::DeviceError&) {
        // Nothing of a file that did not open stays in the index: what an
        // opening read before it failed, or the file before it, would be
        // printed by M and F, which count the names of the index.
        close_name_file(n);
        empty_index(n);
        throw;
    }
    if (outcome == OpenOutcome::not_a_name_file) {
        close_name_file(n);
        empty_index(n);
        return outcome;
    }
    n.alpha_unsorted = false;
    n.zip_unsorted = true;
    n.bad_mark_written = false;
    return outcome;
}

// Every slot the file holds is read: a record that holds no name (never
// written, or zeroed by damage) is a free slot, which the next new names
// take, and the names after it are kept.
void rebuild_index(NameIndex& n) {
    empty_index(n);
    n.file_state = FILE_CHANGED;

    int count = 0;  // the last slot whose record holds a name or a deleted name
    for_each_name_record(*n.file, 1, MAX_NAMES, [&](int slot, const std::uint8_t* record) {
        IndexEntry& e = n.at(slot);
        e.slot = static_cast<std::int16_t>(slot);
        const SlotContent content = slot_content(record);
        if (content == SlotContent::name) {
            const char* bytes = reinterpret_cast<const char*>(record);
            e.alpha_key = unreserved_key(std::string(bytes + field_offset(F_ALPHA_KEY), ALPHA_KEY_LENGTH));
            e.zip_key.assign(bytes + field_offset(F_ZIP_KEY), ZIP_KEY_LENGTH);
        } else {
            e.alpha_key = std::string(DELETED_MARK);
            e.zip_key = std::string(DELETED_MARK);
        }
        if (content != SlotContent::empty) count = slot;
    });
    // Empty records after the last name are no slots of the file.
    for (int p = count + 1; p <= MAX_NAMES && n.at(p).slot != 0; ++p) clear_entry(n.at(p));
    n.entry_count = count;
    n.alpha_unsorted = true;
    int pos = 1;
    sort_alpha(n, pos);
    while (n.entry_count > 0 && is_deleted(n.at(n.entry_count))) --n.entry_count;
}

// The index records are written from the last to the first while record 1
// holds the out-of-date mark, and record 1 goes last: a store cut short at
// any point leaves a file that is either marked (and rebuilt from its name
// records when opened) or holds the whole new index. Each sync makes the
// order hold on the disk itself, not only in the operating system.
StoreOutcome store_index(NameIndex& n) {
    if (!n.file) return StoreOutcome::no_file;
    if (n.read_only) return StoreOutcome::read_only;
    try {
        const int marker = stored_entry_count(n) + 1;
        const int records = (marker + ENTRIES_PER_INDEX_RECORD - 1) / ENTRIES_PER_INDEX_RECORD;
        if (!n.bad_mark_written) {
            write_bad_mark(*n.file);
            n.file->sync();
            n.bad_mark_written = true;
        }
        // A file cut short inside the record of its last slot (opened
        // through the rebuild) gets that record whole again, as it reads:
        // the index stored next must describe a file that holds all the
        // records it lists, or the file would open as damaged every time.
        if (marker > 1) {
            const int last_record = record_number_of_slot(marker - 1);
            if (n.file->size() < static_cast<std::int64_t>(last_record) * RECORD_LENGTH)
                write_name_record(*n.file, marker - 1, read_name_record(*n.file, marker - 1));
        }
        for (int k = records - 1; k >= 1; --k) n.file->write(BLOCK_RECORDS * k + 1, stored_index_record(n, k, marker));
        if (records > 1) n.file->sync();
        // From here on record 1 may no longer hold the mark.
        n.bad_mark_written = false;
        n.file->write(1, stored_index_record(n, 0, marker));
        n.file->sync();
    } catch (const platform::DeviceError&) {
        n.file_state = FILE_CHANGED;
        throw;
    }
    n.file_state = FILE_STORED;
    return StoreOutcome::stored;
}

bool read_name(const NameIndex& n, int pos, NameRecord& into) {
    if (!n.file || pos < 1 || pos > INDEX_POSITIONS) return false;
    const int slot = slot_number(n.at(pos));
    if (slot < 1 || slot > MAX_NAMES) return false;
    read_name_record(*n.file, slot, into);
    return true;
}

// The out-of-date mark goes to disk (synced) before the name record whose
// keys the stored index no longer describes, so the file never holds such
// a record without the mark: stopped at any point, it opens through the
// rebuild with every name saved so far.
WriteOutcome write_name(NameIndex& n, int& pos, const NameRecord& r, NewName new_name) {
    return write_name(n, pos, encode_name_record(r), new_name);
}

WriteOutcome write_name(NameIndex& n, int& pos, const platform::RecordBytes& record, NewName new_name) {
    if (!n.file) return WriteOutcome::no_place;
    if (n.read_only) return WriteOutcome::read_only;
    bool fresh_slot = false;
    if (new_name != NewName::none) {
        const int p = new_name_position(n);
        if (p > MAX_NAMES) return WriteOutcome::full;
        n.entry_count = p;
        pos = p;
        IndexEntry& e = n.at(p);
        if (is_deleted(e)) {
            e.slot = static_cast<std::int16_t>(slot_number(e));  // the free slot is reused
        } else {
            e.slot = static_cast<std::int16_t>(p);  // the file grows by one slot
            e.alpha_key.clear();
            e.zip_key.clear();
            fresh_slot = true;
        }
        if (new_name == NewName::marked) e.slot = static_cast<std::int16_t>(-e.slot);
    }
    if (pos < 1 || pos > INDEX_POSITIONS) return WriteOutcome::no_place;
    IndexEntry& e = n.at(pos);
    const int slot = slot_number(e);
    if (slot < 1 || slot > MAX_NAMES) return WriteOutcome::no_place;

    // The keys as the record holds them: cut or padded with blanks to their width.
    const auto key_field = [&record](int f) {
        return std::string_view(reinterpret_cast<const char*>(record.data()) + field_offset(f),
                                static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]));
    };
    const std::string_view alpha_key = key_field(F_ALPHA_KEY), zip_key = key_field(F_ZIP_KEY);
    const bool alpha_changed = !same_key(e.alpha_key, alpha_key, ALPHA_KEY_LENGTH);
    const bool zip_changed = !same_key(e.zip_key, zip_key, ZIP_KEY_LENGTH);
    n.file_state = FILE_CHANGED;
    try {
        if ((alpha_changed || zip_changed) && !n.bad_mark_written) {
            write_bad_mark(*n.file);
            n.file->sync();
            n.bad_mark_written = true;
        }
        n.file->write(record_number_of_slot(slot), record);
    } catch (const platform::DeviceError&) {
        if (fresh_slot) {
            // Nothing was saved in the new slot: it stays free for the next
            // try and is not counted as a name.
            e.alpha_key = std::string(DELETED_MARK);
            e.zip_key = std::string(DELETED_MARK);
        }
        throw;
    }
    // The entry takes the keys as the record holds them, also when they
    // compare equal (a fresh slot starts empty).
    e.alpha_key.assign(alpha_key);
    e.zip_key.assign(zip_key);
    if (alpha_changed) n.alpha_unsorted = true;
    if (zip_changed) n.zip_unsorted = true;
    return WriteOutcome::written;
}

}  // namespace kva::namefile
