// The name file as the program uses it: each outcome of the name-file
// library shown as its message, beep or error screen, once, and the form
// put where the outcome leaves it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/name_file.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "support/fake_platform.h"
#include "unit/namefile/hand_bytes.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::editing {
namespace {

using namefile::OpenOutcome;
using test::HandFile;
using test::TestRig;

// The first tone of the error beep. The fixture's ERROR_BEEP starts at 350 and its OK_BEEP at 750,
// so the first tone alone tells the two apart.
constexpr int ERROR_BEEP_TONE = 350;

// Fills the text with blanks to the 30 characters the NAME field takes: "Al Adams" has 8 and gets
// 22. The text must not be longer than 30, because the subtraction is unsigned and would wrap to a
// huge count.
std::string padded(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// Al Adams at slot 1 and Bo Baker at slot 2, the index listing the slots
// in the order given.
HandFile two_names(std::vector<int> order) {
    HandFile f;
    f.tag(1).size(256);
    // The name in slot 1 is put at record 2 and the one in slot 2 at record 3, so a record number
    // here is the slot plus one.
    f.name(2, padded("Al Adams"), "ADAMS", "02118 ").name(3, padded("Bo Baker"), "BAKER", "97045 ");
    int i = 1;
    // The position i counts up from 1 while the slot picks the keys, so an entry carries the keys
    // of its own record whatever the order. {2, 1} puts BAKER before ADAMS: right keys, wrong
    // order.
    for (int slot : order) f.entry(1, i++, static_cast<std::uint8_t>(slot), 0, slot == 1 ? "ADAMS" : "BAKER",
                                   slot == 1 ? "02118 " : "97045 ");
    // After the loop i is one past the last name, so for two names this fills position 3 with slot
    // 0, which stands for no name.
    f.entry(1, i, 0, 0, "|||||", "      ");
    return f;
}

bool beeped_error(const TestRig& rig) {
    // The empty test must come first, since front() on an empty vector is undefined.
    return !rig.sound.tones.empty() && rig.sound.tones.front().first == ERROR_BEEP_TONE;
}

TEST(NameFileOpen, EachOutcomeShowsItsMessageAndTheFormStartsAtTheFirstName) {
    struct Case {
        const char* what;
        // Also picks the way of opening: without bytes nothing is put on the disk and OPEN_NEW is
        // used, otherwise OPEN_EXISTING.
        std::optional<std::string> bytes;  // none: a new file
        int fail_with;                     // a device failure at the open
        OpenOutcome outcome;
        int message;
        bool beep;
    };
    const int open_failure = shell::message_for_error(platform::ERR_NOT_READY);
    const std::vector<Case> cases = {
        {"new", std::nullopt, 0, OpenOutcome::created, 0, false},
        {"stored", two_names({1, 2}).bytes, 0, OpenOutcome::loaded, 0, false},
        {"out of order", two_names({2, 1}).bytes, 0, OpenOutcome::resorted, 10, false},
        {"out of date", two_names({1, 2}).bad_mark().bytes, 0, OpenOutcome::rebuilt, 12, true},
        // The rebuild sorts what it made: its own message stays, not the sort's.
        {"a key not the record's", two_names({1, 2}).entry(1, 1, 1, 0, "ADAMS", "99999 ").bytes, 0,
         OpenOutcome::rebuilt, 12, true},
        {"not a name file", std::string(600, 'x'), 0, OpenOutcome::not_a_name_file, 70, true},
        {"a failure", two_names({1, 2}).bytes, platform::ERR_NOT_READY, OpenOutcome::not_a_name_file, open_failure,
         true},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so no message, tone or armed failure is carried over into the
        // next one.
        TestRig rig;
        Session& s = rig.session;
        if (c.bytes) rig.disk.bytes("A:NAMES") = *c.bytes;
        // Position 7 exists in none of these files and the text below is in none of their records,
        // so the checks after the open can tell what it changed from what it left alone.
        s.editor.current_pos = 7;
        s.editor.current_record[namefile::F_NAME] = "on the form";
        s.names.file_name = "A:NAMES";
        if (c.fail_with) rig.disk.fail_after(0, c.fail_with);
        EXPECT_EQ(open_name_file(s, c.bytes ? namefile::OPEN_EXISTING : namefile::OPEN_NEW), c.outcome) << c.what;
        EXPECT_EQ(s.areas.message_showing, c.message) << c.what;
        EXPECT_EQ(beeped_error(rig), c.beep) << c.what;
        EXPECT_EQ(s.editor.current_pos, 1) << c.what;
        const bool opened = c.outcome != OpenOutcome::not_a_name_file;
        // A failed open is told apart by the name shown, which is 0, and not by the current
        // position, which is 1 in either case.
        EXPECT_EQ(s.editor.shown_pos, opened ? 1 : 0) << c.what;
        // A file that was not what it said, or none at all, leaves no old
        // name on the form.
        const bool form_kept = c.outcome == OpenOutcome::created || c.outcome == OpenOutcome::loaded ||
                               c.outcome == OpenOutcome::resorted;
        // Compares two truth values, so it checks both directions: after "stored" the old text
        // must still be there, after "out of date" it must be gone.
        EXPECT_EQ(s.editor.current_record[namefile::F_NAME] == "on the form", form_kept) << c.what;
    }
}

TEST(NameFileStore, EachOutcomeShowsItsMessageAndTheFormGoesBackToTheNameShown) {
    struct Case {
        const char* what;
        bool read_only;
        int fail_with;
        int message;
    };
    const std::vector<Case> cases = {
        {"stored", false, 0, 8},
        {"read only", true, 0, shell::message_for_error(platform::ERR_WRITE_PROTECTED)},
        {"a failure", false, platform::ERR_DISK_FULL, shell::message_for_error(platform::ERR_DISK_FULL)},
    };
    for (const Case& c : cases) {
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = two_names({1, 2}).bad_mark().bytes;
        if (c.read_only) rig.disk.read_only.insert("A:NAMES");
        s.names.file_name = "A:NAMES";
        ASSERT_EQ(open_name_file(s, namefile::OPEN_EXISTING), OpenOutcome::rebuilt) << c.what;
        // The rebuild at the open left its own message, which would otherwise be taken for one
        // from the store.
        s.areas.message_showing = 0;
        // The two positions differ on purpose: ending at 2 shows that the store went back to the
        // name shown, also when it was refused or failed.
        s.editor.shown_pos = 2;
        s.editor.current_pos = 1;
        // Armed only after the open, so that the failure strikes the store and not the reads
        // before it.
        if (c.fail_with) rig.disk.fail_after(0, c.fail_with);
        store_index(s);
        EXPECT_EQ(s.areas.message_showing, c.message) << c.what;
        EXPECT_EQ(s.editor.current_pos, 2) << c.what;
    }
    // With no file in memory there is nothing to store, and nothing is shown.
    TestRig rig;
    rig.session.editor.shown_pos = 3;
    store_index(rig.session);
    EXPECT_EQ(rig.session.areas.message_showing, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST(NameFileWrite, AFullIndexAReadOnlyFileAndAFailureAreShownWithTheirMessages) {
    {
        TestRig rig;
        Session& s = rig.session;
        s.names.file_name = "A:NAMES";
        ASSERT_EQ(open_name_file(s, namefile::OPEN_NEW), OpenOutcome::created);
        // Fills the index in memory only, each position with a slot of its own, which reaches the
        // limit without writing MAX_NAMES records.
        for (int p = 1; p <= namefile::MAX_NAMES; ++p) {
            s.names.at(p).slot = static_cast<std::int16_t>(p);
            s.names.at(p).alpha_key = "NAMES";
        }
        s.names.entry_count = namefile::MAX_NAMES;
        test::add_name(s, "One too many", "MANY ", "000000");
        EXPECT_EQ(s.areas.message_showing, shell::message_for_error(shell::INDEX_FULL_ERROR));
        EXPECT_EQ(s.areas.message_showing, 76);
        EXPECT_TRUE(beeped_error(rig));
        // Still no bytes: neither opening the new file nor the refused name wrote anything.
        EXPECT_EQ(rig.disk.bytes("A:NAMES"), "");
    }
    {
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = two_names({1, 2}).bytes;
        rig.disk.read_only.insert("A:NAMES");
        s.names.file_name = "A:NAMES";
        ASSERT_EQ(open_name_file(s, namefile::OPEN_EXISTING), OpenOutcome::loaded);
        // A copy of the contents after the open, so the last check compares against the bytes as
        // they were before the refused add.
        const std::string before = rig.disk.bytes("A:NAMES");
        test::add_name(s, "Cy Cole", "COLE ", "000000");
        EXPECT_EQ(s.areas.message_showing, shell::message_for_error(platform::ERR_WRITE_PROTECTED));
        EXPECT_EQ(s.names.entry_count, 2);
        EXPECT_EQ(rig.disk.bytes("A:NAMES"), before);
    }
    {
        // A failure: its error screen, and the form stays where it was.
        TestRig rig;
        Session& s = rig.session;
        rig.disk.bytes("A:NAMES") = two_names({1, 2}).bytes;
        s.names.file_name = "A:NAMES";
        ASSERT_EQ(open_name_file(s, namefile::OPEN_EXISTING), OpenOutcome::loaded);
        s.editor.current_pos = 2;
        read_current_record(s);
        s.editor.current_record[namefile::F_PHONE] = "555-0100";
        // Armed after the record has been read into the form, so that the write is what meets the
        // failure.
        rig.disk.fail_after(0, platform::ERR_MEDIA);
        write_current_record(s);
        EXPECT_EQ(s.areas.message_showing, shell::message_for_error(platform::ERR_MEDIA));
        EXPECT_TRUE(beeped_error(rig));
        EXPECT_EQ(s.editor.current_pos, 2);
    }
}

// A new name to be selected is written marked, and the form goes on adding.
TEST(NameFileWrite, ANewNameToBeSelectedGoesOnAsAPlainAdd) {
    TestRig rig;
    Session& s = rig.session;
    s.names.file_name = "A:NAMES";
    ASSERT_EQ(open_name_file(s, namefile::OPEN_NEW), OpenOutcome::created);
    s.editor.current_record[namefile::F_NAME] = "Al Adams";
    s.editor.current_record[namefile::F_ALPHA_KEY] = "ADAMS";
    s.editor.add_mode = 2;
    write_current_record(s);
    // The sign is the selection mark and the absolute value is the slot: -1 is slot 1, selected.
    EXPECT_EQ(s.names.at(1).slot, -1);
    EXPECT_EQ(s.editor.current_pos, 1);
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.areas.message_showing, 0);
}

// Filling positions 1.. with slots 1.. and the keys given; the zip key is
// the name key reversed, so the two orders differ.
void fill(Session& s, const std::vector<std::string>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& e = s.names.at(static_cast<int>(i) + 1);
        e.slot = static_cast<std::int16_t>(i + 1);
        e.alpha_key = keys[i];
        // SMITH becomes HTIMS and ADAMS becomes SMADA, so SMITH is last by name but first by zip
        // key.
        e.zip_key = std::string(keys[i].rbegin(), keys[i].rend());
    }
    s.names.entry_count = static_cast<int>(keys.size());
    // Both flags must be set here, as a sort that finds its order already good shows no message.
    s.names.alpha_unsorted = true;
    s.names.zip_unsorted = true;
}

TEST(NameFileSort, ASortShowsItsMessageOnlyWhenItSortedAndTheFormFollows) {
    TestRig rig;
    Session& s = rig.session;
    fill(s, {"SMITH", "ADAMS", "JONES", "BAKER"});
    s.editor.current_pos = 1;  // SMITH, who goes last
    sort_alpha(s);
    EXPECT_EQ(s.areas.message_showing, 10);
    EXPECT_EQ(s.error_code, 0);
    // The sorted order is ADAMS, BAKER, JONES, SMITH, so the form has moved from 1 to 4 along with
    // its name.
    EXPECT_EQ(s.editor.current_pos, 4);
    EXPECT_EQ(s.editor.shown_pos, 4);

    s.areas.message_showing = 0;
    s.editor.current_pos = 2;
    sort_alpha(s);  // in order already: nothing is shown
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(s.editor.shown_pos, 2);

    sort_zip(s);
    EXPECT_EQ(s.areas.message_showing, 11);
    EXPECT_EQ(s.error_code, 0);
    // The form was on BAKER, whose key REKAB comes second after HTIMS. Position 1 therefore shows
    // that a zip sort goes to the first entry, where the name sort follows the name.
    EXPECT_EQ(s.editor.current_pos, 1);
    s.areas.message_showing = 0;
    s.editor.current_pos = 3;
    sort_zip(s);
    EXPECT_EQ(s.areas.message_showing, 0);
    // With nothing to sort the position stays at 3; only a sort that did its work moves it to 1.
    EXPECT_EQ(s.editor.current_pos, 3);
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST(NameFileSort, OneEntryOrNoneStillShowsTheMessage) {
    for (int count : {0, 1}) {
        TestRig rig;
        Session& s = rig.session;
        // With a count of 0 this makes no entries but still sets both unsorted flags, which is
        // what lets each sort show its message.
        fill(s, std::vector<std::string>(static_cast<std::size_t>(count), "SMITH"));
        sort_alpha(s);
        EXPECT_EQ(s.areas.message_showing, 10) << count;
        sort_zip(s);
        EXPECT_EQ(s.areas.message_showing, 11) << count;
    }
}

TEST(NameFileForm, ReadingSetsTheNameShownAndClearingEmptiesTheForm) {
    TestRig rig;
    Session& s = rig.session;
    // Drive B here, so the check after clearing shows that the drive of the last file is kept and
    // only the name is dropped.
    rig.disk.bytes("B:NAMES") = two_names({1, 2}).bytes;
    s.names.file_name = "B:NAMES";
    ASSERT_EQ(open_name_file(s, namefile::OPEN_EXISTING), OpenOutcome::loaded);
    s.editor.current_pos = 2;
    read_current_record(s);
    EXPECT_EQ(s.editor.current_record[namefile::F_NAME], padded("Bo Baker"));
    EXPECT_EQ(s.editor.shown_pos, 2);
    s.editor.current_pos = 3;  // no name there: the form and the name shown stay
    read_current_record(s);
    EXPECT_EQ(s.editor.current_record[namefile::F_NAME], padded("Bo Baker"));
    EXPECT_EQ(s.editor.shown_pos, 2);

    // Filled first, so that finding it empty after clear_index proves that it was cleared.
    s.editor.previous_record = s.editor.current_record;
    clear_index(s);
    EXPECT_EQ(s.names.file_name, "B:");
    EXPECT_EQ(s.names.file_state, namefile::NO_FILE);
    EXPECT_EQ(s.editor.current_pos, 1);
    EXPECT_EQ(s.editor.current_record, namefile::NameRecord{});
    EXPECT_EQ(s.editor.previous_record, namefile::NameRecord{});
}

}  // namespace
}  // namespace kva::editing
