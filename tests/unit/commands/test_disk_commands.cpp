// N, Z and D: renaming and deleting files, with the file in memory kept in
// step, and the directory listing of a drive.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/editing/test_name_editor_fixture.h"
#include "editing/name_file.h"
#include "namefile/field_text.h"
#include "commands/disk_commands.h"
#include "commands/file_commands.h"
#include "platform/disk/posix_disk.h"
#include "shell/text_and_sound.h"

namespace kva::test {
namespace {

using namespace namefile;
using commands::MenuReturn;

// Where the heading of each message the commands show stands.
struct Heading {
    // Screen positions count from 1 and give the first character of the heading.
    int row, col;
    const char* text;
};
// Keyed by message number. A number without an entry, such as 8 or 62, is still returned by
// message(), but its text on the screen is not checked there.
const std::map<int, Heading> HEADINGS = {
    {5, {22, 9, "File Deleted as Requested"}},
    {6, {22, 12, "File Succesfully Renamed"}},
    {60, {20, 10, "FILE NOT FOUND ON DISK"}},
    {63, {20, 17, "DISK ERROR"}},
    {65, {20, 13, "FILE NAME INVALID"}},
    {66, {20, 5, "'NEW' NAME ALREADY ON DISK"}},
    {74, {20, 13, "FILENAME ALREADY USED"}},
};

// Every test starts with two names in memory from A:CLUB and two more files on the disk that are
// not name files. files_before holds the whole disk at that point, so one comparison shows that a
// refused command changed no file at all.
class DiskCommandsTest : public EditorTest {
protected:
    void SetUp() override {
        load_file({name_of("John Smith", "1 High St", "Bath BA1 1AA", "12"), name_of("Mary Adams", "2 Low Rd")});
        rig.disk.bytes("A:OTHER") = "other file";
        rig.disk.bytes("A:TAKEN") = "taken";
        // Taken last, so that it includes A:OTHER and A:TAKEN.
        files_before = rig.disk.files;
    }

    // The result stays empty when the command does not return, as when the key script runs out
    // while it waits for a key. Tests use that to look at a prompt that is still open: nullopt
    // means still asking, MenuReturn::prompt means finished.
    std::optional<MenuReturn> command(MenuReturn (*cmd)(Session&)) {
        std::optional<MenuReturn> result;
        run([&] { result = cmd(s); });
        return result;
    }

    // The message showing, checked against its heading on the screen.
    int message() {
        // 0 means that no message is showing.
        const int n = s.areas.message_showing;
        if (auto h = HEADINGS.find(n); h != HEADINGS.end()) {
            const std::string text = h->second.text;
            EXPECT_EQ(rig.console.text_at(h->second.row, h->second.col, static_cast<int>(text.size())), text);
        }
        return n;
    }

    // Edits a file then stores it: the file in memory still works.
    void add_name_and_store(const std::string& name) {
        // Add mode is on only for the write of the new record. The sort keys are made before that
        // write, and the index is sorted before it is stored, so names_in() later finds the names
        // in alphabetical order.
        s.editor.add_mode = 1;
        s.editor.current_record = name_of(name);
        kva::namefile::make_alpha_key(s.editor.current_record);
        kva::namefile::make_zip_key(s.editor.current_record);
        kva::editing::write_current_record(s);
        s.editor.add_mode = 0;
        kva::editing::sort_alpha(s);
        kva::editing::store_index(s);
    }

    // The names stored in a file, read back from its bytes alone.
    std::vector<std::string> names_in(const std::string& file) {
        // Dropping the index first makes sure the names come from the disk and not from memory.
        // The session afterwards has this file open in place of the one it had, so tests call this
        // as their last step.
        kva::editing::clear_index(s);
        s.names.file_name = file;
        kva::editing::open_name_file(s, OPEN_EXISTING);
        std::vector<std::string> out;
        // Goes by index position, which is the sorted order: with Ann Jones added to the two names
        // of SetUp the result is Mary Adams, Ann Jones, John Smith, by surname.
        for (int p = 1; p <= s.names.entry_count; ++p) {
            if (is_deleted(s.names.at(p))) continue;
            std::string name = stored_at(p)[F_NAME];
            namefile::trim_right(name);
            out.push_back(name);
        }
        return out;
    }

    std::map<std::string, std::string> files_before;
};

// ---- N

TEST_F(DiskCommandsTest, RenameAsksForBothNamesAfterTheDrive) {
    // With no keys queued the command stops at its first question, with both prompts already
    // drawn. Each is 12 characters from column 49, so typing starts at 49 + 12 = 61, right behind
    // the drive.
    EXPECT_EQ(command(&commands::rename_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 49, 12), "OLD NAME: A:");
    EXPECT_EQ(rig.console.text_at(24, 49, 12), "NEW NAME: A:");
    EXPECT_EQ(rig.console.cursor_row(), 23);
    EXPECT_EQ(rig.console.cursor_col(), 61);

    // The command starts again from its first question; this time the old name is answered and it
    // waits in the second field.
    keys().type("OTHER").enter();
    EXPECT_EQ(command(&commands::rename_file), std::nullopt);
    EXPECT_EQ(rig.console.cursor_row(), 24);
    EXPECT_EQ(rig.console.cursor_col(), 61);
}

TEST_F(DiskCommandsTest, RenameGivesAFileItsNewName) {
    keys().type("OTHER").enter().type("NEWER").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    EXPECT_FALSE(rig.disk.has("A:OTHER"));
    EXPECT_EQ(rig.disk.bytes("A:NEWER"), "other file");
    // The renamed file is not the one in memory, so the session keeps its own file name and state.
    EXPECT_EQ(s.names.file_name, "A:CLUB");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_TRUE(rig.sound.tones.empty());
}

// Each row is a rename that must change nothing: a missing file, a new name already taken, an
// answer given up, or a name that breaks the file name rule. "taken" in small letters meets TAKEN,
// so letter case does not get round the check for an existing file.
TEST_F(DiskCommandsTest, RenameOutcomes) {
    struct Case {
        std::string old_typed, new_typed;  // after "A:"; "\x1B" is Esc; "-": not asked
        int message;                       // 0: none
    };
    const std::vector<Case> cases = {
        {"MISSING", "NEWER", 60},
        {"OTHER", "TAKEN", 66},
        {"OTHER", "taken", 66},
        {"OTHER", "CLUB", 66},
        {"OTHER", "\x1B", 0},
        {"\x1B", "-", 0},
        {"\b\b", "-", 0},        // only "A" left: too short
        {"OTHER", "\b\b", 0},
        {"OTHER", "..\\X", 65},  // names that try to leave the drive's folder
        {"OTHER", "../X", 65},
        {"OTHER", "/etc/x", 65},
        {"OTHER", "SUB/X", 65},
        {"..\\OTHER", "X", 65},
        {"OTHER", "NAME TWO", 65},
        {"OTHER", "LONGERNAME", 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_typed + " -> " + c.new_typed);
        settle();
        keys().type(c.old_typed);
        // Esc ends a field by itself; an Enter after it would be left over and fail the check that
        // all keys were used.
        if (c.old_typed != "\x1B") keys().enter();
        if (c.new_typed != "-") keys().type(c.new_typed);
        if (c.new_typed != "-" && c.new_typed != "\x1B") keys().enter();
        EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(rig.sound.tones.empty(), c.message == 0) << "an error beeps";
        EXPECT_EQ(rig.disk.files, files_before) << "no file changed its name";
        EXPECT_EQ(s.names.file_name, "A:CLUB");
        // No key may be left, so the command asked just the questions the row expects. The row
        // with "..\OTHER" as old name shows that the new name is still asked for before the old
        // one is refused.
        EXPECT_TRUE(keys().keys.empty());
        // Keeps keys left by a failed row out of the next one.
        keys().keys.clear();
    }
}

TEST_F(DiskCommandsTest, RenameAbsolutePathWithoutDriveIsRefused) {
    // The drive is taken out of the field before the path is typed.
    keys().type("OTHER").enter();
    // The cursor starts behind "A:", so two steps left and two deletions empty the field, and the
    // path typed next stands there with no drive before it.
    keys().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).scan(platform::SCAN_DEL).scan(platform::SCAN_DEL);
    keys().type("/tmp/X").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 65);
    EXPECT_EQ(rig.disk.files, files_before);
}

// Function and cursor keys in a field must not lose the text. OTHER typed after OTH and two such
// keys gives OTHER, not OTHOTHER; NEW followed by the Up key and Enter alone is still taken as
// NEW.
TEST_F(DiskCommandsTest, RenameKeepsWhatWasTypedAcrossOtherKeys) {
    keys().type("OTH").fkey(1).scan(platform::SCAN_PGDN).type("OTHER").enter();
    keys().type("NEW").scan(platform::SCAN_UP).enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    EXPECT_EQ(rig.disk.bytes("A:NEW"), "other file");
}

// Guards against remains of the longer old name: XY laid over OTHER would give XYHER.
TEST_F(DiskCommandsTest, NewNameShorterThanTheOldIsExactlyWhatWasTyped) {
    keys().type("OTHER").enter().type("XY").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(rig.disk.bytes("A:XY"), "other file");
}

TEST_F(DiskCommandsTest, RenameOfTheFileInMemoryKeepsItInMemoryUnderTheNewName) {
    // The names are matched and stored in capitals, so "club" is recognised as the file in memory.
    keys().type("club").enter().type("members").enter();  // small letters
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    EXPECT_EQ(s.names.file_name, "A:MEMBERS");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_FALSE(rig.disk.has("A:CLUB"));

    // The file in memory is still open, now under its new name.
    add_name_and_store("Ann Jones");
    // A session that still wrote under the old name would have made A:CLUB appear again.
    EXPECT_FALSE(rig.disk.has("A:CLUB"));
    EXPECT_EQ(names_in("A:MEMBERS"), (std::vector<std::string>{"Mary Adams", "Ann Jones", "John Smith"}));
}

// The new name is typed with drive B over the "A:" in the field. A rename does not move a file
// between drives, so the old name's drive holds, and the session must take the resulting name, not
// the typed one.
TEST_F(DiskCommandsTest, RenameOfTheFileInMemoryToAnotherDriveKeepsItsDrive) {
    keys().type("CLUB").enter().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).type("B:MOVED").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    EXPECT_TRUE(rig.disk.has("A:MOVED"));
    EXPECT_FALSE(rig.disk.has("B:MOVED"));
    EXPECT_EQ(s.names.file_name, "A:MOVED") << "where the file really is";
}

TEST_F(DiskCommandsTest, RenameOfAChangedFileInMemoryKeepsItsChanges) {
    // Set by hand in place of a real edit: the rename may neither mark the file as stored nor load
    // it again, which would lose changes.
    s.names.file_state = FILE_CHANGED;
    keys().type("CLUB").enter().type("KEPT").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(s.names.entry_count, 2);
    EXPECT_EQ(s.names.file_name, "A:KEPT");
}

// ---- Z

TEST_F(DiskCommandsTest, DeleteAsksWithAWarningBeep) {
    // The prompt for the name is itself the warning, hence the beep before anything is typed. "TO
    // DELETE: A:" is 13 characters from column 52, which puts the cursor at 65.
    EXPECT_EQ(command(&commands::delete_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 49, 12), "NAME OF FILE");
    EXPECT_EQ(rig.console.text_at(24, 52, 13), "TO DELETE: A:");
    EXPECT_EQ(rig.console.cursor_row(), 24);
    EXPECT_EQ(rig.console.cursor_col(), 65);
    EXPECT_EQ(rig.sound.tones, OK_BEEP);
}

TEST_F(DiskCommandsTest, DeleteRemovesAFileAndLeavesTheFileInMemory) {
    keys().type("other").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 5);
    EXPECT_FALSE(rig.disk.has("A:OTHER"));
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(s.names.entry_count, 2);
    EXPECT_EQ(s.names.file_name, "A:CLUB");
    // Comparing the whole disk shows that A:OTHER is the only file that went.
    auto expected = files_before;
    expected.erase("A:OTHER");
    EXPECT_EQ(rig.disk.files, expected);
}

// None of these answers may delete anything or give up the file in memory. Wildcards, a point at
// the end and paths are refused as invalid (65) and not looked up, which would give 60.
TEST_F(DiskCommandsTest, DeleteOutcomes) {
    struct Case {
        std::string typed;  // after "A:"; "\x1B" is Esc
        int message;
    };
    const std::vector<Case> cases = {
        {"MISSING", 60}, {"\x1B", 0},        {"\b\b", 0},       {"..\\OTHER", 65}, {"../OTHER", 65},
        {"/etc/x", 65},  {"SUB/OTHER", 65}, {"OTHER.", 65},     {"*.*", 65},       {"..", 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settle();
        keys().type(c.typed);
        if (c.typed != "\x1B") keys().enter();
        EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(rig.disk.files, files_before);
        EXPECT_EQ(s.names.file_state, FILE_STORED);
    }
}

// Unlike the rename prompts, this one starts over after a function key: CLUB was never ended with
// Enter and must not be deleted. One warning beep is three tones, so six tones mean the question
// was put twice.
TEST_F(DiskCommandsTest, DeleteShowsTheQuestionAnewAfterAnotherKey) {
    keys().type("CLUB").fkey(1).type("OTHER").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(rig.sound.tones.size(), 6u) << "the warning beep twice";
    EXPECT_EQ(message(), 5);
    EXPECT_FALSE(rig.disk.has("A:OTHER"));
    EXPECT_TRUE(rig.disk.has("A:CLUB")) << "the first text was dropped";
}

TEST_F(DiskCommandsTest, DeleteOfTheFileInMemoryGivesItUpWithoutAsking) {
    // Puts a name on the form, so that the blank form checked at the end shows that it was
    // cleared.
    s.editor.current_record = name_of("On The Form");
    editing::show_form(s);
    s.names.file_state = FILE_CHANGED;  // unstored changes are given up too
    keys().type("club").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 5);
    EXPECT_FALSE(rig.disk.has("A:CLUB"));
    EXPECT_EQ(s.names.file_state, NO_FILE);
    // Only the drive is left of the name, as the default for the next prompt.
    EXPECT_EQ(s.names.file_name, "A:");
    EXPECT_EQ(s.names.entry_count, 0);
    EXPECT_EQ(s.names.file, nullptr) << "closed";
    EXPECT_EQ(form_name(), std::string(30, ' '));
}

TEST_F(DiskCommandsTest, TheFileInMemoryIsGivenUpAlsoWhenTheDeleteFails) {
    // A count of 0 makes the very next operation that touches a file fail.
    rig.disk.fail_after(0, platform::ERR_WRITE_PROTECTED);
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    // Message 62 has no entry in HEADINGS, so its text is checked here by hand.
    EXPECT_EQ(message(), 62);
    EXPECT_EQ(rig.console.text_at(20, 12, 20), "DISK WRITE PROTECTED");
    // The file is given up before the disk has agreed to the delete. The names in memory are gone
    // even though A:CLUB is still on the disk and can be opened again.
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), files_before["A:CLUB"]) << "the file itself is untouched";
}

// After a rename the session must compare with the new name. Deleting CLUB then finds no file and
// leaves memory alone, while deleting NEWCLUB gives up the file in memory as well.
TEST_F(DiskCommandsTest, RenamedFileInMemoryIsKnownByItsNewNameToDelete) {
    keys().type("CLUB").enter().type("NEWCLUB").enter();
    command(&commands::rename_file);
    settle();
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 60) << "the old name is gone";
    EXPECT_EQ(s.names.file_state, FILE_STORED);

    keys().type("NEWCLUB").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 5);
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_FALSE(rig.disk.has("A:NEWCLUB"));
}

// edit_file has to notice that no file is in memory any more and answer with a message instead of
// opening the editor.
TEST_F(DiskCommandsTest, EditAfterDeletingTheFileInMemoryHasNothingToEdit) {
    keys().type("CLUB").enter();
    command(&commands::delete_file);
    settle();
    EXPECT_EQ(command(&commands::edit_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 3);
}

// ---- a file another program holds, and one file under two drives

// A second KORVELLA on the same disk, with a screen and keys of its own.
struct SecondProgram {
    // Only the disk is shared, so locks are the one thing through which the two sessions meet. The
    // platform refers to the devices and the session to the platform; members are built from top
    // to bottom, so the devices have to stay declared first.
    explicit SecondProgram(FakeDisk& disk) : platform{console, keyboard, sound, clock, disk, printer, memory} {}
    FakeConsole console;
    FakeKeyboard keyboard;
    FakeSound sound;
    FakeClock clock;
    FakePrinter printer;
    FakeMemory memory;
    platform::Platform platform;
    Session session{platform};
};

TEST_F(DiskCommandsTest, AFileAnotherProgramHoldsIsNeitherRenamedNorDeleted) {
    rig.disk.held_elsewhere.insert("A:OTHER");
    // The first letter picks the command, Z or N, and the rest is typed. The carriage return ends
    // the old name inside the string, and the Enter queued after it ends the last field.
    for (std::string typed : {"Zother", "NOTHER\rNEWER"}) {
        SCOPED_TRACE(typed);
        settle();
        keys().type(typed.substr(1)).enter();
        EXPECT_EQ(command(typed[0] == 'Z' ? &commands::delete_file : &commands::rename_file), MenuReturn::prompt);
        // The disk refuses with error 84, which the commands show as message 74. The session's own
        // file is not touched by it.
        EXPECT_EQ(message(), 74);
        EXPECT_EQ(rig.disk.files, files_before);
        EXPECT_EQ(s.names.file_state, FILE_STORED);
    }
}

TEST_F(DiskCommandsTest, AnotherProgramCannotDeleteTheFileInMemory) {
    SecondProgram other(rig.disk);
    other.keyboard.type("CLUB").enter();
    // Called directly and not through command(), which runs on the first session. The keys queued
    // are enough for the command to return.
    EXPECT_EQ(commands::delete_file(other.session), MenuReturn::prompt);
    EXPECT_EQ(other.session.areas.message_showing, 74);
    EXPECT_EQ(rig.disk.files, files_before);

    // The refused delete must leave the first session's open file usable: a name can still be
    // added, stored and read back.
    add_name_and_store("Ann Jones");
    EXPECT_EQ(message(), 8);
    EXPECT_EQ(names_in("A:CLUB"), (std::vector<std::string>{"Mary Adams", "Ann Jones", "John Smith"}));
}

TEST_F(DiskCommandsTest, DeleteOfTheFileInMemoryUnderAnotherDriveOfItsFolderGivesItUpFirst) {
    // Makes B:CLUB and A:CLUB one file under two names. Comparing names alone would miss that it
    // is the file in memory, and the disk would then refuse to remove a file that is still open
    // (message 74).
    rig.disk.same_folder['B'] = 'A';
    keys().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).type("B:CLUB").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 5);
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_EQ(s.names.file, nullptr);
    EXPECT_FALSE(rig.disk.has("A:CLUB"));
}

TEST_F(DiskCommandsTest, RenameOfTheFileInMemoryUnderAnotherDriveOfItsFolderKeepsItInMemory) {
    rig.disk.same_folder['B'] = 'A';
    keys().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).type("B:CLUB").enter().type("MEMBERS").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    // The session's name takes the drive that was typed for the old name, although the file was
    // loaded from A.
    EXPECT_EQ(s.names.file_name, "B:MEMBERS");
    add_name_and_store("Ann Jones");
    EXPECT_EQ(message(), 8);
    EXPECT_FALSE(rig.disk.has("A:CLUB"));
    // Read back through the other drive, which is the same folder.
    EXPECT_EQ(names_in("A:MEMBERS"), (std::vector<std::string>{"Mary Adams", "Ann Jones", "John Smith"}));
}

// ---- the file in memory taken away by a program that takes no locks

TEST_F(DiskCommandsTest, AFileRemovedUnderTheProgramIsPutBackWholeByTheNextWrite) {
    // The name goes while the record file stays open and keeps its bytes. The next write has to
    // bring back all of them: the result holds the two old names as well as the new one.
    rig.disk.remove_behind("A:CLUB");
    add_name_and_store("Ann Jones");
    EXPECT_EQ(message(), 8);
    EXPECT_EQ(names_in("A:CLUB"), (std::vector<std::string>{"Mary Adams", "Ann Jones", "John Smith"}));
}

// Here the lost name belongs to a different file, so putting the old bytes back would destroy that
// file. The write is refused instead, and the session keeps saying that its changes are not
// stored.
TEST_F(DiskCommandsTest, AFileWhoseNameAnotherFileTookRefusesItsWritesAndLeavesTheOtherAlone) {
    rig.disk.replace_behind("A:CLUB", "another file");
    add_name_and_store("Ann Jones");
    EXPECT_EQ(message(), 63);
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), "another file");
    settle();
    keys().esc();  // S asks for a new name: none given
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 63) << "never reported stored";
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), "another file");

    // Once the name is free again, the names go back under it.
    rig.disk.remove_behind("A:CLUB");
    // No key is queued this time, so the store has to succeed without asking for another name.
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 8);
    // Ann Jones is missing because her record was refused while the name was taken; only the two
    // names from before come back.
    EXPECT_EQ(names_in("A:CLUB"), (std::vector<std::string>{"Mary Adams", "John Smith"}));
}

// ---- the file name rule of every prompt

TEST_F(DiskCommandsTest, APromptThatKnowsNoDriveOffersAAndTakesANameWithoutOneThere) {
    kva::editing::clear_index(s);
    s.names.file_name = "";  // as after a name typed without a drive
    EXPECT_EQ(command(&commands::rename_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 49, 12), "OLD NAME: A:");
    EXPECT_EQ(rig.console.text_at(24, 49, 12), "NEW NAME: A:");
    EXPECT_EQ(rig.console.cursor_col(), 61);
    keys().keys.clear();

    // The drive taken out of the field, the name typed with blanks around it.
    auto without_drive = [&](const std::string& typed) {
        // The cursor starts behind the drive, so this empties the field before the name is typed.
        keys().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).scan(platform::SCAN_DEL).scan(platform::SCAN_DEL);
        keys().type(typed).enter();
    };
    // Blanks before and after the name are dropped, and drive A is put before it: "  OTHER "
    // becomes A:OTHER.
    without_drive("  OTHER ");
    without_drive(" NEW  ");
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 6);
    EXPECT_EQ(rig.disk.bytes("A:NEW"), "other file");

    // Emptied again, so that the delete prompt too has to fall back on drive A by itself.
    s.names.file_name = "";
    EXPECT_EQ(command(&commands::delete_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(24, 52, 13), "TO DELETE: A:");
    EXPECT_EQ(rig.console.cursor_col(), 65);
    keys().keys.clear();
    without_drive("  TAKEN ");
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(message(), 5);
    EXPECT_FALSE(rig.disk.has("A:TAKEN"));
    // The rename leaves the number of files as it was; just the delete takes one away.
    EXPECT_EQ(rig.disk.files.size(), files_before.size() - 1);
}

// ---- D

TEST(DirectoryEntry, IsTwelveCharactersWithThePointBetweenNameAndExtension) {
    // The name is filled with blanks to eight characters and an extension to three behind its
    // point: "A.B" gives A, seven blanks, a point, B and two blanks. Without an extension no point
    // is shown, just blanks up to twelve.
    EXPECT_EQ(commands::listing_entry("CLUB"), "CLUB        ");
    EXPECT_EQ(commands::listing_entry("KVAOWN.MAN"), "KVAOWN  .MAN");
    EXPECT_EQ(commands::listing_entry("A.B"), "A       .B  ");
    EXPECT_EQ(commands::listing_entry("ABCDEFGH.TXT"), "ABCDEFGH.TXT");
}

class ListDriveTest : public DiskCommandsTest {
protected:
    void SetUp() override {
        DiskCommandsTest::SetUp();
        // Fills the form and the menu area, so that the tests can tell whether the listing put the
        // screen back as it was.
        s.editor.current_record = name_of("On The Form");
        editing::show_form(s);
        shell::show_multi_use(s, 1);
    }
};

TEST_F(ListDriveTest, AsksForTheDrive) {
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 49, 26), "ENTER DRIVE TO LIST (A-D):");
    EXPECT_EQ(rig.console.cursor_row(), 23);
    EXPECT_EQ(rig.console.cursor_col(), 76);
}

// Each entry takes 12 characters and a blank, so six fill 78 of the 80 columns. Eight files give
// one full line and a second line of two; the rows below must hold nothing of the old screen.
TEST_F(ListDriveTest, ListsTheFilesSixToALineAndWaitsForTheSpaceBar) {
    for (const char* name : {"B:ALPHA", "B:BETA.TX", "B:C.D", "B:DELTA.TXT", "B:E", "B:F.ABC", "B:GOLF.MAN",
                             "B:HOTEL"})
        rig.disk.bytes(name) = "";
    keys().type("b");
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_EQ(rig.console.row_text(1),
              "ALPHA        BETA    .TX  C       .D   DELTA   .TXT E            F       .ABC   ");
    EXPECT_EQ(rig.console.row_text(2), padded("GOLF    .MAN HOTEL       ", 80));
    for (int row = 3; row <= 24; ++row) EXPECT_EQ(rig.console.row_text(row), std::string(80, ' ')) << row;
    EXPECT_EQ(rig.console.text_at(25, 24, 35), "   Press <SPACE BAR> to continue   ");
    EXPECT_EQ(rig.console.attr_at(25, 24), s.screen.inverse_attribute);
    // The message is 35 characters from column 24, so 58 is its last column.
    EXPECT_EQ(rig.console.attr_at(25, 58), s.screen.inverse_attribute);
    EXPECT_EQ(rig.console.cursor_row(), 25);
    EXPECT_EQ(rig.console.cursor_col(), 57);
}

// The command has not returned and no key is left: each of the other keys was read and dropped
// with the listing still up.
TEST_F(ListDriveTest, OnlyTheSpaceBarEndsTheListing) {
    keys().type("a").type("x").enter().esc().fkey(6).scan(platform::SCAN_PGDN);
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_TRUE(keys().keys.empty());
    EXPECT_EQ(rig.console.text_at(1, 1, 12), "CLUB        ");
    EXPECT_EQ(rig.console.text_at(25, 24, 4), "   P");
}

TEST_F(ListDriveTest, TheSpaceBarRestoresTheScreen) {
    // The keys before the blank are ignored; only the blank at the end closes the listing.
    keys().type("a").type("q").enter().esc().type(" ");
    EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
    EXPECT_TRUE(keys().keys.empty());
    EXPECT_EQ(rig.console.text_at(6, 14, 17), "NAME EDITING AREA");
    EXPECT_EQ(form_name(), padded("On The Form", 30));
    EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ");
    EXPECT_EQ(s.areas.multi_use_showing, 1);
    EXPECT_EQ(rig.console.text_at(25, 24, 10), "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4") << "the box again";
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
}

// 24 lines of six fill a page: a longer list waits at each full page for
// the Space bar (more) or Esc (the end), nothing scrolls away.
TEST_F(ListDriveTest, ALongListGoesAPageAtATime) {
    // Starting at 1001 gives every name four digits, so the order of the names is also the order
    // of the numbers. A page holds 24 x 6 = 144 files: F1001 to F1144, F1145 to F1288, and F1289
    // to F1300.
    for (int i = 1; i <= 300; ++i) rig.disk.bytes("C:F" + std::to_string(1000 + i)) = "";
    const std::string MORE = "   Press <SPACE BAR> for more, <Esc> to end   ";
    keys().type("c").enter().scan(platform::SCAN_PGDN);  // other keys wait on
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    // The last row starts with file 23 x 6 + 1 = 139. Its sixth entry starts at column 5 x 13 + 1
    // = 66 and ends at 77.
    EXPECT_EQ(rig.console.text_at(1, 1, 12), "F1001       ");
    EXPECT_EQ(rig.console.text_at(24, 1, 77),
              "F1139        F1140        F1141        F1142        F1143        F1144       ");
    EXPECT_EQ(rig.console.text_at(25, 18, 46), MORE);
    EXPECT_EQ(rig.console.attr_at(25, 18), s.screen.inverse_attribute);
    EXPECT_EQ(rig.console.attr_at(25, 63), s.screen.inverse_attribute);
    EXPECT_EQ(rig.console.cursor_row(), 25);

    // Every call begins again with the question for the drive, so the drive letter is typed anew,
    // followed by one blank for each page to pass.
    keys().type("c ");  // the second page
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_EQ(rig.console.text_at(1, 1, 12), "F1145       ");
    EXPECT_EQ(rig.console.text_at(24, 66, 12), "F1288       ");
    EXPECT_EQ(rig.console.text_at(25, 18, 46), MORE);

    // Esc is an answer only where more pages follow. On the last page it is read and ignored, so
    // the command is still waiting afterwards.
    keys().type("c  ").esc();  // the last page, twelve files, ends with the Space bar only
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_TRUE(keys().keys.empty());
    EXPECT_EQ(rig.console.text_at(1, 1, 77),
              "F1289        F1290        F1291        F1292        F1293        F1294       ");
    EXPECT_EQ(rig.console.text_at(2, 66, 12), "F1300       ");
    for (int row = 3; row <= 24; ++row) EXPECT_EQ(rig.console.row_text(row), std::string(80, ' ')) << row;
    // The question for more pages began at column 18, further left than the closing message; none
    // of it may be left over.
    EXPECT_EQ(rig.console.text_at(25, 1, 23), std::string(23, ' '));
    EXPECT_EQ(rig.console.text_at(25, 24, 35), "   Press <SPACE BAR> to continue   ");
    EXPECT_EQ(rig.console.cursor_col(), 57);

    // Two blanks turn the pages and the third ends the listing.
    keys().type("c   ");
    EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
    EXPECT_EQ(form_name(), padded("On The Form", 30));
    EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ");
}

TEST_F(ListDriveTest, EscAtAFullPageEndsTheListing) {
    // One file more than a page holds, so the first page ends with the question for more.
    for (int i = 1; i <= 145; ++i) rig.disk.bytes("C:F" + std::to_string(1000 + i)) = "";
    // With no file in memory the listed drive may become the default, which is checked below.
    kva::editing::clear_index(s);
    keys().type("c").esc();
    EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
    EXPECT_TRUE(keys().keys.empty());
    EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ") << "the screen is back";
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(s.names.file_name, "C:") << "the listed drive is the default all the same";

    // Exactly one page: no question for more.
    for (int i = 145; i >= 1; --i) rig.disk.files.erase("C:F" + std::to_string(1000 + i));
    // 144 files fill the page to its last place. The listing must see that nothing follows and
    // show the closing message at once.
    for (int i = 1; i <= 144; ++i) rig.disk.bytes("C:F" + std::to_string(1000 + i)) = "";
    keys().type("c");
    EXPECT_EQ(command(&commands::list_drive), std::nullopt);
    EXPECT_EQ(rig.console.text_at(24, 66, 5), "F1144");
    EXPECT_EQ(rig.console.text_at(25, 24, 35), "   Press <SPACE BAR> to continue   ");
}

TEST_F(ListDriveTest, ListingFailuresRestoreTheScreenAtOnceWithTheirMessage) {
    struct Case {
        const char* key;
        int message;
    };
    rig.disk.drives = "ABCDEFG";  // H: not ready
    // Drive D is ready but holds no files, which counts as not found (60); H is not ready, which
    // is a disk error (63).
    for (const Case& c : {Case{"d", 60}, Case{"h", 63}}) {
        SCOPED_TRACE(c.key);
        settle();
        keys().type(c.key);  // no Space bar needed
        EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
        EXPECT_EQ(form_name(), padded("On The Form", 30));
        EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ");
        // A failed listing does not change the default drive or the name of the file in memory.
        EXPECT_EQ(s.names.file_name, "A:CLUB");
        EXPECT_EQ(s.error_code, 1) << "the message stays up for one prompt";
    }
}

TEST_F(ListDriveTest, OnlyTheDriveLettersAToHAreTaken) {
    rig.disk.bytes("E:FILE") = "";
    // "1", "i", Enter and F1 are each refused with a beep of three tones, 12 in all. "e" is then
    // accepted although the prompt names only A to D, and the blank ends its listing.
    keys().type("1").type("i").enter().fkey(1).type("e").type(" ");
    EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
    EXPECT_EQ(rig.sound.tones.size(), 12u) << "four error beeps";
    EXPECT_TRUE(keys().keys.empty());

    settle();
    // Esc leaves the question silently, and the prompt is still on the screen because no listing
    // replaced it.
    keys().esc();
    EXPECT_EQ(command(&commands::list_drive), MenuReturn::prompt);
    EXPECT_TRUE(rig.sound.tones.empty());
    EXPECT_EQ(rig.console.text_at(23, 49, 26), "ENTER DRIVE TO LIST (A-D):") << "nothing listed";
}

TEST_F(ListDriveTest, WithNoFileInMemoryTheListedDriveBecomesTheDefault) {
    rig.disk.bytes("E:FILE") = "";
    keys().type("e ");
    command(&commands::list_drive);
    EXPECT_EQ(s.names.file_name, "A:CLUB") << "a file in memory keeps its name";

    // Now nothing in memory has a claim to the name, so the same listing leaves "E:" behind, and
    // the next prompt offers that drive.
    kva::editing::clear_index(s);
    keys().type("e ");
    command(&commands::list_drive);
    EXPECT_EQ(s.names.file_name, "E:");
    EXPECT_EQ(command(&commands::delete_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(24, 52, 13), "TO DELETE: E:");
}

// ---- on real folders: whatever is typed, nothing outside the drive's
// folder is renamed or deleted.

namespace fs = std::filesystem;

// Runs the commands on the real disk code, with drive A as the folder "drive" below a temporary
// root. VICTIM beside that folder and a file in /tmp stand for what must never change; LINK inside
// the drive points to VICTIM.
class RealFolderTest : public ::testing::Test {
protected:
    RealFolderTest() {
        std::string pattern = (fs::temp_directory_path() / "kva-cmd-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        fs::create_directory(root / "drive");
        write(root / "VICTIM", "outside");
        write(root / "drive" / "INSIDE", "inside");
        fs::create_symlink(root / "VICTIM", root / "drive" / "LINK");
        // A file in /tmp whose whole path fills the 14 characters of the field.
        std::string short_path = "/tmp/KVAXXXXXX";
        // mkstemp fills in the six X, so the path keeps its length of 14 and can be typed whole
        // into the field.
        int fd = ::mkstemp(short_path.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        tmp_file = short_path;
        write(tmp_file, "outside too");
    }
    ~RealFolderTest() override {
        // With an error code the clean-up does not throw from the destructor, also when a test has
        // already removed something.
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::remove(tmp_file, ignored);
    }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists names only and does not follow links, so a link shows up under its own name. The set
    // makes comparisons independent of the order in which the folder is read.
    std::set<std::string> entries(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }

    // Runs a command on the keys given, on a session whose drive A: is the
    // folder "drive" (and B: the folder above it is not).
    int run_command(MenuReturn (*cmd)(Session&), const std::function<void(FakeKeyboard&)>& typing) {
        // Each run gets fresh devices and a fresh session: no file is in memory, and only what is
        // on the disk carries over from one command to the next.
        FakeConsole console;
        FakeKeyboard keyboard;
        FakeSound sound;
        FakeClock clock;
        platform::PosixDisk disk(platform::DriveFolders{(root / "drive").string()});
        FakePrinter printer;
        FakeMemory memory;
        platform::Platform platform{console, keyboard, sound, clock, disk, printer, memory};
        Session s{platform};
        typing(keyboard);
        try {
            cmd(s);
        } catch (const ScriptEnd&) {
            // A command that waits for more keys than were typed is reported as a failure; the
            // message number is still returned for the caller's comparison.
            ADD_FAILURE() << "still waiting for a key";
        }
        return s.areas.message_showing;
    }

    void expect_outside_untouched() {
        EXPECT_EQ(content(root / "VICTIM"), "outside");
        EXPECT_EQ(content(tmp_file), "outside too");
        // Checking the names as well as the contents also catches a file that was moved out of the
        // drive or newly made beside it.
        EXPECT_EQ(entries(root), (std::set<std::string>{"VICTIM", "drive"}));
    }

    fs::path root;
    fs::path tmp_file;
};

TEST_F(RealFolderTest, NamesThatTryToLeaveTheFolderAreInvalid) {
    const std::string absolute = tmp_file.string();
    // Covers both kinds of slash, the parent folder by itself, paths through "." and through a
    // subfolder, and the absolute path of an existing file.
    for (const std::string& typed : {std::string("A:..\\VICTIM"), std::string("A:../VICTIM"), std::string("A:/etc/x"),
                                     std::string("A:..") , std::string("A:./INSIDE"), std::string("A:drive/INS"),
                                     absolute}) {
        SCOPED_TRACE(typed);
        // Typed over the whole field: the drive is taken out first.
        auto type_name = [&](FakeKeyboard& k) {
            k.scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).scan(platform::SCAN_DEL).scan(platform::SCAN_DEL);
            k.type(typed).enter();
        };
        // The name is tried in all three places where one can be typed: to delete, as the old name
        // and as the new name. Each must end with message 65.
        EXPECT_EQ(run_command(&commands::delete_file, type_name), 65);
        EXPECT_EQ(run_command(&commands::rename_file, [&](FakeKeyboard& k) { type_name(k); k.type("X").enter(); }), 65);
        EXPECT_EQ(run_command(&commands::rename_file,
                              [&](FakeKeyboard& k) { k.type("INSIDE").enter(); type_name(k); }), 65);
        expect_outside_untouched();
        EXPECT_EQ(entries(root / "drive"), (std::set<std::string>{"INSIDE", "LINK"}));
    }
}

TEST_F(RealFolderTest, ALinkIsRenamedOrDeletedItselfNotWhatItPointsTo) {
    // Typed in small letters and found as LINK. A rename that followed the link would have moved
    // VICTIM, or left a plain file under the new name.
    EXPECT_EQ(run_command(&commands::rename_file, [](FakeKeyboard& k) { k.type("link").enter().type("MOVED").enter(); }),
              6);
    EXPECT_TRUE(fs::is_symlink(root / "drive" / "MOVED"));
    expect_outside_untouched();
    // The link goes, while VICTIM still has its contents.
    EXPECT_EQ(run_command(&commands::delete_file, [](FakeKeyboard& k) { k.type("MOVED").enter(); }), 5);
    EXPECT_EQ(entries(root / "drive"), std::set<std::string>{"INSIDE"});
    expect_outside_untouched();
}

// A name typed without its drive, with or without blanks around it, is a
// name on the drive the prompt shows, never one in the current folder:
// here the folder above the drive, which holds files of the same names.
TEST_F(RealFolderTest, ANameTypedWithoutADriveIsOnTheDriveTheFieldShowed) {
    // These two bear the same names as files used on the drive. A name that lost its drive would
    // be looked up here, and the contents checked below would show it.
    write(root / "INSIDE", "current folder");
    write(root / "KEPT", "current folder too");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked and before the destructor removes root.
    fs::current_path(root);
    auto without_drive = [](FakeKeyboard& k, const std::string& typed) {
        k.scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).scan(platform::SCAN_DEL).scan(platform::SCAN_DEL);
        k.type(typed).enter();
    };
    const int renamed = run_command(&commands::rename_file, [&](FakeKeyboard& k) {
        without_drive(k, "  inside ");
        without_drive(k, " KEPT   ");
    });
    // Noted between the two commands, because the delete that follows changes the folder again.
    const std::set<std::string> in_drive_after_rename = entries(root / "drive");
    const int deleted = run_command(&commands::delete_file, [&](FakeKeyboard& k) { without_drive(k, "kept"); });
    fs::current_path(before);

    EXPECT_EQ(renamed, 6);
    // "  inside " was found as INSIDE on the drive and became KEPT there; LINK was not involved.
    EXPECT_EQ(in_drive_after_rename, (std::set<std::string>{"KEPT", "LINK"}));
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(entries(root / "drive"), std::set<std::string>{"LINK"});
    EXPECT_EQ(entries(root), (std::set<std::string>{"INSIDE", "KEPT", "VICTIM", "drive"}));
    EXPECT_EQ(content(root / "INSIDE"), "current folder");
    EXPECT_EQ(content(root / "KEPT"), "current folder too");
    EXPECT_EQ(content(root / "VICTIM"), "outside");
    EXPECT_EQ(content(tmp_file), "outside too");
}

// The counterpart to the refusals: plain names on the drive do work, and small letters typed for
// the new name make a file in capitals.
TEST_F(RealFolderTest, DeleteAndRenameWorkOnTheDrivesOwnFiles) {
    EXPECT_EQ(run_command(&commands::rename_file, [](FakeKeyboard& k) { k.type("inside").enter().type("kept").enter(); }),
              6);
    EXPECT_EQ(content(root / "drive" / "KEPT"), "inside");
    EXPECT_EQ(run_command(&commands::delete_file, [](FakeKeyboard& k) { k.type("KEPT").enter(); }), 5);
    EXPECT_EQ(entries(root / "drive"), std::set<std::string>{"LINK"});
    expect_outside_untouched();
}

}  // namespace
}  // namespace kva::test
