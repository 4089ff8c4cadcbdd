/*
 * Checks the bytes of a name file: where slots and index records lie, how both kinds of record are
 * encoded and decoded, how a deleted, an empty and a used slot are told apart, and what makes a
 * file a name file. The expected bytes are put down by hand through HandFile, so the encoders are
 * not measured against themselves. Reading and writing are tried on a fake disk whose bytes can be
 * looked at. Records are 256 bytes long, and a block is one index record followed by nineteen name
 * records.
 */
#include <gtest/gtest.h>

#include "namefile/name_record.h"
#include "support/fake_platform.h"
#include "unit/namefile/hand_bytes.h"

namespace kva::namefile {
namespace {

using test::HandFile;
using test::rec;

std::string as_string(const platform::RecordBytes& b) { return std::string(b.begin(), b.end()); }

TEST(RecordNumberOfSlot, SkipsTheIndexRecordOfEachBlock) {
    // The record is slot + (slot - 1) / 19 + 1 in whole numbers: slot 19 gives 19 + 0 + 1 = 20,
    // slot 20 gives 20 + 1 + 1 = 22, and slot 1800 gives 1800 + 94 + 1 = 1895.
    const std::pair<int, int> cases[] = {{1, 2}, {19, 20}, {20, 22}, {38, 40}, {39, 42}, {1800, 1895}};
    for (auto [slot, record] : cases) EXPECT_EQ(record_number_of_slot(slot), record) << "slot " << slot;
}

TEST(SlotContent, OnlyWhatTheEditorWritesForADeletionIsADeletedName) {
    struct Case {
        const char* what;
        std::string name30, alpha5, zip6;
        SlotContent content;
    };
    const std::string blanks25(25, ' ');
    // A deletion needs all three fields: the mark and nothing but blanks in the name, "|DEL|" as
    // the alpha key and "|DEL| " as the zip key. The cases after the first each break at least one
    // of these, so a person's name holding the mark is not lost.
    const Case cases[] = {
        {"deleted", "|DEL|" + blanks25, "|DEL|", "|DEL| ", SlotContent::deleted},
        {"a name that begins with the mark", "|DEL| Jones" + std::string(19, ' '), "JONES", "12345 ", SlotContent::name},
        {"a name keyed by the mark, in files of old", "Joe |DEL|" + std::string(21, ' '), "|DEL|", "000000",
         SlotContent::name},
        {"the mark alone with a name's zip key", "|DEL|" + blanks25, "|DEL|", "12345 ", SlotContent::name},
        {"the mark alone with a name's key", "|DEL|" + blanks25, "|DEL ", "|DEL| ", SlotContent::name},
        {"a blank name", std::string(30, ' '), "AAAAA", "000000", SlotContent::name},
        {"never written", std::string(30, '\0'), std::string(5, '\0'), std::string(6, '\0'), SlotContent::empty},
    };
    for (const Case& c : cases) {
        HandFile f;
        // Record 1 puts the name at the very start of the bytes, so they can be decoded as one
        // record without an offset.
        f.name(1, c.name30, c.alpha5, c.zip6);
        platform::RecordBytes bytes;
        std::copy(f.bytes.begin(), f.bytes.end(), bytes.begin());
        // The raw bytes and the decoded record go through separate overloads, which must agree.
        EXPECT_EQ(slot_content(bytes.data()), c.content) << c.what;
        EXPECT_EQ(slot_content(decode_name_record(bytes)), c.content) << c.what;
    }
    platform::RecordBytes zeros{};
    EXPECT_EQ(slot_content(zeros.data()), SlotContent::empty);
    // A record whose fields are not padded to their widths is told as its
    // encoding is: a missing byte is a blank.
    const std::pair<std::array<std::string, 3>, SlotContent> unpadded[] = {
        {{"|DEL|", "|DEL|", "|DEL|"}, SlotContent::deleted},
        {{"|DEL|", "|DEL|", "|DEL"}, SlotContent::name},
        {{"|DEL|" + std::string(40, ' ') + "x", "|DEL|", "|DEL| "}, SlotContent::deleted},  // cut at its width
        {{"", "", ""}, SlotContent::name},
        {{std::string(1, '\0'), "", ""}, SlotContent::empty},
    };
    // "|DEL" as a zip key is padded to "|DEL  ", which is not the mark, so the record is a name.
    // One zero byte at the start of the name is enough for empty, though blanks follow it.
    for (const auto& [fields, content] : unpadded) {
        NameRecord r;
        r[F_NAME] = fields[0];
        r[F_ALPHA_KEY] = fields[1];
        r[F_ZIP_KEY] = fields[2];
        EXPECT_EQ(slot_content(r), content) << fields[0] << "/" << fields[1] << "/" << fields[2];
        EXPECT_EQ(slot_content(r), slot_content(encode_name_record(r).data()));
    }
}

TEST(SlotsInFile, CountsTheSlotsOfTheRecordsTheFileHolds) {
    // A record begun counts as held: 257 bytes reach into record 2 and give one slot. Record 21 is
    // an index record, so 21 records hold no more slots than 20. Past 1800 slots the count stays
    // put however long the file is.
    const std::pair<std::int64_t, int> cases[] = {{0, 0}, {256, 0}, {257, 1}, {20 * 256, 19}, {21 * 256, 19},
                                                  {22 * 256 - 100, 20}, {1895 * 256, 1800}, {3000 * 256, 1800}};
    for (auto [bytes, slots] : cases) EXPECT_EQ(slots_in_file(bytes), slots) << bytes << " bytes";
}

TEST(NameRecordLayout, FieldsArePaddedOrCutToTheirWidths) {
    NameRecord r;
    r[F_NAME] = "Johnathan Quincy Smithington-Jo";  // 31 characters
    r[F_ADD1] = "12 Main St";
    r[F_ADD3] = "Springfield, IL 12345";
    r[F_DEAR] = "Dear John";
    r[F_PHONE] = "555-0100";
    r[F_MISC1] = "m1";
    r[F_MISC2] = "m2";
    r[F_CODE] = "";
    r[F_RESERVED_A] = "x";
    r[F_RESERVED_B] = " ";
    r[F_ALPHA_KEY] = "SMITH";
    r[F_ZIP_KEY] = "12345 ";

    HandFile f;
    // The widths are four of 30, four of 25, then 4, 1, 1, 5 and 6, so the fields end at byte 237.
    // F_ADD2 was never set and goes out as thirty blanks.
    f.size(256)
        .put(0, "Johnathan Quincy Smithington-J")
        .put(30, "12 Main St                    ")
        .put(60, "                              ")
        .put(90, "Springfield, IL 12345         ")
        .put(120, "Dear John                ")
        .put(145, "555-0100                 ")
        .put(170, "m1                       ")
        .put(195, "m2                       ")
        .put(220, "    ")
        .put(224, "x ")
        .put(226, "SMITH")
        .put(231, "12345 ");
    EXPECT_EQ(as_string(encode_name_record(r)), f.bytes);

    NameRecord back = decode_name_record(encode_name_record(r));
    EXPECT_EQ(back[F_NAME], "Johnathan Quincy Smithington-J");
    EXPECT_EQ(back[F_ADD2], std::string(30, ' '));  // full width, trailing spaces kept
    EXPECT_EQ(back[F_CODE], "    ");
    EXPECT_EQ(back[F_RESERVED_A], "x");
    EXPECT_EQ(back[F_ZIP_KEY], "12345 ");
}

TEST(IndexRecordLayout, EntriesSlotsAsAbsoluteValuesAndTheTag) {
    std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD> entries;
    // A slot is two bytes, the low one first: 300 is 0x2C + 0x01 * 256. The minus of -7 is not
    // stored, so a mark for printing does not outlive the file's closing and entry 2 reads back as
    // 7.
    entries[0] = {5, "SMITH", "12345"};
    entries[1] = {-7, "JONES", "K1A 0B"};
    entries[2] = {300, "|||||", ""};

    HandFile f;
    f.size(256)
        .entry(1, 1, 0x05, 0x00, "SMITH", "12345 ")
        .entry(1, 2, 0x07, 0x00, "JONES", "K1A 0B")
        .entry(1, 3, 0x2C, 0x01, "|||||", "      ");
    // Entries left as they were constructed go out with slot 0 and blank keys. Nineteen entries of
    // 2 + 5 + 6 bytes fill 247 bytes, and the tag lies after them.
    for (int i = 4; i <= 19; ++i) f.entry(1, i, 0, 0, "     ", "      ");
    f.tag(1);
    EXPECT_EQ(as_string(encode_index_record(entries)), f.bytes);

    platform::RecordBytes raw;
    std::copy(f.bytes.begin(), f.bytes.end(), raw.begin());
    IndexRecord back = decode_index_record(raw);
    EXPECT_EQ(back.entries[1].slot, 7);
    EXPECT_EQ(back.entries[2].slot, 300);
    EXPECT_EQ(back.entries[1].zip_key, "K1A 0B");
    EXPECT_EQ(back.tag, "NAME1.1");
    // These are the raw bytes where a bad mark puts "*BAD*"; here they are the first slot and
    // three letters of its key. The length is given because the text holds a zero byte.
    EXPECT_EQ(back.first_five, std::string("\x05\x00SMI", 5));
}

TEST(BadMark, BlanksTheEntriesAndKeepsTheTag) {
    HandFile f;
    f.size(256).bad_mark();
    // The tag has to stay, since is_name_file goes by it and must still accept a file whose index
    // is out of date.
    EXPECT_EQ(as_string(bad_mark_record()), f.bytes);
}

TEST(RecordFileOperations, WriteAtTheSlotsRecordAndReadZerosBeyondTheEnd) {
    test::TestRig rig;
    auto file = rig.disk.open_records("A:NAMES");
    NameRecord r;
    r[F_NAME] = "Ann";
    write_name_record(*file, 20, r);  // record 22
    const std::string& bytes = rig.disk.bytes("A:NAMES");
    // Writing past the end makes the file longer, and the records skipped are filled with zeros.
    ASSERT_EQ(bytes.size(), 22 * 256u);
    EXPECT_EQ(bytes.substr(rec(22), 3), "Ann");
    EXPECT_EQ(bytes.substr(0, rec(22)), std::string(rec(22), '\0'));

    // Reading past the end is no error: the record comes back as zeros, which slot_content tells
    // as empty.
    NameRecord never = read_name_record(*file, 39);  // record 42, past the end
    EXPECT_EQ(never[F_NAME], std::string(30, '\0'));
    EXPECT_EQ(read_name_record(*file, 20)[F_NAME], "Ann" + std::string(27, ' '));
}

TEST(IsNameFile, OnlyTheTagOfRecordOneCounts) {
    struct Case {
        const char* what;
        HandFile file;
        bool expected;
    };
    // Record 21 is the index record of the second block, and its tag does not make up for one
    // lacking in record 1.
    Case cases[] = {
        {"empty file", HandFile{}, false},
        {"tag one byte off", HandFile{}.size(256).put(248, "NAME1.1"), false},
        {"tag in record 21 only", HandFile{}.tag(21), false},
        {"out-of-date mark", HandFile{}.size(256).bad_mark(), true},
        {"tag alone", HandFile{}.tag(1), true},
    };
    for (Case& c : cases) {
        test::TestRig rig;
        rig.disk.bytes("A:F") = c.file.bytes;
        auto file = rig.disk.open_records("A:F");
        EXPECT_EQ(is_name_file(*file), c.expected) << c.what;
    }
}

TEST(IndexRecordOperations, RecordKIsTwentyKPlusOne) {
    test::TestRig rig;
    auto file = rig.disk.open_records("A:NAMES");
    std::array<StoredEntry, ENTRIES_PER_INDEX_RECORD> entries;
    entries[0] = {20, "|||||", ""};
    // Index records are counted from 0 here, so number 2 is record 20 * 2 + 1 = 41.
    write_index_record(*file, 2, entries);
    const std::string& bytes = rig.disk.bytes("A:NAMES");
    ASSERT_EQ(bytes.size(), 41 * 256u);
    EXPECT_EQ(bytes.substr(rec(41), 7), std::string("\x14\x00|||||", 7));
    EXPECT_EQ(read_index_record(*file, 2).entries[0].slot, 20);

    write_bad_mark(*file);
    // The reference taken above looks into the disk itself, so it shows the new mark without being
    // fetched again.
    EXPECT_EQ(bytes.substr(0, 5), "*BAD*");
    EXPECT_TRUE(is_name_file(*file));
}

}  // namespace
}  // namespace kva::namefile
