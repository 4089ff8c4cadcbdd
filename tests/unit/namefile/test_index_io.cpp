#include <set>

#include <gtest/gtest.h>

#include "namefile/sort_keys.h"
#include "editing/name_file.h"
#include "namefile/sorting.h"
#include "namefile/index_io.h"
#include "support/fake_platform.h"
#include "unit/namefile/hand_bytes.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

using test::add_name;
using test::delete_at;
using test::HandFile;
using test::names_listed;
using test::open_file;
using test::rec;
using test::slots_distinct;
using test::TestRig;

const std::string BLANK_ENTRY_KEYS = std::string(11, ' ');

std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// A stored file: names (NAME, alpha key, zip key) at slots 1, 2, ...; the
// index lists the slots in the order given.
HandFile stored_file(const std::vector<std::array<std::string, 3>>& names, const std::vector<int>& order) {
    HandFile f;
    f.tag(1).size(256);
    for (std::size_t i = 0; i < names.size(); ++i) {
        int slot = static_cast<int>(i) + 1;
        f.name(slot + 1, padded(names[i][0], 30), names[i][1], names[i][2]);
    }
    int i = 1;
    for (int slot : order) {
        const auto& n = names[static_cast<std::size_t>(slot - 1)];
        f.entry(1, i++, static_cast<std::uint8_t>(slot), 0, n[1], n[2]);
    }
    f.entry(1, i, 0, 0, "|||||", "      ");
    return f;
}

std::string slot_and_key(const NameIndex& n, int pos) {
    return std::to_string(n.at(pos).slot) + " " + n.at(pos).alpha_key;
}

// ---- opening

// The open says what it did; the one verdict of the stored index (held
// against the name records) decides between loading, sorting and
// rebuilding.
TEST(OpenNameFile, TellsWhatTheOpenDid) {
    auto two = [] { return stored_file({{"Al Adams", "ADAMS", "02118 "}, {"Bo Baker", "BAKER", "97045 "}}, {1, 2}); };
    struct Case {
        const char* what;
        HandFile file;
        OpenOutcome outcome;
        FileState state;
    };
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
        TestRig rig;
        rig.disk.bytes("A:NAMES") = c.file.bytes;
        NameIndex& n = rig.session.names;
        n.file_name = "A:NAMES";
        EXPECT_EQ(open_name_file(rig.session.io.disk, n, OPEN_EXISTING), c.outcome) << c.what;
        EXPECT_EQ(n.file_state, c.state) << c.what;
        if (c.state == NO_FILE) continue;
        ASSERT_EQ(n.entry_count, 2) << c.what;
        EXPECT_EQ(n.at(1).alpha_key + n.at(1).zip_key, "ADAMS02118 ") << c.what << ": the record's keys";
        EXPECT_EQ(n.at(2).alpha_key + n.at(2).zip_key, "BAKER97045 ") << c.what << ": the record's keys";
        EXPECT_EQ(rig.disk.bytes("A:NAMES"), c.file.bytes) << c.what << ": opening writes nothing";
    }
}

TEST(OpenNameFile, NewFileIsStoredAndNothingIsWritten) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "B:NAMES", OPEN_NEW);
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);
    EXPECT_FALSE(s.names.bad_mark_written);
    EXPECT_EQ(s.names.entry_count, 0);
    EXPECT_TRUE(rig.disk.has("B:NAMES"));
    EXPECT_EQ(rig.disk.bytes("B:NAMES"), "");
}

TEST(OpenNameFile, LoadsAStoredIndexAndClearsWhatFollowsTheEndMarker) {
    TestRig rig;
    Session& s = rig.session;
    HandFile f = stored_file({{"Bo Baker", "BAKER", "97045 "}, {"Al Adams", "ADAMS", "02118 "}, {"|DEL|", "|DEL|", "|DEL| "}},
                             {2, 1, 3});
    f.entry(1, 5, 0x01, 0x00, "|DEL|", "|DEL| ");  // stale: slot 1 is Bo Baker's
    rig.disk.bytes("A:NAMES") = f.bytes;
    s.editor.current_pos = 7;

    open_file(s, "A:NAMES");

    EXPECT_EQ(s.names.file_state, FILE_STORED);
    ASSERT_EQ(s.names.entry_count, 3);
    EXPECT_EQ(slot_and_key(s.names, 1), "2 ADAMS");
    EXPECT_EQ(s.names.at(1).zip_key, "02118 ");
    EXPECT_EQ(slot_and_key(s.names, 2), "1 BAKER");
    EXPECT_EQ(slot_and_key(s.names, 3), "3 |DEL|");
    EXPECT_EQ(s.names.at(5).slot, 0);
    EXPECT_EQ(s.editor.current_pos, 1);
    EXPECT_EQ(s.editor.shown_pos, 1);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);

    // The deleted entry's slot is reused, then the file grows; the stale
    // entry after the marker never hands out slot 1 again.
    add_name(s, "Cy Cole", "COLE ", "000000");
    add_name(s, "Di Dunn", "DUNN ", "000000");
    EXPECT_EQ(slot_and_key(s.names, 3), "3 COLE ");
    EXPECT_EQ(slot_and_key(s.names, 4), "4 DUNN ");
    EXPECT_TRUE(slots_distinct(s));
}

TEST(OpenNameFile, AFileThatIsNotANameFileIsRefusedWithMessage70) {
    for (const std::string& bytes : {std::string(), std::string(600, 'x')}) {
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:LETTER") = bytes;
        open_file(s, "A:LETTER");
        EXPECT_EQ(s.names.file_state, NO_FILE);
        EXPECT_EQ(s.areas.message_showing, 70);
        EXPECT_EQ(s.names.file, nullptr);
        EXPECT_EQ(rig.disk.bytes("A:LETTER"), bytes);
    }
}

TEST(OpenNameFile, AnEmptyStoredIndexReadsOnlyRecordOne) {
    TestRig rig;
    Session& s = rig.session;
    rig.disk.bytes("A:EMPTY") = HandFile{}.tag(1).entry(1, 1, 0, 0, "|||||", "      ").size(256).bytes;
    long before = rig.disk.operations;
    open_file(s, "A:EMPTY");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(s.names.entry_count, 0);
    EXPECT_EQ(rig.disk.operations - before, 2);  // the open and record 1
}

// ---- rebuilding

TEST(RebuildIndex, AMarkedFileIsReindexedFromEveryRecordItHolds) {
    TestRig rig;
    Session& s = rig.session;
    HandFile f;
    f.bad_mark()
        .name(2, padded("Sam Smith", 30), "SMITH", "12345 ")
        .name(3, padded("|DEL| Jones", 30), "JONES", "55555 ")  // a name, although it begins with the mark
        .name(4, padded("Al Adams", 30), "ADAMS", "02118 ")
        .name(5, padded("|DEL|", 30), "|DEL|", "|DEL| ")
        .name(7, padded("Beyond a gap", 30), "GAPPY", "000000");  // slot 5 zeroed: a free slot
    rig.disk.bytes("A:NAMES") = f.bytes;

    open_file(s, "A:NAMES");

    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(s.names.file_name, "A:NAMES");
    ASSERT_EQ(s.names.entry_count, 4);
    EXPECT_EQ(slot_and_key(s.names, 1), "3 ADAMS");
    EXPECT_EQ(slot_and_key(s.names, 2), "6 GAPPY");
    EXPECT_EQ(slot_and_key(s.names, 3), "2 JONES");
    EXPECT_EQ(s.names.at(3).zip_key, "55555 ");
    EXPECT_EQ(slot_and_key(s.names, 4), "1 SMITH");
    // The deleted name and the free slot follow the count.
    EXPECT_EQ(s.names.at(5).alpha_key + s.names.at(6).alpha_key, "|DEL||DEL|");
    EXPECT_EQ(std::set<int>({s.names.at(5).slot, s.names.at(6).slot}), (std::set<int>{4, 5}));
    EXPECT_EQ(s.names.at(7).slot, 0);
    EXPECT_FALSE(s.names.bad_mark_written);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);
    EXPECT_EQ(s.editor.current_pos, 1);
    ASSERT_FALSE(rig.sound.tones.empty());  // the error beep
    EXPECT_EQ(rig.sound.tones.front().first, 350);

    // New names take the two free slots, then the file grows; no name is
    // written over.
    for (const char* name : {"New One", "New Two", "New Three"}) add_name(s, name, "NEW  ", "000000");
    EXPECT_EQ(s.names.at(7).slot, 7);
    editing::sort_alpha(s);
    kva::editing::store_index(s);
    const std::vector<std::string> all = {"Al Adams", "Beyond a gap", "|DEL| Jones", "New One", "New Two",
                                          "New Three", "Sam Smith"};
    EXPECT_EQ(test::names_on_disk(rig.disk.bytes("A:NAMES")), std::multiset<std::string>(all.begin(), all.end()));
    TestRig again;
    again.disk.files = rig.disk.files;
    open_file(again.session, "A:NAMES");
    EXPECT_EQ(again.session.names.file_state, FILE_STORED);
    const std::vector<std::string> listed = names_listed(again.session);
    EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), std::multiset<std::string>(all.begin(), all.end()));
}

// A stored index that cannot be trusted is rebuilt from the name records:
// two names, Bo Baker at slot 1 and Al Adams at slot 2.
TEST(RebuildIndex, ADamagedStoredIndexIsRebuilt) {
    auto two_names = [] {
        HandFile f;
        f.tag(1).size(256);
        f.name(2, padded("Bo Baker", 30), "BAKER", "97045 ").name(3, padded("Al Adams", 30), "ADAMS", "02118 ");
        return f;
    };
    auto with_entries = [&](std::vector<std::pair<std::uint8_t, std::uint8_t>> slots) {
        HandFile f = two_names();
        int i = 1;
        for (auto [lo, hi] : slots) f.entry(1, i++, lo, hi, "ADAMS", "02118 ");
        return f.entry(1, i, 0, 0, "|||||", "      ");
    };
    struct Case {
        const char* what;
        HandFile file;
    };
    std::vector<Case> cases = {
        {"slot 0", with_entries({{2, 0}, {0, 0}})},
        {"slot 1801", with_entries({{2, 0}, {0x09, 0x07}})},
        {"negative slot", with_entries({{2, 0}, {0xFF, 0xFF}})},
        {"slot held twice", with_entries({{1, 0}, {1, 0}})},
        {"a gap in the slots", with_entries({{1, 0}, {3, 0}})},
        {"name records cut off", with_entries({{1, 0}, {2, 0}, {3, 0}})},  // slot 3 lies past the end
        {"no end marker", [&] {
             HandFile f = two_names();
             for (int i = 1; i <= 19; ++i) f.entry(1, i, static_cast<std::uint8_t>(i), 0, "ADAMS", "02118 ");
             return f;
         }()},
        {"end marker past 1800 entries", [&] {
             HandFile f = two_names();
             for (int p = 1; p <= 1802; ++p) {
                 int k = (p - 1) / 19, i = (p - 1) % 19 + 1;
                 f.tag(20 * k + 1).entry(20 * k + 1, i, static_cast<std::uint8_t>(p & 0xFF),
                                         static_cast<std::uint8_t>(p >> 8), "ADAMS", "02118 ");
             }
             return f.entry(20 * 94 + 1, 17, 0, 0, "|||||", "      ");  // position 1803
         }()},
        {"index records cut off", [&] {
             // Index record 0 full, the end marker due in record 21, which
             // the file does not reach.
             HandFile f = two_names();
             for (int i = 1; i <= 19; ++i) f.entry(1, i, static_cast<std::uint8_t>(i), 0, "ADAMS", "02118 ");
             return f.size(3 * 256);
         }()},
    };
    for (Case& c : cases) {
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = c.file.bytes;
        open_file(s, "A:NAMES");
        EXPECT_EQ(s.names.file_state, FILE_CHANGED) << c.what;
        EXPECT_EQ(names_listed(s), (std::vector<std::string>{"Al Adams", "Bo Baker"})) << c.what;
        EXPECT_TRUE(slots_distinct(s)) << c.what;
    }
}

TEST(RebuildIndex, AFileWithNoUsableNameRecordKeepsAnEmptyIndex) {
    TestRig rig;
    Session& s = rig.session;
    rig.disk.bytes("A:NAMES") = HandFile{}.tag(1).size(256).bytes;  // no end marker, no names
    open_file(s, "A:NAMES");
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(s.names.entry_count, 0);
    add_name(s, "First", "FIRST", "000000");
    EXPECT_EQ(slot_and_key(s.names, 1), "1 FIRST");
}

TEST(OpenNameFile, AnOddSizedFileReadsZerosPastItsEnd) {
    TestRig rig;
    Session& s = rig.session;
    HandFile f;
    f.bad_mark().name(2, padded("Al Adams", 30), "ADAMS", "02118 ").name(3, padded("Bo Baker", 30), "BAKER", "97045 ");
    f.size(2 * 256 + 40);  // Bo Baker's record cut after its name
    rig.disk.bytes("A:NAMES") = f.bytes;
    open_file(s, "A:NAMES");
    ASSERT_EQ(s.names.file_state, FILE_CHANGED);
    ASSERT_EQ(s.names.entry_count, 2);
    EXPECT_EQ(names_listed(s), (std::vector<std::string>{"Bo Baker", "Al Adams"}));
    EXPECT_EQ(s.names.at(1).alpha_key, std::string(5, '\0'));  // its keys were cut off
    EXPECT_EQ(s.names.at(2).alpha_key, "ADAMS");
}

// A file cut short inside its last record opens through the rebuild; once
// stored it holds that record whole and opens from its stored index.
TEST(StoreIndex, AFileCutShortIsWholeAgainOnceStored) {
    TestRig rig;
    Session& s = rig.session;
    HandFile f;
    f.bad_mark().name(2, padded("Al Adams", 30), "ADAMS", "02118 ").name(3, padded("Bo Baker", 30), "BAKER", "97045 ");
    f.size(2 * 256 + 240);  // Bo Baker's record cut short in its zip key
    rig.disk.bytes("A:NAMES") = f.bytes;
    open_file(s, "A:NAMES");
    ASSERT_EQ(s.names.file_state, FILE_CHANGED);
    kva::editing::store_index(s);
    ASSERT_EQ(s.names.file_state, FILE_STORED);

    const std::string& stored = rig.disk.bytes("A:NAMES");
    ASSERT_EQ(stored.size(), 3 * test::REC);
    EXPECT_EQ(stored.substr(rec(3), 240), f.bytes.substr(rec(3), 240));
    EXPECT_EQ(stored.substr(rec(3) + 240), std::string(16, '\0'));  // as it read
    TestRig again;
    again.disk.files = rig.disk.files;
    open_file(again.session, "A:NAMES");
    EXPECT_EQ(again.session.names.file_state, FILE_STORED);
    EXPECT_EQ(names_listed(again.session), (std::vector<std::string>{"Al Adams", "Bo Baker"}));
}

// ---- storing

TEST(StoreIndex, WritesTheLayoutByteForByte) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    add_name(s, "John Smith", "SMITH", "12345 ");
    add_name(s, "Ann Jones", "JONES", "000000");
    editing::sort_alpha(s);
    kva::editing::store_index(s);

    HandFile f;
    f.tag(1).size(256);
    f.entry(1, 1, 0x02, 0x00, "JONES", "000000").entry(1, 2, 0x01, 0x00, "SMITH", "12345 ");
    f.entry(1, 3, 0x00, 0x00, "|||||", "      ");
    for (int i = 4; i <= 19; ++i) f.entry(1, i, 0, 0, "     ", "      ");
    f.name(2, "John Smith                    ", "SMITH", "12345 ");
    f.name(3, "Ann Jones                     ", "JONES", "000000");
    EXPECT_EQ(rig.disk.bytes("A:NAMES"), f.bytes);
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_FALSE(s.names.bad_mark_written);
    EXPECT_EQ(s.areas.message_showing, 8);
}

TEST(StoreIndex, WritesAsManyIndexRecordsAsTheEntriesAndTheMarkerNeed) {
    struct Case {
        int names;
        std::size_t file_bytes;
        int marker_record, marker_entry;
    };
    // 18 names: slots 1-18 in records 2-19, the marker is entry 19 of
    // record 1. 19 names: slot 19 is record 20, the marker needs record 21.
    for (Case c : {Case{0, 256, 1, 1}, Case{18, 19 * 256, 1, 19}, Case{19, 21 * 256, 21, 1}}) {
        TestRig rig;
        Session& s = rig.session;
        open_file(s, "A:NAMES", OPEN_NEW);
        for (int i = 0; i < c.names; ++i) add_name(s, "N" + std::to_string(i), "N" + std::to_string(100 + i) + " ", "000000");
        editing::sort_alpha(s);
        kva::editing::store_index(s);
        const std::string& bytes = rig.disk.bytes("A:NAMES");
        EXPECT_EQ(bytes.size(), c.file_bytes) << c.names;
        std::size_t at = rec(c.marker_record) + 13 * static_cast<std::size_t>(c.marker_entry - 1);
        EXPECT_EQ(bytes.substr(at + 2, 5), "|||||") << c.names;
        EXPECT_EQ(bytes.substr(rec(c.marker_record) + 247, 7), "NAME1.1") << c.names;
    }
}

TEST(StoreIndex, SelectedSlotsAreStoredPositiveAndComeBackUnselected) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    add_name(s, "Al Adams", "ADAMS", "000000", 2);
    EXPECT_EQ(s.names.at(1).slot, -1);
    EXPECT_EQ(s.editor.add_mode, 0);
    kva::editing::store_index(s);
    EXPECT_EQ(rig.disk.bytes("A:NAMES").substr(0, 2), std::string("\x01\x00", 2));

    TestRig again;
    again.disk.files = rig.disk.files;
    open_file(again.session, "A:NAMES");
    EXPECT_EQ(again.session.names.at(1).slot, 1);
}

TEST(StoreIndex, DeletedEntriesAfterTheCountKeepTheirSlotsAcrossStoreAndReload) {
    TestRig rig;
    Session& s = rig.session;
    HandFile f;
    f.bad_mark()
        .name(2, padded("Al Adams", 30), "ADAMS", "000000")
        .name(3, padded("|DEL|", 30), "|DEL|", "|DEL| ")
        .name(4, padded("Bo Baker", 30), "BAKER", "000000")
        .name(5, padded("|DEL|", 30), "|DEL|", "|DEL| ");
    rig.disk.bytes("A:NAMES") = f.bytes;
    open_file(s, "A:NAMES");
    ASSERT_EQ(s.names.entry_count, 2);  // the two deleted entries follow the count
    kva::editing::store_index(s);

    TestRig again;
    again.disk.files = rig.disk.files;
    Session& t = again.session;
    open_file(t, "A:NAMES");
    ASSERT_EQ(t.names.file_state, FILE_STORED);
    EXPECT_EQ(t.names.entry_count, 4);
    add_name(t, "Cy Cole", "COLE ", "000000");
    add_name(t, "Di Dunn", "DUNN ", "000000");
    add_name(t, "Ed Eng", "ENG  ", "000000");
    EXPECT_EQ(t.names.at(3).slot, 2);
    EXPECT_EQ(t.names.at(4).slot, 4);
    EXPECT_EQ(t.names.at(5).slot, 5);
    EXPECT_TRUE(slots_distinct(t));
}

TEST(StoreIndex, SetsCurrentPosToShownPos) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    add_name(s, "Al Adams", "ADAMS", "000000");
    add_name(s, "Bo Baker", "BAKER", "000000");
    s.editor.shown_pos = 2;
    s.editor.current_pos = 1;
    kva::editing::store_index(s);
    EXPECT_EQ(s.editor.current_pos, 2);
}

// ---- reading and writing through the index

TEST(WriteCurrentRecord, NewNamesTakeTheNextSlotAndSlot20IsRecord22) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    for (int i = 1; i <= 20; ++i) add_name(s, "Name " + std::to_string(i), "K" + std::to_string(1000 + i), "000000");
    EXPECT_EQ(s.names.entry_count, 20);
    EXPECT_EQ(s.editor.current_pos, 20);
    EXPECT_EQ(s.names.at(20).slot, 20);
    const std::string& bytes = rig.disk.bytes("A:NAMES");
    ASSERT_EQ(bytes.size(), 22 * 256u);
    EXPECT_EQ(bytes.substr(rec(22), 7), "Name 20");
    EXPECT_EQ(bytes.substr(rec(21), 256), std::string(256, '\0'));  // until the next store
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_TRUE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);
}

TEST(WriteCurrentRecord, TheOutOfDateMarkIsWrittenOncePerPeriodOfKeyChanges) {
    TestRig rig;
    Session& s = rig.session;
    rig.disk.bytes("A:NAMES") = stored_file({{"Al Adams", "ADAMS", "02118 "}}, {1}).bytes;
    open_file(s, "A:NAMES");
    const std::string stored = rig.disk.bytes("A:NAMES").substr(0, 256);

    auto save_with = [&](const std::string& phone, const std::string& alpha) {
        s.editor.current_pos = 1;
        kva::editing::read_current_record(s);
        s.editor.current_record[F_PHONE] = phone;
        s.editor.current_record[F_ALPHA_KEY] = alpha;
        long before = rig.disk.operations;
        kva::editing::write_current_record(s);
        return rig.disk.operations - before;
    };

    EXPECT_EQ(save_with("555-0100", "ADAMS"), 1);  // the name record only
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_FALSE(s.names.bad_mark_written);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_EQ(rig.disk.bytes("A:NAMES").substr(0, 256), stored);

    EXPECT_EQ(save_with("555-0101", "ADAMZ"), 3);  // mark, sync, name record
    EXPECT_EQ(rig.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
    EXPECT_TRUE(s.names.bad_mark_written);
    EXPECT_TRUE(s.names.alpha_unsorted);
    EXPECT_EQ(s.names.at(1).alpha_key, "ADAMZ");

    EXPECT_EQ(save_with("555-0102", "ADAMY"), 1);  // no second mark before the next store
    kva::editing::store_index(s);
    EXPECT_EQ(rig.disk.bytes("A:NAMES").substr(2, 5), "ADAMY");
    EXPECT_EQ(save_with("555-0103", "ADAMX"), 3);  // a new period
}

TEST(ReadCurrentRecord, ReadsTheSlotOfTheEntryAtCurrentPos) {
    TestRig rig;
    Session& s = rig.session;
    rig.disk.bytes("A:NAMES") = stored_file({{"Bo Baker", "BAKER", "97045 "}, {"Al Adams", "ADAMS", "02118 "}}, {2, 1}).bytes;
    open_file(s, "A:NAMES");
    s.names.at(2).slot = -1;  // selected
    s.editor.current_pos = 2;
    kva::editing::read_current_record(s);
    EXPECT_EQ(s.editor.current_record[F_NAME], padded("Bo Baker", 30));
    EXPECT_EQ(s.editor.current_record[F_ZIP_KEY], "97045 ");
    EXPECT_EQ(s.editor.shown_pos, 2);
}

TEST(ClearIndex, DropsTheFileButKeepsTheDrive) {
    TestRig rig;
    Session& s = rig.session;
    rig.disk.bytes("B:NAMES") = stored_file({{"Al Adams", "ADAMS", "02118 "}}, {1}).bytes;
    open_file(s, "B:NAMES");
    kva::editing::read_current_record(s);
    s.editor.previous_record = s.editor.current_record;
    kva::editing::clear_index(s);
    EXPECT_EQ(s.names.file_name, "B:");
    EXPECT_EQ(s.names.entry_count, 0);
    EXPECT_EQ(s.editor.current_pos, 1);
    EXPECT_EQ(s.names.file_state, NO_FILE);
    for (int p = 1; p <= INDEX_POSITIONS; ++p) {
        ASSERT_EQ(s.names.at(p).slot, 0);
        ASSERT_EQ(s.names.at(p).alpha_key, "");
        ASSERT_EQ(s.names.at(p).zip_key, "");
    }
    EXPECT_EQ(s.editor.current_record, NameRecord{});
    EXPECT_EQ(s.editor.previous_record, NameRecord{});
}

TEST(WriteCurrentRecord, ANewNameWithABlankKeyHoldsItAsStored) {
    // "Ann *" has the all-blank key; the index in memory must hold the same
    // five blanks a reload gives, or it sorts differently before and after.
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    add_name(s, "Ann *", "     ", "000000");
    EXPECT_EQ(s.names.at(1).alpha_key, "     ");
    EXPECT_EQ(s.names.at(1).zip_key, "000000");
}

TEST(ClearIndex, ANameTypedWithoutADriveLeavesNoDrive) {
    TestRig rig;
    Session& s = rig.session;
    s.names.file_name = "ZZ9";
    kva::editing::clear_index(s);
    EXPECT_EQ(s.names.file_name, "");
}

TEST(WriteCurrentRecord, AFullIndexIsRefusedWithMessage76) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    for (int p = 1; p <= MAX_NAMES; ++p) {
        s.names.at(p).slot = static_cast<std::int16_t>(p);
        s.names.at(p).alpha_key = "NAMES";
    }
    s.names.entry_count = MAX_NAMES;
    add_name(s, "One too many", "MANY ", "000000");
    EXPECT_EQ(s.areas.message_showing, 76);
    EXPECT_EQ(s.names.entry_count, MAX_NAMES);
    EXPECT_EQ(rig.disk.bytes("A:NAMES"), "");
}

// ---- no saved name is lost

using Names = std::multiset<std::string>;

// Saves a new name as the editor does, its keys made from the form.
void add_typed(Session& s, const std::string& name) {
    s.editor.current_record.clear();
    s.editor.current_record[F_NAME] = name;
    kva::namefile::make_alpha_key(s.editor.current_record);
    kva::namefile::make_zip_key(s.editor.current_record);
    s.editor.add_mode = 1;
    kva::editing::write_current_record(s);
    s.editor.add_mode = 0;
}

Names listed_set(Session& s) {
    std::vector<std::string> listed = names_listed(s);
    return {listed.begin(), listed.end()};
}

// Adds two names to the file open in s, stores it and opens it again:
// every name of before and the two new ones are on disk and listed.
void expect_new_names_keep(TestRig& rig, Names before, const std::string& what) {
    Session& s = rig.session;
    add_typed(s, "Una New");
    add_typed(s, "Vic New");
    EXPECT_TRUE(slots_distinct(s)) << what;
    kva::editing::sort_alpha(s);
    kva::editing::store_index(s);
    ASSERT_EQ(s.areas.message_showing, 8) << what;
    before.insert({"Una New", "Vic New"});
    EXPECT_EQ(test::names_on_disk(rig.disk.bytes("A:NAMES")), before) << what;
    TestRig again;
    again.disk.files = rig.disk.files;
    open_file(again.session, "A:NAMES");
    EXPECT_EQ(again.session.names.file_state, FILE_STORED) << what;
    EXPECT_EQ(listed_set(again.session), before) << what;
}

TEST(ReservedKeys, NamesWhoseKeyWouldBeAMarkKeepThroughStoreReloadAndNewNames) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    // With 17 names before them one of the two ends index record 0: with
    // the end marker's key it would end the stored index there.
    Names all;
    for (char c = 'A'; c < 'A' + 18; ++c) {
        add_typed(s, std::string("Person ") + c + "aa");
        all.insert(std::string("Person ") + c + "aa");
    }
    add_typed(s, "Joe |DEL|");
    add_typed(s, "Ann |||||");
    all.insert({"Joe |DEL|", "Ann |||||"});
    EXPECT_EQ(s.names.at(19).alpha_key, "|    ");
    EXPECT_EQ(s.names.at(20).alpha_key, "|    ");
    test::delete_at(s, 1);  // Person Aaa
    all.erase("Person Aaa");
    kva::editing::sort_alpha(s);
    EXPECT_EQ(slot_and_key(s.names, 20), "1 |DEL|") << "the deleted name sorts behind them";
    kva::namefile::count_names(s.names);
    EXPECT_EQ(s.names.name_count, 19);
    kva::editing::store_index(s);

    TestRig again;
    again.disk.files = rig.disk.files;
    open_file(again.session, "A:NAMES");
    EXPECT_EQ(again.session.names.file_state, FILE_STORED);
    EXPECT_EQ(again.session.names.entry_count, 20);
    EXPECT_EQ(listed_set(again.session), all);
    add_typed(again.session, "Una New");
    EXPECT_EQ(slot_and_key(again.session.names, 20), "1 NEW  ") << "the deleted name's slot is used again";
    add_typed(again.session, "Vic New");
    EXPECT_EQ(slot_and_key(again.session.names, 21), "21 NEW  ");
    kva::editing::sort_alpha(again.session);
    kva::editing::store_index(again.session);
    all.insert({"Una New", "Vic New"});
    EXPECT_EQ(test::names_on_disk(again.disk.bytes("A:NAMES")), all);
}

TEST(ReservedKeys, FilesOfOldWithNamesUnderTheMarksOpenWithThoseNames) {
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
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = c.file.bytes;
        const Names before = test::names_on_disk(c.file.bytes);
        ASSERT_EQ(before.count("Ann |||||"), 1u) << c.what;
        open_file(s, "A:NAMES");
        EXPECT_EQ(s.names.file_state, c.state) << c.what;
        EXPECT_EQ(listed_set(s), before) << c.what;
        for (int p = 1; p <= s.names.entry_count; ++p) {
            EXPECT_NE(s.names.at(p).alpha_key, END_MARK) << c.what;
            if (is_deleted(s.names.at(p))) {
                s.editor.current_pos = p;
                kva::editing::read_current_record(s);
                EXPECT_EQ(s.editor.current_record[F_NAME], gone) << c.what << ": position " << p;
            }
        }
        EXPECT_FALSE(s.names.alpha_unsorted) << c.what;
        expect_new_names_keep(rig, before, c.what);
    }
}

// A key may begin with a byte above "|", as Ünal's does; the deleted entry
// still goes behind it, so the counter counts names only and the freed slot
// is used again. An index stored in byte order, with such a name behind the
// deleted entries, is put in that order when it is opened.
TEST(DeletedEntries, GoBehindANameWhoseKeyBeginsAboveTheBar) {
    const std::string unal = "Ali \x9Anal";
    auto expect_freed_slot_used = [&](TestRig& rig, const char* what) {
        Session& s = rig.session;
        EXPECT_EQ(slot_and_key(s.names, 2), "2 \x9ANAL ") << what;
        EXPECT_EQ(slot_and_key(s.names, 3), "3 |DEL|") << what;
        kva::namefile::count_names(s.names);
        EXPECT_EQ(s.names.name_count, 2) << what;
        add_typed(s, "Di Dunn");
        EXPECT_EQ(slot_and_key(s.names, 3), "3 DUNN ") << what;
        kva::editing::sort_alpha(s);
        kva::editing::store_index(s);
        const std::string bytes = rig.disk.bytes("A:NAMES");
        EXPECT_EQ(bytes.size(), 4 * 256u) << what << ": the file did not grow";
        EXPECT_EQ(bytes.substr(rec(4), 7), "Di Dunn") << what;
        EXPECT_EQ(test::names_on_disk(bytes), (Names{unal, "Jo Smith", "Di Dunn"})) << what;
    };
    {
        TestRig rig;
        Session& s = rig.session;
        open_file(s, "A:NAMES", OPEN_NEW);
        add_typed(s, "Jo Smith");
        add_typed(s, unal);
        add_typed(s, "Cy Cole");
        delete_at(s, 3);
        kva::editing::sort_alpha(s);
        expect_freed_slot_used(rig, "typed, deleted and sorted");
    }
    {
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") =
            stored_file({{"Jo Smith", "SMITH", "000000"}, {unal, "\x9ANAL ", "000000"}, {"|DEL|", "|DEL|", "|DEL| "}},
                        {1, 3, 2})
                .bytes;
        open_file(s, "A:NAMES");
        EXPECT_EQ(s.names.file_state, FILE_STORED);
        EXPECT_FALSE(s.names.alpha_unsorted);
        expect_freed_slot_used(rig, "stored in byte order");
    }
}

// A stored index that passes its own checks but does not agree with the
// name records is rebuilt: it may neither hide a name nor list one that is
// not there.
TEST(NamesOnDisk, AZeroedRecordOrAMovedEndMarkHidesNoNameAndShowsNone) {
    // Five names stored in slot order; the index is then damaged.
    auto five = [] {
        return stored_file({{"Al Adams", "ADAMS", "000000"}, {"Bo Baker", "BAKER", "000000"}, {"Cy Cole", "COLE ", "000000"},
                            {"Di Dunn", "DUNN ", "000000"}, {"Ed Eng", "ENG  ", "000000"}},
                           {1, 2, 3, 4, 5});
    };
    struct Case {
        const char* what;
        HandFile file;
        Names kept;
    };
    auto moved = [&] { return five().entry(1, 3, 0, 0, "|||||", "      ").entry(1, 6, 0, 0, "     ", "      "); };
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
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = c.file.bytes;
        open_file(s, "A:NAMES");
        EXPECT_EQ(s.names.file_state, FILE_CHANGED) << c.what;
        EXPECT_EQ(s.areas.message_showing, 12) << c.what << ": the rebuild told, not covered by its sort";
        EXPECT_EQ(listed_set(s), c.kept) << c.what;
        expect_new_names_keep(rig, c.kept, c.what);
    }
}

}  // namespace
}  // namespace kva::namefile
