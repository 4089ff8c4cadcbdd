/*
 * Tests the opening, rebuilding, storing, reading and changing of a name file on a disk held in
 * memory. A test lays out the file's bytes by hand with HandFile, or builds them by adding names
 * to a LibraryFile, then checks the index in lib.names and the bytes on lib.disk. An open leaves
 * the bytes as they are, saving a name writes its record at once, and the index itself reaches the
 * disk with store(). To show what survives, a test copies the disk's files into a second
 * LibraryFile and opens them there, so that nothing left in memory can help.
 */
#include <set>

#include <gtest/gtest.h>

#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "namefile/index_io.h"
#include "support/fake_platform.h"
#include "unit/namefile/damaged_files.h"
#include "unit/namefile/hand_bytes.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

using test::HandFile;
using test::LibraryFile;
using test::rec;
using test::slots_distinct;

const std::string BLANK_ENTRY_KEYS = std::string(11, ' ');

// The text must not be longer than width: the unsigned subtraction would wrap round and the string
// constructor would throw. "Al Adams" at width 30 gets 22 blanks.
std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// A stored file: names (NAME, alpha key, zip key) at slots 1, 2, ...; the
// index lists the slots in the order given.
HandFile stored_file(const std::vector<std::array<std::string, 3>>& names, const std::vector<int>& order) {
    // Every entry goes into index record 1, which has room for 19, and the end marker takes one of
    // them. The builder therefore suits 18 names at most.
    HandFile f;
    f.tag(1).size(256);
    for (std::size_t i = 0; i < names.size(); ++i) {
        int slot = static_cast<int>(i) + 1;
        // Slot 1 is record 2, because record 1 holds the index. The plain slot + 1 holds up to
        // slot 19; record 21 is an index record again.
        f.name(slot + 1, padded(names[i][0], 30), names[i][1], names[i][2]);
    }
    int i = 1;
    // The entry number i counts positions in the index while slot picks the name: with the order
    // {2, 1}, entry 1 points at slot 2 and carries the keys of names[1].
    for (int slot : order) {
        const auto& n = names[static_cast<std::size_t>(slot - 1)];
        // The keys are the same ones the name record got, so the index agrees with the records. An
        // index that disagrees is rebuilt on opening, not loaded.
        f.entry(1, i++, static_cast<std::uint8_t>(slot), 0, n[1], n[2]);
    }
    // The end marker has slot 0 and follows the last entry directly: after two names it is entry
    // 3.
    f.entry(1, i, 0, 0, "|||||", "      ");
    return f;
}

// The key keeps its trailing blanks, so Cole at slot 3 reads "3 COLE " with a blank at the end. A
// selected entry would show a negative slot.
std::string slot_and_key(const NameIndex& n, int pos) {
    return std::to_string(n.at(pos).slot) + " " + n.at(pos).alpha_key;
}

// ---- opening

// The open says what it did; the one verdict of the stored index (held
// against the name records) decides between loading, sorting and
// rebuilding.
TEST(OpenNameFile, TellsWhatTheOpenDid) {
    // Each call builds a new file, so the damage done for one case does not reach the next.
    auto two = [] { return stored_file({{"Al Adams", "ADAMS", "02118 "}, {"Bo Baker", "BAKER", "97045 "}}, {1, 2}); };
    struct Case {
        const char* what;
        HandFile file;
        OpenOutcome outcome;
        FileState state;
    };
    // A second entry() at the same position replaces the sound one. The two wrong keys leave the
    // entries in ascending order, ADAMS before BAKEZ, so only a comparison with the name records
    // finds them. In the last but one case both entries agree with their records and merely stand
    // the wrong way round, so a sort is enough and the state stays FILE_STORED.
    std::vector<Case> cases = {
        {"sound", two(), OpenOutcome::loaded, FILE_STORED},
        {"a postal code key that is not the record's", two().entry(1, 1, 1, 0, "ADAMS", "99999 "), OpenOutcome::rebuilt,
         FILE_CHANGED},
        {"a name key that is not the record's", two().entry(1, 2, 2, 0, "BAKEZ", "97045 "), OpenOutcome::rebuilt,
         FILE_CHANGED},
        {"out of date", two().bad_mark(), OpenOutcome::rebuilt, FILE_CHANGED},
        {"out of alphabetical order", two().entry(1, 1, 2, 0, "BAKER", "97045 ").entry(1, 2, 1, 0, "ADAMS", "02118 "),
         OpenOutcome::resorted, FILE_STORED},
        {"not a name file", HandFile{}.size(256), OpenOutcome::not_a_name_file, NO_FILE},
    };
    for (Case& c : cases) {
        LibraryFile lib;
        lib.disk.bytes("A:NAMES") = c.file.bytes;
        NameIndex& n = lib.names;
        EXPECT_EQ(lib.open("A:NAMES"), c.outcome) << c.what;
        EXPECT_EQ(n.file_state, c.state) << c.what;
        // A refused file leaves no index to look at.
        if (c.state == NO_FILE) continue;
        ASSERT_EQ(n.entry_count, 2) << c.what;
        // After a rebuild the keys come from the name records: the index's "99999 " gives way to
        // "02118 ", and BAKEZ to BAKER.
        EXPECT_EQ(n.at(1).alpha_key + n.at(1).zip_key, "ADAMS02118 ") << c.what << ": the record's keys";
        EXPECT_EQ(n.at(2).alpha_key + n.at(2).zip_key, "BAKER97045 ") << c.what << ": the record's keys";
        // Sorting and rebuilding change the index in memory only. The wrong entries, or the
        // out-of-date mark, stay on the disk until the next store.
        EXPECT_EQ(lib.disk.bytes("A:NAMES"), c.file.bytes) << c.what << ": opening writes nothing";
    }
}

TEST(OpenNameFile, NewFileIsStoredAndNothingIsWritten) {
    LibraryFile lib;
    EXPECT_EQ(lib.open("B:NAMES", OPEN_NEW), OpenOutcome::created);
    EXPECT_EQ(lib.names.file_state, FILE_STORED);
    // An index without entries counts as being in alphabetical order. The postal code order is
    // marked as still to be made, as it is after loading a stored index, which is kept
    // alphabetically.
    EXPECT_FALSE(lib.names.alpha_unsorted);
    EXPECT_TRUE(lib.names.zip_unsorted);
    EXPECT_FALSE(lib.names.bad_mark_written);
    EXPECT_EQ(lib.names.entry_count, 0);
    EXPECT_TRUE(lib.disk.has("B:NAMES"));
    // The file exists but has no bytes. In this state an ordinary open refuses it as not a name
    // file, until something has been written.
    EXPECT_EQ(lib.disk.bytes("B:NAMES"), "");
}

TEST(OpenNameFile, LoadsAStoredIndexAndClearsWhatFollowsTheEndMarker) {
    LibraryFile lib;
    // The order {2, 1, 3} puts Adams, Baker and the deleted name at entries 1 to 3 and the end
    // marker at entry 4, so the next entry written by hand lies behind the marker.
    HandFile f = stored_file({{"Bo Baker", "BAKER", "97045 "}, {"Al Adams", "ADAMS", "02118 "}, {"|DEL|", "|DEL|", "|DEL| "}},
                             {2, 1, 3});
    f.entry(1, 5, 0x01, 0x00, "|DEL|", "|DEL| ");  // stale: slot 1 is Bo Baker's
    lib.disk.bytes("A:NAMES") = f.bytes;

    EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::loaded);

    EXPECT_EQ(lib.names.file_state, FILE_STORED);
    // A deleted entry in front of the end marker is counted, so this is 3 although there are two
    // names.
    ASSERT_EQ(lib.names.entry_count, 3);
    EXPECT_EQ(slot_and_key(lib.names, 1), "2 ADAMS");
    EXPECT_EQ(lib.names.at(1).zip_key, "02118 ");
    EXPECT_EQ(slot_and_key(lib.names, 2), "1 BAKER");
    EXPECT_EQ(slot_and_key(lib.names, 3), "3 |DEL|");
    // The stale entry must not stay in memory: its key marks it as deleted, so its slot would look
    // free while Bo Baker's record still lies there.
    EXPECT_EQ(lib.names.at(5).slot, 0);
    EXPECT_FALSE(lib.names.alpha_unsorted);
    EXPECT_TRUE(lib.names.zip_unsorted);

    // The deleted entry's slot is reused, then the file grows; the stale
    // entry after the marker never hands out slot 1 again.
    EXPECT_EQ(lib.add("Cy Cole", "COLE ", "000000"), WriteOutcome::written);
    EXPECT_EQ(lib.add("Di Dunn", "DUNN ", "000000"), WriteOutcome::written);
    EXPECT_EQ(slot_and_key(lib.names, 3), "3 COLE ");
    EXPECT_EQ(slot_and_key(lib.names, 4), "4 DUNN ");
    EXPECT_TRUE(slots_distinct(lib.names));
}

TEST(OpenNameFile, AFileThatIsNotANameFileIsRefusedAndLeftAsItIs) {
    // One file has no bytes at all, the other is longer than two records but carries no tag.
    for (const std::string& bytes : {std::string(), std::string(600, 'x')}) {
        LibraryFile lib;
        lib.disk.bytes("A:LETTER") = bytes;
        EXPECT_EQ(lib.open("A:LETTER"), OpenOutcome::not_a_name_file);
        EXPECT_EQ(lib.names.file_state, NO_FILE);
        // No handle is kept on a refused file, so a later write has nothing to reach it through.
        EXPECT_EQ(lib.names.file, nullptr);
        EXPECT_EQ(lib.disk.bytes("A:LETTER"), bytes);
    }
}

TEST(OpenNameFile, AnEmptyStoredIndexReadsOnlyRecordOne) {
    LibraryFile lib;
    // The end marker as entry 1 ends the index at once, and there are no name records to hold it
    // against.
    lib.disk.bytes("A:EMPTY") = HandFile{}.tag(1).entry(1, 1, 0, 0, "|||||", "      ").size(256).bytes;
    long before = lib.disk.operations;
    EXPECT_EQ(lib.open("A:EMPTY"), OpenOutcome::loaded);
    EXPECT_EQ(lib.names.file_state, FILE_STORED);
    EXPECT_EQ(lib.names.entry_count, 0);
    EXPECT_EQ(lib.disk.operations - before, 2);  // the open and record 1
}

// ---- rebuilding

TEST(RebuildIndex, AMarkedFileIsReindexedFromEveryRecordItHolds) {
    LibraryFile lib;
    HandFile f;
    // Record n holds slot n - 1 here, so Smith is slot 1, Jones 2, Adams 3, the deleted name 4 and
    // the name beyond the gap 6. The search for names must go on past the zeroed record 6, or that
    // last name would be lost.
    f.bad_mark()
        .name(2, padded("Sam Smith", 30), "SMITH", "12345 ")
        .name(3, padded("|DEL| Jones", 30), "JONES", "55555 ")  // a name, although it begins with the mark
        .name(4, padded("Al Adams", 30), "ADAMS", "02118 ")
        .name(5, padded("|DEL|", 30), "|DEL|", "|DEL| ")
        .name(7, padded("Beyond a gap", 30), "GAPPY", "000000");  // slot 5 zeroed: a free slot
    lib.disk.bytes("A:NAMES") = f.bytes;

    EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);

    // The new index exists in memory only, so the file counts as changed until it is stored.
    EXPECT_EQ(lib.names.file_state, FILE_CHANGED);
    EXPECT_EQ(lib.names.file_name, "A:NAMES");
    ASSERT_EQ(lib.names.entry_count, 4);
    EXPECT_EQ(slot_and_key(lib.names, 1), "3 ADAMS");
    EXPECT_EQ(slot_and_key(lib.names, 2), "6 GAPPY");
    EXPECT_EQ(slot_and_key(lib.names, 3), "2 JONES");
    EXPECT_EQ(lib.names.at(3).zip_key, "55555 ");
    EXPECT_EQ(slot_and_key(lib.names, 4), "1 SMITH");
    // The deleted name and the free slot follow the count.
    EXPECT_EQ(lib.names.at(5).alpha_key + lib.names.at(6).alpha_key, "|DEL||DEL|");
    // The two slots are compared as a set, since the order of the free entries among themselves
    // does not matter.
    EXPECT_EQ(std::set<int>({lib.names.at(5).slot, lib.names.at(6).slot}), (std::set<int>{4, 5}));
    EXPECT_EQ(lib.names.at(7).slot, 0);
    // The flag tells whether the mark was written since this open. It stays false here although
    // the bytes on the disk begin with the mark.
    EXPECT_FALSE(lib.names.bad_mark_written);
    EXPECT_FALSE(lib.names.alpha_unsorted);
    EXPECT_TRUE(lib.names.zip_unsorted);

    // New names take the two free slots, then the file grows; no name is
    // written over.
    for (const char* name : {"New One", "New Two", "New Three"})
        ASSERT_EQ(lib.add(name, "NEW  ", "000000"), WriteOutcome::written);
    // The first two new names take slots 4 and 5 at positions 5 and 6. The third finds none free
    // and gets slot 7, one past the highest slot in the file.
    EXPECT_EQ(lib.names.at(7).slot, 7);
    EXPECT_EQ(lib.sort_alpha(), SortOutcome::sorted);
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    const std::vector<std::string> all = {"Al Adams", "Beyond a gap", "|DEL| Jones", "New One", "New Two",
                                          "New Three", "Sam Smith"};
    // The names are compared as multisets, so a name that is lost and a name that turns up twice
    // both show, whatever the order of the records.
    EXPECT_EQ(test::names_on_disk(lib.disk.bytes("A:NAMES")), std::multiset<std::string>(all.begin(), all.end()));
    LibraryFile again;
    again.disk.files = lib.disk.files;
    EXPECT_EQ(again.open("A:NAMES"), OpenOutcome::loaded);
    EXPECT_EQ(again.names.file_state, FILE_STORED);
    const std::vector<std::string> listed = again.listed();
    EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), std::multiset<std::string>(all.begin(), all.end()));
}

// A stored index that cannot be trusted is rebuilt from the name records:
// two names, Bo Baker at slot 1 and Al Adams at slot 2.
TEST(RebuildIndex, ADamagedStoredIndexIsRebuilt) {
    for (test::DamagedFile& c : test::two_names_damaged()) {
        LibraryFile lib;
        lib.disk.bytes("A:NAMES") = c.file.bytes;
        EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt) << c.what;
        EXPECT_EQ(lib.names.file_state, FILE_CHANGED) << c.what;
        // Al Adams comes first although his slot is 2: the list follows the rebuilt alphabetical
        // index, not the order of the records.
        EXPECT_EQ(lib.listed(), (std::vector<std::string>{"Al Adams", "Bo Baker"})) << c.what;
        EXPECT_TRUE(slots_distinct(lib.names)) << c.what;
    }
}

TEST(RebuildIndex, AFileWithNoUsableNameRecordKeepsAnEmptyIndex) {
    LibraryFile lib;
    // Record 1 has its tag, but its entries are zeros. Without an end marker the index is
    // rejected, and the rebuild then finds no record to list.
    lib.disk.bytes("A:NAMES") = HandFile{}.tag(1).size(256).bytes;  // no end marker, no names
    EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);
    EXPECT_EQ(lib.names.file_state, FILE_CHANGED);
    EXPECT_EQ(lib.names.entry_count, 0);
    lib.add("First", "FIRST", "000000");
    // An empty index still takes new names, and the first of them gets slot 1.
    EXPECT_EQ(slot_and_key(lib.names, 1), "1 FIRST");
}

TEST(OpenNameFile, AnOddSizedFileReadsZerosPastItsEnd) {
    LibraryFile lib;
    HandFile f;
    f.bad_mark().name(2, padded("Al Adams", 30), "ADAMS", "02118 ").name(3, padded("Bo Baker", 30), "BAKER", "97045 ");
    // Bo Baker's record starts at byte 512 and the file ends at 552, so 40 bytes of it are left:
    // the 30 of the name and 10 more, but not the keys.
    f.size(2 * 256 + 40);  // Bo Baker's record cut after its name
    lib.disk.bytes("A:NAMES") = f.bytes;
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);
    ASSERT_EQ(lib.names.file_state, FILE_CHANGED);
    ASSERT_EQ(lib.names.entry_count, 2);
    // Bo Baker comes first because his key reads as zero bytes, which sort before any letter.
    EXPECT_EQ(lib.listed(), (std::vector<std::string>{"Bo Baker", "Al Adams"}));
    // The key is five zero bytes, not an empty string: a cut key keeps its full width.
    EXPECT_EQ(lib.names.at(1).alpha_key, std::string(5, '\0'));  // its keys were cut off
    EXPECT_EQ(lib.names.at(2).alpha_key, "ADAMS");
}

// A file cut short inside its last record opens through the rebuild; once
// stored it holds that record whole and opens from its stored index.
TEST(StoreIndex, AFileCutShortIsWholeAgainOnceStored) {
    LibraryFile lib;
    HandFile f;
    f.bad_mark().name(2, padded("Al Adams", 30), "ADAMS", "02118 ").name(3, padded("Bo Baker", 30), "BAKER", "97045 ");
    // The file ends at byte 752, 16 bytes short of the end of record 3. The name and the
    // alphabetical key are whole, so the order is the usual one this time.
    f.size(2 * 256 + 240);  // Bo Baker's record cut short in its zip key
    lib.disk.bytes("A:NAMES") = f.bytes;
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);
    ASSERT_EQ(lib.names.file_state, FILE_CHANGED);
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    ASSERT_EQ(lib.names.file_state, FILE_STORED);

    const std::string& stored = lib.disk.bytes("A:NAMES");
    // Storing brings the file up to three full records, 768 bytes.
    ASSERT_EQ(stored.size(), 3 * test::REC);
    // What was left of the record must come through unchanged; just the missing tail is filled in.
    EXPECT_EQ(stored.substr(rec(3), 240), f.bytes.substr(rec(3), 240));
    EXPECT_EQ(stored.substr(rec(3) + 240), std::string(16, '\0'));  // as it read
    LibraryFile again;
    again.disk.files = lib.disk.files;
    // The open loads without a rebuild, so the stored entry and the completed record hold the same
    // cut postal code key.
    EXPECT_EQ(again.open("A:NAMES"), OpenOutcome::loaded);
    EXPECT_EQ(again.names.file_state, FILE_STORED);
    EXPECT_EQ(again.listed(), (std::vector<std::string>{"Al Adams", "Bo Baker"}));
}

// ---- storing

TEST(StoreIndex, WritesTheLayoutByteForByte) {
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    lib.add("John Smith", "SMITH", "12345 ");
    lib.add("Ann Jones", "JONES", "000000");
    // New names leave the index unsorted. Without this step Smith, who was added first, would not
    // stand behind Jones as the bytes below expect.
    lib.sort_alpha();
    ASSERT_EQ(lib.store(), StoreOutcome::stored);

    HandFile f;
    f.tag(1).size(256);
    // The slot is two bytes, low byte first. Jones was added second and keeps slot 2, although the
    // entry now comes first: sorting moves entries, not name records.
    f.entry(1, 1, 0x02, 0x00, "JONES", "000000").entry(1, 2, 0x01, 0x00, "SMITH", "12345 ");
    f.entry(1, 3, 0x00, 0x00, "|||||", "      ");
    // Unused entries hold slot 0 and blank keys, not zeros. Nineteen entries of 13 bytes fill the
    // first 247 bytes of the record, right up to the tag.
    for (int i = 4; i <= 19; ++i) f.entry(1, i, 0, 0, "     ", "      ");
    f.name(2, "John Smith                    ", "SMITH", "12345 ");
    f.name(3, "Ann Jones                     ", "JONES", "000000");
    // The whole file is compared, so a stray byte behind the tag or an extra record would show as
    // well.
    EXPECT_EQ(lib.disk.bytes("A:NAMES"), f.bytes);
    EXPECT_EQ(lib.names.file_state, FILE_STORED);
    EXPECT_FALSE(lib.names.bad_mark_written);
}

TEST(StoreIndex, WritesAsManyIndexRecordsAsTheEntriesAndTheMarkerNeed) {
    // The marker's record and entry both count from 1.
    struct Case {
        int names;
        std::size_t file_bytes;
        int marker_record, marker_entry;
    };
    // 18 names: slots 1-18 in records 2-19, the marker is entry 19 of
    // record 1. 19 names: slot 19 is record 20, the marker needs record 21.
    for (Case c : {Case{0, 256, 1, 1}, Case{18, 19 * 256, 1, 19}, Case{19, 21 * 256, 21, 1}}) {
        LibraryFile lib;
        ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
        // Adding 100 keeps the number at three digits, so the keys run from "N100 " upwards, all
        // five characters wide and already in order.
        for (int i = 0; i < c.names; ++i) lib.add("N" + std::to_string(i), "N" + std::to_string(100 + i) + " ", "000000");
        lib.sort_alpha();
        ASSERT_EQ(lib.store(), StoreOutcome::stored);
        const std::string& bytes = lib.disk.bytes("A:NAMES");
        EXPECT_EQ(bytes.size(), c.file_bytes) << c.names;
        // An entry takes 13 bytes: 2 for the slot, 5 for the alphabetical key and 6 for the postal
        // code key. Entry 19 starts at 13 * 18 = 234 and ends at 247, where the tag begins. The
        // key is read 2 bytes in, past the slot.
        std::size_t at = rec(c.marker_record) + 13 * static_cast<std::size_t>(c.marker_entry - 1);
        EXPECT_EQ(bytes.substr(at + 2, 5), "|||||") << c.names;
        // An index record that holds nothing but the marker, as record 21 does after 19 names,
        // needs the tag too.
        EXPECT_EQ(bytes.substr(rec(c.marker_record) + 247, 7), "NAME1.1") << c.names;
    }
}

TEST(StoreIndex, SelectedSlotsAreStoredPositiveAndComeBackUnselected) {
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    EXPECT_EQ(lib.add("Al Adams", "ADAMS", "000000", NewName::marked), WriteOutcome::written);
    // The sign of the slot carries the selection; its size is still the slot number.
    EXPECT_EQ(lib.names.at(1).slot, -1);
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    // The length must be given, because the second byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(lib.disk.bytes("A:NAMES").substr(0, 2), std::string("\x01\x00", 2));

    LibraryFile again;
    again.disk.files = lib.disk.files;
    EXPECT_EQ(again.open("A:NAMES"), OpenOutcome::loaded);
    EXPECT_EQ(again.names.at(1).slot, 1);
}

// The deleted names are at slots 2 and 4. The rebuild puts them behind the count, and the store
// must still write their entries, or the reopened index could not give those slots out again.
TEST(StoreIndex, DeletedEntriesAfterTheCountKeepTheirSlotsAcrossStoreAndReload) {
    LibraryFile lib;
    HandFile f;
    f.bad_mark()
        .name(2, padded("Al Adams", 30), "ADAMS", "000000")
        .name(3, padded("|DEL|", 30), "|DEL|", "|DEL| ")
        .name(4, padded("Bo Baker", 30), "BAKER", "000000")
        .name(5, padded("|DEL|", 30), "|DEL|", "|DEL| ");
    lib.disk.bytes("A:NAMES") = f.bytes;
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);
    ASSERT_EQ(lib.names.entry_count, 2);  // the two deleted entries follow the count
    ASSERT_EQ(lib.store(), StoreOutcome::stored);

    LibraryFile again;
    again.disk.files = lib.disk.files;
    LibraryFile& t = again;
    ASSERT_EQ(t.open("A:NAMES"), OpenOutcome::loaded);
    ASSERT_EQ(t.names.file_state, FILE_STORED);
    // The load counts every entry in front of the end marker, so the two deleted ones now lie
    // within the count: 4 where the rebuild had 2.
    EXPECT_EQ(t.names.entry_count, 4);
    t.add("Cy Cole", "COLE ", "000000");
    t.add("Di Dunn", "DUNN ", "000000");
    t.add("Ed Eng", "ENG  ", "000000");
    // The first two new names take over the deleted entries where they stand, at positions 3 and 4
    // with slots 2 and 4. The third extends the index and the file with slot 5.
    EXPECT_EQ(t.names.at(3).slot, 2);
    EXPECT_EQ(t.names.at(4).slot, 4);
    EXPECT_EQ(t.names.at(5).slot, 5);
    EXPECT_TRUE(slots_distinct(t.names));
}

// ---- reading and writing through the index

TEST(WriteCurrentRecord, NewNamesTakeTheNextSlotAndSlot20IsRecord22) {
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(lib.add("Name " + std::to_string(i), "K" + std::to_string(1000 + i), "000000"), WriteOutcome::written);
    EXPECT_EQ(lib.names.entry_count, 20);
    // After an add, pos stands on the new name.
    EXPECT_EQ(lib.pos, 20);
    EXPECT_EQ(lib.names.at(20).slot, 20);
    const std::string& bytes = lib.disk.bytes("A:NAMES");
    // Slots 1 to 19 are records 2 to 20 and record 21 is kept for the second index record, so slot
    // 20 lands in record 22.
    ASSERT_EQ(bytes.size(), 22 * 256u);
    EXPECT_EQ(bytes.substr(rec(22), 7), "Name 20");
    // Writing record 22 leaves a gap of zeros where the second index record will go.
    EXPECT_EQ(bytes.substr(rec(21), 256), std::string(256, '\0'));  // until the next store
    EXPECT_EQ(lib.names.file_state, FILE_CHANGED);
    // The keys were added in ascending order, yet the flag is set: a new name sets it whatever its
    // key.
    EXPECT_TRUE(lib.names.alpha_unsorted);
    EXPECT_TRUE(lib.names.zip_unsorted);
}

TEST(WriteCurrentRecord, TheOutOfDateMarkIsWrittenOncePerPeriodOfKeyChanges) {
    LibraryFile lib;
    lib.disk.bytes("A:NAMES") = stored_file({{"Al Adams", "ADAMS", "02118 "}}, {1}).bytes;
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::loaded);
    // This is a copy, not a reference, since it is compared with the disk after the record has
    // been saved again.
    const std::string stored = lib.disk.bytes("A:NAMES").substr(0, 256);

    // Saves the name at position 1 with this phone and key and returns the number of disk
    // operations the write took. The count is taken after the read, so the read is not part of it.
    auto save_with = [&](const std::string& phone, const std::string& alpha) {
        NameRecord r = lib.read(1);
        r[F_PHONE] = phone;
        r[F_ALPHA_KEY] = alpha;
        long before = lib.disk.operations;
        EXPECT_EQ(lib.write(1, r), WriteOutcome::written) << phone;
        return lib.disk.operations - before;
    };

    EXPECT_EQ(save_with("555-0100", "ADAMS"), 1);  // the name record only
    EXPECT_EQ(lib.names.file_state, FILE_CHANGED);
    EXPECT_FALSE(lib.names.bad_mark_written);
    EXPECT_FALSE(lib.names.alpha_unsorted);
    // With the keys unchanged the stored index is still right, so record 1 is not touched,
    // although the file state already says changed.
    EXPECT_EQ(lib.disk.bytes("A:NAMES").substr(0, 256), stored);

    // The mark must be on the disk before the record with the new key. If the work stops between
    // the two, the next open finds the mark and rebuilds; the other way round, a stored index with
    // the old key would pass for current.
    EXPECT_EQ(save_with("555-0101", "ADAMZ"), 3);  // mark, sync, name record
    EXPECT_EQ(lib.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
    EXPECT_TRUE(lib.names.bad_mark_written);
    EXPECT_TRUE(lib.names.alpha_unsorted);
    EXPECT_EQ(lib.names.at(1).alpha_key, "ADAMZ");

    EXPECT_EQ(save_with("555-0102", "ADAMY"), 1);  // no second mark before the next store
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    // The store wrote the index over the mark. The first entry's key begins at byte 2, behind its
    // slot.
    EXPECT_EQ(lib.disk.bytes("A:NAMES").substr(2, 5), "ADAMY");
    // Since the stored index is current again, the next key change has to mark it anew.
    EXPECT_EQ(save_with("555-0103", "ADAMX"), 3);  // a new period
}

TEST(ReadName, ReadsTheSlotOfTheEntryAtPos) {
    LibraryFile lib;
    // The order {2, 1} makes position and slot differ: position 2 is Bo Baker at slot 1, so mixing
    // up the two would read the wrong record.
    lib.disk.bytes("A:NAMES") = stored_file({{"Bo Baker", "BAKER", "97045 "}, {"Al Adams", "ADAMS", "02118 "}}, {2, 1}).bytes;
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::loaded);
    // A selected entry has a negative slot, and the read must use its size without the sign.
    lib.names.at(2).slot = -1;  // selected
    NameRecord r;
    ASSERT_TRUE(read_name(lib.names, 2, r));
    EXPECT_EQ(r[F_NAME], padded("Bo Baker", 30));
    EXPECT_EQ(r[F_ZIP_KEY], "97045 ");
    // A position without a slot reads nothing and leaves the record as it is.
    EXPECT_FALSE(read_name(lib.names, 3, r));
    EXPECT_EQ(r[F_NAME], padded("Bo Baker", 30));
}

TEST(ClearIndex, DropsTheFileButKeepsTheDrive) {
    LibraryFile lib;
    lib.disk.bytes("B:NAMES") = stored_file({{"Al Adams", "ADAMS", "02118 "}}, {1}).bytes;
    ASSERT_EQ(lib.open("B:NAMES"), OpenOutcome::loaded);
    clear_index(lib.names);
    EXPECT_EQ(lib.names.file_name, "B:");
    EXPECT_EQ(lib.names.entry_count, 0);
    EXPECT_EQ(lib.names.file_state, NO_FILE);
    EXPECT_EQ(lib.names.file, nullptr);
    // Every position is checked, not just those within the old count, since entries behind the
    // count can hold slots as well.
    for (int p = 1; p <= INDEX_POSITIONS; ++p) {
        ASSERT_EQ(lib.names.at(p).slot, 0);
        ASSERT_EQ(lib.names.at(p).alpha_key, "");
        ASSERT_EQ(lib.names.at(p).zip_key, "");
    }
}

TEST(WriteCurrentRecord, ANewNameWithABlankKeyHoldsItAsStored) {
    // "Ann *" has the all-blank key; the index in memory must hold the same
    // five blanks a reload gives, or it sorts differently before and after.
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    lib.add("Ann *", "     ", "000000");
    EXPECT_EQ(lib.names.at(1).alpha_key, "     ");
    EXPECT_EQ(lib.names.at(1).zip_key, "000000");
}

TEST(ClearIndex, ANameTypedWithoutADriveLeavesNoDrive) {
    LibraryFile lib;
    // No file is open here; the name alone decides whether a drive is kept.
    lib.names.file_name = "ZZ9";
    clear_index(lib.names);
    EXPECT_EQ(lib.names.file_name, "");
}

TEST(WriteCurrentRecord, ANewNameInAFullIndexIsRefusedBeforeAnythingIsWritten) {
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    // The index is filled in memory, without saving a single name. The disk stays empty, so any
    // write by the refused add would show.
    for (int p = 1; p <= MAX_NAMES; ++p) {
        lib.names.at(p).slot = static_cast<std::int16_t>(p);
        lib.names.at(p).alpha_key = "NAMES";
    }
    lib.names.entry_count = MAX_NAMES;
    EXPECT_EQ(lib.add("One too many", "MANY ", "000000"), WriteOutcome::full);
    EXPECT_EQ(lib.names.entry_count, MAX_NAMES);
    // Not even the out-of-date mark is written, so the check for room comes before the first
    // write.
    EXPECT_EQ(lib.disk.bytes("A:NAMES"), "");
}

// ---- no saved name is lost

using Names = std::multiset<std::string>;

// Adds two names to the file open in lib, stores it and opens it again:
// every name of before and the two new ones are on disk and listed.
void expect_new_names_keep(LibraryFile& lib, Names before, const std::string& what) {
    EXPECT_EQ(lib.add_typed("Una New"), WriteOutcome::written) << what;
    EXPECT_EQ(lib.add_typed("Vic New"), WriteOutcome::written) << what;
    // Checked before the store: two entries with the same slot would mean that one name was
    // written over another.
    EXPECT_TRUE(slots_distinct(lib.names)) << what;
    // The store does not have to sort, and an index out of order would reopen as resorted instead
    // of loaded.
    lib.sort_alpha();
    ASSERT_EQ(lib.store(), StoreOutcome::stored) << what;
    // The set was passed by value, so the caller's own set does not change.
    before.insert({"Una New", "Vic New"});
    EXPECT_EQ(test::names_on_disk(lib.disk.bytes("A:NAMES")), before) << what;
    LibraryFile again;
    again.disk.files = lib.disk.files;
    EXPECT_EQ(again.open("A:NAMES"), OpenOutcome::loaded) << what;
    EXPECT_EQ(again.listed_set(), before) << what;
}

TEST(ReservedKeys, NamesWhoseKeyWouldBeAMarkKeepThroughStoreReloadAndNewNames) {
    LibraryFile lib;
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    // With 17 names before them one of the two ends index record 0: with
    // the end marker's key it would end the stored index there.
    Names all;
    // These are 18 names, Person Aaa to Person Raa, so Joe and Ann get positions 19 and 20.
    // Deleting Person Aaa later leaves 17 in front of them.
    for (char c = 'A'; c < 'A' + 18; ++c) {
        lib.add_typed(std::string("Person ") + c + "aa");
        all.insert(std::string("Person ") + c + "aa");
    }
    lib.add_typed("Joe |DEL|");
    lib.add_typed("Ann |||||");
    all.insert({"Joe |DEL|", "Ann |||||"});
    // Taken as they stand, the two last names would give the keys of a deleted entry and of the
    // end marker. Both are held as a bar and four blanks instead, which is neither.
    EXPECT_EQ(lib.names.at(19).alpha_key, "|    ");
    EXPECT_EQ(lib.names.at(20).alpha_key, "|    ");
    lib.delete_at(1);  // Person Aaa
    all.erase("Person Aaa");
    lib.sort_alpha();
    // The entry of Person Aaa keeps slot 1 while it moves from position 1 to position 20.
    EXPECT_EQ(slot_and_key(lib.names, 20), "1 |DEL|") << "the deleted name sorts behind them";
    kva::namefile::count_names(lib.names);
    // The count of names is 17 persons plus Joe and Ann. The deleted entry is left out, while
    // entry_count still includes it and stays at 20.
    EXPECT_EQ(lib.names.name_count, 19);
    ASSERT_EQ(lib.store(), StoreOutcome::stored);

    LibraryFile again;
    again.disk.files = lib.disk.files;
    EXPECT_EQ(again.open("A:NAMES"), OpenOutcome::loaded);
    EXPECT_EQ(again.names.file_state, FILE_STORED);
    EXPECT_EQ(again.names.entry_count, 20);
    EXPECT_EQ(again.listed_set(), all);
    again.add_typed("Una New");
    EXPECT_EQ(slot_and_key(again.names, 20), "1 NEW  ") << "the deleted name's slot is used again";
    again.add_typed("Vic New");
    EXPECT_EQ(slot_and_key(again.names, 21), "21 NEW  ");
    again.sort_alpha();
    ASSERT_EQ(again.store(), StoreOutcome::stored);
    all.insert({"Una New", "Vic New"});
    EXPECT_EQ(test::names_on_disk(again.disk.bytes("A:NAMES")), all);
}

TEST(ReservedKeys, FilesOfOldWithNamesUnderTheMarksOpenWithThoseNames) {
    // The last of the three is a real deletion: the whole name field is the mark, where Joe merely
    // has it as his last name.
    const std::string joe = padded("Joe |DEL|", 30), ann = padded("Ann |||||", 30), gone = padded("|DEL|", 30);
    struct Case {
        const char* what;
        HandFile file;
        FileState state;
    };
    // 18 names, then "Ann |||||" as the last entry of index record 0: the
    // end marker it holds hides the real one in index record 1.
    HandFile early_end;
    early_end.tag(1).size(256);
    for (int slot = 1; slot <= 18; ++slot) {
        std::string key = "K" + std::to_string(1000 + slot);
        early_end.name(slot + 1, padded("Name " + std::to_string(slot), 30), key, "000000");
        early_end.entry(1, slot, static_cast<std::uint8_t>(slot), 0, key, "000000");
    }
    // Ann's entry differs from a real end marker by its slot, 19 instead of 0, and by its postal
    // code key.
    early_end.name(20, ann, "|||||", "000000").entry(1, 19, 19, 0, "|||||", "000000");
    early_end.tag(21).entry(21, 1, 0, 0, "|||||", "      ");
    std::vector<Case> cases = {
        {"stored, the names before the end marker",
         stored_file({{"Al Adams", "ADAMS", "02118 "}, {"Joe |DEL|", "|DEL|", "000000"}, {"|DEL|", "|DEL|", "|DEL| "},
                      {"Ann |||||", "|||||", "000000"}},
                     {1, 2, 3, 4}),
         FILE_STORED},
        {"stored, the end marker early", early_end, FILE_CHANGED},
        {"marked out of date",
         HandFile{}.bad_mark().name(2, joe, "|DEL|", "000000").name(3, gone, "|DEL|", "|DEL| ").name(4, ann, "|||||",
                                                                                                    "000000"),
         FILE_CHANGED},
    };
    for (Case& c : cases) {
        LibraryFile lib;
        lib.disk.bytes("A:NAMES") = c.file.bytes;
        // Taken from the bytes before the open, so it does not depend on the index code under
        // test.
        const Names before = test::names_on_disk(c.file.bytes);
        // Makes sure the expected set really holds Ann. If she were missing there and in the
        // listing too, the comparison below would still pass.
        ASSERT_EQ(before.count("Ann |||||"), 1u) << c.what;
        lib.open("A:NAMES");
        EXPECT_EQ(lib.names.file_state, c.state) << c.what;
        EXPECT_EQ(lib.listed_set(), before) << c.what;
        for (int p = 1; p <= lib.names.entry_count; ++p) {
            // Such a key must not remain inside the count, or the next store could write an entry
            // that reads as an early end.
            EXPECT_NE(lib.names.at(p).alpha_key, END_MARK) << c.what;
            // What counts as deleted must have a deleted record behind it. If Joe, whose old key
            // is the deletion mark, were taken for one, a new name would get his slot and
            // overwrite him.
            if (is_deleted(lib.names.at(p))) {
                EXPECT_EQ(lib.read(p)[F_NAME], gone) << c.what << ": position " << p;
            }
        }
        EXPECT_FALSE(lib.names.alpha_unsorted) << c.what;
        expect_new_names_keep(lib, before, c.what);
    }
}

// A key may begin with a byte above "|", as Ünal's does; the deleted entry
// still goes behind it, so the counter counts names only and the freed slot
// is used again. An index stored in byte order, with such a name behind the
// deleted entries, is put in that order when it is opened.
TEST(DeletedEntries, GoBehindANameWhoseKeyBeginsAboveTheBar) {
    // The hex escape ends after 9A, because n is not a hex digit. The name is that one byte
    // followed by "nal".
    const std::string unal = "Ali \x9Anal";
    auto expect_freed_slot_used = [&](LibraryFile& lib, const char* what) {
        // The bar is 7C and this key begins with 9A, so plain byte order would put the deleted
        // entry second. It has to come last.
        EXPECT_EQ(slot_and_key(lib.names, 2), "2 \x9ANAL ") << what;
        EXPECT_EQ(slot_and_key(lib.names, 3), "3 |DEL|") << what;
        kva::namefile::count_names(lib.names);
        EXPECT_EQ(lib.names.name_count, 2) << what;
        lib.add_typed("Di Dunn");
        EXPECT_EQ(slot_and_key(lib.names, 3), "3 DUNN ") << what;
        lib.sort_alpha();
        ASSERT_EQ(lib.store(), StoreOutcome::stored);
        const std::string bytes = lib.disk.bytes("A:NAMES");
        // Four records: the index and slots 1 to 3. A new slot for Di Dunn would have made it
        // five.
        EXPECT_EQ(bytes.size(), 4 * 256u) << what << ": the file did not grow";
        EXPECT_EQ(bytes.substr(rec(4), 7), "Di Dunn") << what;
        EXPECT_EQ(test::names_on_disk(bytes), (Names{unal, "Jo Smith", "Di Dunn"})) << what;
    };
    {
        LibraryFile lib;
        ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
        lib.add_typed("Jo Smith");
        lib.add_typed(unal);
        lib.add_typed("Cy Cole");
        // Cy Cole is at position 3 because nothing has been sorted yet, so slot 3 is the one set
        // free.
        lib.delete_at(3);
        lib.sort_alpha();
        expect_freed_slot_used(lib, "typed, deleted and sorted");
    }
    {
        LibraryFile lib;
        lib.disk.bytes("A:NAMES") =
            stored_file({{"Jo Smith", "SMITH", "000000"}, {unal, "\x9ANAL ", "000000"}, {"|DEL|", "|DEL|", "|DEL| "}},
                        {1, 3, 2})
                .bytes;
        EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::resorted);
        // Putting the entries in order needs no rebuild, so the file still counts as stored.
        EXPECT_EQ(lib.names.file_state, FILE_STORED);
        EXPECT_FALSE(lib.names.alpha_unsorted);
        expect_freed_slot_used(lib, "stored in byte order");
    }
}

// A stored index that passes its own checks but does not agree with the
// name records is rebuilt: it may neither hide a name nor list one that is
// not there.
TEST(NamesOnDisk, AZeroedRecordOrAMovedEndMarkHidesNoNameAndShowsNone) {
    // Five names stored in slot order; the index is then damaged.
    auto five = [] {
        // Slot order is alphabetical order here, so before the damage the index is sound. Bo
        // Baker, at slot 2, is record 3.
        return stored_file({{"Al Adams", "ADAMS", "000000"}, {"Bo Baker", "BAKER", "000000"}, {"Cy Cole", "COLE ", "000000"},
                            {"Di Dunn", "DUNN ", "000000"}, {"Ed Eng", "ENG  ", "000000"}},
                           {1, 2, 3, 4, 5});
    };
    struct Case {
        const char* what;
        HandFile file;
        Names kept;
    };
    // Entry 3 becomes the end marker and the real one at entry 6 is blanked. The index then looks
    // complete with two names and hides Cole, Dunn and Eng, whose records are still there.
    auto moved = [&] { return five().entry(1, 3, 0, 0, "|||||", "      ").entry(1, 6, 0, 0, "     ", "      "); };
    // In the last three cases record 3 no longer holds a name, so Bo Baker is missing from the
    // names to keep. Zeroing 20 bytes clears part of his name field and leaves the keys behind it,
    // so matching keys alone do not make a record a name.
    std::vector<Case> cases = {
        {"end marker moved forward", moved(), {"Al Adams", "Bo Baker", "Cy Cole", "Di Dunn", "Ed Eng"}},
        {"end marker moved forward, the file out of date", moved().bad_mark(),
         {"Al Adams", "Bo Baker", "Cy Cole", "Di Dunn", "Ed Eng"}},
        {"a zeroed record in an out-of-date file", five().bad_mark().put(rec(3), std::string(256, '\0')),
         {"Al Adams", "Cy Cole", "Di Dunn", "Ed Eng"}},
        {"a record listed as a name, zeroed at its start", five().put(rec(3), std::string(20, '\0')),
         {"Al Adams", "Cy Cole", "Di Dunn", "Ed Eng"}},
        {"a record listed as a name, holding a deletion", five().name(3, padded("|DEL|", 30), "|DEL|", "|DEL| "),
         {"Al Adams", "Cy Cole", "Di Dunn", "Ed Eng"}},
    };
    for (Case& c : cases) {
        LibraryFile lib;
        lib.disk.bytes("A:NAMES") = c.file.bytes;
        EXPECT_EQ(lib.open("A:NAMES"), OpenOutcome::rebuilt);
        EXPECT_EQ(lib.names.file_state, FILE_CHANGED) << c.what;
        EXPECT_EQ(lib.listed_set(), c.kept) << c.what;
        // Bo Baker's slot may be given out again in the last three cases, while the slots of the
        // kept names may not. Adding two names, storing and reopening shows both.
        expect_new_names_keep(lib, c.kept, c.what);
    }
}

}  // namespace
}  // namespace kva::namefile
