/*
 * Runs the name editor on scripts of keys and checks that the form on the screen, the index in
 * memory and the name file on the fake disk agree afterwards. A test loads or creates a file,
 * queues keys, calls edit() and reads the results back through the helpers of EditorTest. edit()
 * is true when the editor ended by itself and false when the keys ran out while it still waited,
 * which is how a form is looked at in the middle of editing. The session lives on between calls,
 * so a second edit() in a test starts from the position, add mode and index the first one left.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/editing/test_name_editor_fixture.h"
#include "platform/terminal/keyboard.h"
#include "printing/printer_channel.h"
#include "shell/field_input.h"

namespace kva::test {
namespace {

using namespace namefile;
using platform::SCAN_DOWN;
using platform::SCAN_END;
using platform::SCAN_HOME;
using platform::SCAN_PGDN;
using platform::SCAN_PGUP;
using platform::SCAN_UP;

// 25 characters wide, the same as the area at row 18, column 11 that the tests read; 25 blanks
// there mean that no marker is shown.
const std::string MARKER = "  SELECTED FOR PRINTING  ";

class NameEditorTest : public EditorTest {
protected:
    // The order in the file differs from the sorted order on purpose. Smith, Adams and Jones have
    // slots 1, 2 and 3, while the positions are Adams 1, Jones 2 and Smith 3, so a mix-up of slot
    // and position shows.
    void SetUp() override {
        load_file({name_of("John Smith", "1 High St", "Bath BA1 1AA"), name_of("Mary Adams", "2 Low Rd"),
                   name_of("Ann Jones", "3 Mill Lane", "Leeds LS1 4AP")});
    }
};

// ---- the form and moving about on it

TEST_F(NameEditorTest, ShowsTheNameAtCurrentPosWithTheKeyHelp) {
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), padded("Mary Adams", 30));
    EXPECT_EQ(on_form(2), padded("2 Low Rd", 30));
    EXPECT_EQ(rig.console.text_at(16, 14, 5), "     ");
    EXPECT_EQ(rig.console.text_at(20, 3, 41), "F1 Add New Name(s)  \xB3  F6    Done Editing");
    EXPECT_EQ(rig.console.text_at(24, 3, 38), "F5 Print Record     \xB3  End   Last Line");
    // NAME is on row 8 and CODE on row 16, with one row for each of the nine fields; column 14 is
    // the first column of a field.
    EXPECT_EQ(rig.console.cursor_row(), 8);
    EXPECT_EQ(rig.console.cursor_col(), 14);
    EXPECT_TRUE(s.input.esc_is_text);
}

TEST_F(NameEditorTest, CursorKeysMoveBetweenFieldsKeepingTheColumnCutToTheWidth) {
    struct Case {
        const char* what;
        std::function<void(FakeKeyboard&)> keys;
        int row, col;
    };
    // The kept column is cut to the width of the field it enters. From column 30 of ADD3 the
    // cursor lands in column 25 of DEAR, on screen 14 + 24 = 38, and in column 4 of CODE, 14 + 3 =
    // 17.
    const std::vector<Case> cases = {
        {"Up on NAME stays", [](FakeKeyboard& k) { k.scan(SCAN_UP); }, 8, 14},
        {"End goes to CODE", [](FakeKeyboard& k) { k.scan(SCAN_END); }, 16, 14},
        {"Down on CODE stays", [](FakeKeyboard& k) { k.scan(SCAN_END).scan(SCAN_DOWN); }, 16, 14},
        {"Home from CODE", [](FakeKeyboard& k) { k.scan(SCAN_END).scan(SCAN_HOME); }, 8, 14},
        {"Enter moves down to column 1",
         [](FakeKeyboard& k) { k.scan(SCAN_DOWN).type("xy").enter(); }, 10, 14},
        {"column 30 of ADD3 is column 25 of DEAR",
         [](FakeKeyboard& k) {
             k.enter().enter().enter().type(std::string(30, 'x')).scan(SCAN_DOWN);
         },
         12, 14 + 24},
        {"and column 4 of CODE",
         [](FakeKeyboard& k) {
             k.enter().enter().enter().type(std::string(30, 'x'));
             // ADD3 is on row 11, so five times Down ends on row 16, CODE.
             for (int i = 0; i < 5; ++i) k.scan(SCAN_DOWN);
         },
         16, 14 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start on the same name with no keys left from the case before.
        s.editor.current_pos = 1;
        keys().keys.clear();
        c.keys(keys());
        EXPECT_FALSE(edit());
        EXPECT_EQ(rig.console.cursor_row(), c.row);
        EXPECT_EQ(rig.console.cursor_col(), c.col);
        // CODE, on row 16, is the one field where Esc is a command; in the others it is typed as
        // text.
        EXPECT_EQ(s.input.esc_is_text, c.row != 16);
    }
}

TEST_F(NameEditorTest, PagesInAlphabeticalOrderAndStopsAtTheEnds) {
    struct Case {
        int pgdn, pgup;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {1, 0, "Ann Jones"}, {2, 0, "John Smith"}, {3, 0, "John Smith"},
        {0, 1, "Mary Adams"}, {2, 1, "Ann Jones"}, {3, 5, "Mary Adams"},
    };
    // Steps beyond an end are lost, not saved up. With 3 PgDn and 5 PgUp the position goes 1, 2,
    // 3, 3 and then 2, 1, 1, 1, 1, which is Mary Adams.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pgdn) + " PgDn, " + std::to_string(c.pgup) + " PgUp");
        s.editor.current_pos = 1;
        for (int i = 0; i < c.pgdn; ++i) keys().scan(SCAN_PGDN);
        for (int i = 0; i < c.pgup; ++i) keys().scan(SCAN_PGUP);
        keys().fkey(6);
        ASSERT_TRUE(edit());
        EXPECT_EQ(form_name(), padded(c.shown, 30));
        EXPECT_EQ(s.editor.shown_pos, pos_of(c.shown));
    }
}

TEST_F(NameEditorTest, ALastNameIsReadAfreshOnPgDn) {
    // Position 3 is John Smith, the last name. The typed text is longer than the old one, so
    // nothing of John Smith remains behind it.
    s.editor.current_pos = 3;
    keys().type("CHANGED ON SCREEN");
    // The form is changed and so stored; PgDn on the last name shows it again as stored.
    keys().scan(SCAN_PGDN);
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), padded("CHANGED ON SCREEN", 30));
    EXPECT_EQ(stored_at(3)[F_NAME], padded("CHANGED ON SCREEN", 30));
}

// ---- leaving a name stores it

TEST_F(NameEditorTest, EveryWayOfLeavingAChangedNameStoresIt) {
    struct Case {
        const char* what;
        std::function<void(FakeKeyboard&)> leave;
    };
    const std::vector<Case> cases = {
        {"PgDn", [](FakeKeyboard& k) { k.scan(SCAN_PGDN); }},
        {"PgUp", [](FakeKeyboard& k) { k.scan(SCAN_PGUP); }},
        {"F1", [](FakeKeyboard& k) { k.fkey(1); }},
        {"F4 (search skipped)", [](FakeKeyboard& k) { k.fkey(4).fkey(6); }},
        {"F6", [](FakeKeyboard& k) { k.fkey(6); }},
        {"Enter on CODE", [](FakeKeyboard& k) { k.scan(SCAN_END).enter(); }},
        {"Esc in CODE", [](FakeKeyboard& k) { k.scan(SCAN_END).esc(); }},
        {"F3 answered N, then F6", [](FakeKeyboard& k) { k.fkey(3).type("n").fkey(6); }},
        {"F3 answered with Esc, then F6", [](FakeKeyboard& k) { k.fkey(3).esc().fkey(6); }},
        {"F3 answered with F1, then F6", [](FakeKeyboard& k) { k.fkey(3).fkey(1).fkey(6); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new text for each case, so that what an earlier case stored cannot pass for this one.
        const std::string add1 = "Flat " + std::to_string(++n);
        s.editor.current_pos = 2;  // Ann Jones
        keys().enter().type(add1);
        c.leave(keys());
        // Some ways of leaving go on to another form. The F6 keys end the editor after those, and
        // the ones not needed are cleared below.
        keys().fkey(6).fkey(6).fkey(6);
        edit();
        keys().keys.clear();
        // Typing overwrites and does not clear the field: "Flat 1" on "3 Mill Lane" gives "Flat 1
        // Lane", hence the test of the beginning only.
        EXPECT_TRUE(stored_at(pos_of("Ann Jones"))[F_ADD1].starts_with(add1));
        EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    }
}

TEST_F(NameEditorTest, MovingAboutAndPrintingStoreNothing) {
    const auto before = rig.disk.bytes("A:CLUB");
    // F7 and F8 belong here because a mark is kept in the index, as the sign of the slot, and not
    // in the file.
    keys().scan(SCAN_DOWN).scan(SCAN_UP).fkey(5).fkey(7).fkey(8).scan(SCAN_PGDN).fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), before);
    EXPECT_EQ(s.names.file_state, FILE_STORED);
}

TEST_F(NameEditorTest, AChangedKeyIsSortedIntoPlaceWhenTheEditorEnds) {
    keys().type("Mary Zander").fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_FALSE(s.names.alpha_unsorted);
    // The key is the start of the last word in capitals, cut to five letters. ZANDE sorts behind
    // JONES and SMITH, which moves the name from position 1 to 3.
    EXPECT_EQ(s.names.at(3).alpha_key, "ZANDE");
    EXPECT_EQ(s.editor.current_pos, 3) << "the editor stays on the name it showed last";
    EXPECT_EQ(s.editor.shown_pos, 3);
    EXPECT_EQ(s.editor.add_mode, 0);
    EXPECT_FALSE(s.input.esc_is_text);
    EXPECT_EQ(rig.console.text_at(18, 11, 25), std::string(25, ' '));
}

TEST_F(NameEditorTest, EscIsTextInTheLinesButEndsEditingInCode) {
    keys().esc().scan(SCAN_END).esc();
    ASSERT_TRUE(edit());
    // The first Esc replaced the M. The literal is split because the a after \x1B is a hex digit
    // and would be taken into the escape.
    EXPECT_EQ(stored_at(pos_of("\x1B"))[F_NAME], padded("\x1B" "ary Adams", 30));
}

// ---- adding names

TEST_F(NameEditorTest, NamesAreAddedOneAfterAnotherOnBlankForms) {
    new_file("A:NEW");
    auto& k = keys();
    k.type("John Smith").enter().type("1 High St").enter().enter().type("Bath BA1 1AA");
    // From ADD3 five Enters reach CODE, and the sixth leaves the form and stores the name.
    for (int i = 0; i < 6; ++i) k.enter();
    for (int i = 0; i < 9; ++i) k.enter();  // a blank form left untouched stores nothing
    k.type("Mary Adams");
    // After the ten letters of Mary Adams the cursor is in column 11. CODE is four wide, so the 7
    // goes into its fourth column.
    k.scan(SCAN_END).type("7").enter();
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), std::string(30, ' ')) << "a blank form for the next name";
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.names.entry_count, 2);
    EXPECT_EQ(s.names.name_count, 2);

    k.keys.clear();
    k.scan(SCAN_PGUP).fkey(6);
    // Starts the second run in add mode, so that PgUp is pressed on a blank form and not on a
    // stored name.
    s.editor.add_mode = 1;
    ASSERT_TRUE(edit());
    EXPECT_EQ(form_name(), padded("Mary Adams", 30)) << "PgUp after adding pages in sorted order";
    EXPECT_EQ(s.names.at(1).alpha_key, "ADAMS");
    EXPECT_EQ(s.names.at(2).alpha_key, "SMITH");
    const NameRecord smith = stored_at(2);
    EXPECT_EQ(smith[F_ADD3], padded("Bath BA1 1AA", 30));
    // The ZIP key is six characters long and begins where the postcode does, not at the start of
    // the field: BA1 1AA is cut to BA1 1A.
    EXPECT_EQ(smith[F_ZIP_KEY], "BA1 1A");
    EXPECT_EQ(stored_at(1)[F_CODE], "   7") << "End kept the cursor column, cut to 4";
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
}

TEST_F(NameEditorTest, F1GivesABlankFormAndTheNewNameIsCounted) {
    keys().fkey(1).type("Zoe Young").fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(s.names.entry_count, 4);
    EXPECT_EQ(s.names.name_count, 4);
    EXPECT_EQ(s.names.at(4).alpha_key, "YOUNG");
    // The file had three records, so the new one is written behind them as the fourth. YOUNG sorts
    // last as well, which makes slot and position equal here.
    EXPECT_EQ(s.names.at(4).slot, 4);
    EXPECT_EQ(form_name(), padded("Zoe Young", 30));
}

// ---- F2

TEST_F(NameEditorTest, F2CopiesTheFieldOfTheNameLeftLast) {
    // Nothing was left yet: an empty text.
    keys().fkey(2);
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), std::string(30, ' '));
    EXPECT_EQ(rig.console.cursor_row(), 9) << "then as Enter";
    keys().keys.clear();

    // Leave Mary Adams (unchanged), add a name copying ADD1, and CODE from it.
    s.editor.current_pos = 1;
    // Emptied so that the copied ADD1 can come only from Mary Adams, the name that F1 leaves.
    s.editor.previous_record.clear();
    // F2 moves on as Enter does, so End goes to CODE from the field below ADD1. The second F2 then
    // leaves the form and stores Zoe Young, and the editor waits on a blank form.
    keys().fkey(1).type("Zoe Young").enter().fkey(2).scan(SCAN_END).fkey(2);
    EXPECT_FALSE(edit());
    const NameRecord young = stored_at(4);
    EXPECT_EQ(young[F_NAME], padded("Zoe Young", 30));
    EXPECT_EQ(young[F_ADD1], padded("2 Low Rd", 30));
    EXPECT_EQ(s.editor.add_mode, 1) << "F2 on CODE left the name as Enter does";
}

TEST_F(NameEditorTest, F2OnCodeOfAStoredNameStoresItAndGoesOn) {
    // Set directly, as none of the loaded names needs a code for this. The four characters fill
    // CODE.
    s.editor.previous_record = name_of("x", "", "", "42  ");
    keys().scan(SCAN_END).fkey(2).fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(stored_at(pos_of("Mary Adams"))[F_CODE], "42  ");
    EXPECT_EQ(form_name(), padded("Ann Jones", 30)) << "Enter on CODE of a stored name is PgDn";
}

// ---- F3

TEST_F(NameEditorTest, F3AsksBeforeDeleting) {
    keys().fkey(3);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(21, 6, 25), "Press Y to confirm Delete");
    EXPECT_EQ(rig.console.text_at(22, 6, 21), "   or N to save Name:");
    EXPECT_EQ(rig.console.cursor_row(), 24);
    EXPECT_EQ(rig.console.cursor_col(), 20);
    EXPECT_EQ(rig.sound.tones, OK_BEEP);
}

TEST_F(NameEditorTest, F3WithYDeletesTheNameAndShowsTheNext) {
    for (const char* answer : {"Y", "y"}) {
        SCOPED_TRACE(answer);
        // Loaded again for each answer, since the first round has deleted Mary Adams.
        load_file({name_of("John Smith", "", "", "1"), name_of("Mary Adams"), name_of("Ann Jones")});
        keys().fkey(3).type(answer).fkey(6);
        ASSERT_TRUE(edit());
        EXPECT_EQ(form_name(), padded("Ann Jones", 30));
        // Read by slot, because the deletion and the sort have changed which name is at position
        // 1.
        const NameRecord gone = read_name_record(*s.names.file, 2);  // Mary Adams' slot
        EXPECT_EQ(gone[F_NAME], padded("|DEL|", 30));
        EXPECT_EQ(gone[F_ALPHA_KEY], "|DEL|");
        EXPECT_EQ(gone[F_ZIP_KEY], "|DEL| ");
        EXPECT_EQ(s.names.name_count, 2);
        // The bar comes after the capital letters in ASCII, so a plain sort of the keys puts
        // deleted entries at the end. The entry stays in the index although name_count no longer
        // includes it.
        EXPECT_EQ(s.names.at(3).alpha_key, "|DEL|") << "sorted behind the names";
        EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    }
}

TEST_F(NameEditorTest, DeletingTheLastNameShowsTheOneBeforeIt) {
    // John Smith is last in sorted order, so there is no next name to show.
    s.editor.current_pos = 3;
    keys().fkey(3).type("y").fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(form_name(), padded("Ann Jones", 30));
}

TEST_F(NameEditorTest, DeletingTheOnlyNameLeavesAnEmptyListAndABlankForm) {
    load_file({name_of("John Smith")});
    keys().fkey(3).type("Y");
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), std::string(30, ' '));
    // With no name left the deleted entry goes out of the index too, and the editor turns to add
    // mode as there is nothing to show.
    EXPECT_EQ(s.names.entry_count, 0);
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.names.name_count, 0);

    keys().keys.clear();
    keys().type("Mary Adams").fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(s.names.entry_count, 1);
    EXPECT_EQ(s.names.at(1).slot, 1) << "the deleted name's slot is used again";
    EXPECT_EQ(stored_at(1)[F_NAME], padded("Mary Adams", 30));
}

TEST_F(NameEditorTest, F3OnANewNameDropsItWithoutWriting) {
    const auto before = rig.disk.bytes("A:CLUB");
    // The new name has no record yet, so deleting it means clearing the form; both counts and the
    // file must stay as they were.
    keys().fkey(1).type("Zoe Young").fkey(3).type("Y");
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), std::string(30, ' '));
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.names.entry_count, 3);
    EXPECT_EQ(s.names.name_count, 3);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), before);
}

// ---- F5, F7, F8

TEST_F(NameEditorTest, F5PrintsTheFormAsItStands) {
    printing::open_printer_channel(s.printer);
    keys().type("Mary Unsaved").fkey(5);
    EXPECT_FALSE(edit());
    // The changed name was never stored, so the print can come only from the form, not from the
    // file.
    EXPECT_TRUE(rig.printer.output.starts_with("   NAME: Mary Unsaved")) << rig.printer.output;
    EXPECT_EQ(rig.console.cursor_row(), 8) << "back on the same field";

    rig.printer.fail_writes = true;
    keys().keys.clear();
    keys().fkey(5);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    EXPECT_EQ(rig.console.cursor_row(), 8) << "back on the same field";
}

TEST_F(NameEditorTest, F7AndF8MarkTheNameAndShowTheMarker) {
    keys().fkey(7);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(18, 11, 25), MARKER);
    EXPECT_EQ(rig.console.attr_at(18, 11), s.screen.inverse_attribute);
    // A selected name has its slot negated: Mary Adams goes from 2 to -2. Code that reads a record
    // by slot has to allow for the sign.
    EXPECT_LT(s.names.at(1).slot, 0);
    EXPECT_EQ(s.names.selected_count, 1);

    keys().keys.clear();
    // The name is still marked from the first run. F7 on it must not count it again, or F8 would
    // leave a count of 1 instead of 0.
    keys().fkey(7).fkey(8);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(18, 11, 25), std::string(25, ' '));
    EXPECT_GT(s.names.at(1).slot, 0);
    EXPECT_EQ(s.names.selected_count, 0);
}

TEST_F(NameEditorTest, TheMarkerFollowsTheNamesOnlyDuringASetUp) {
    // Ann Jones, shown after PgDn, is not marked, yet the marker of Mary Adams stays on the
    // screen.
    keys().fkey(7).scan(SCAN_PGDN);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(18, 11, 25), MARKER) << "not redrawn outside a set-up";

    keys().keys.clear();
    // A step other than 0 stands for a set-up in progress. The same PgDn from the marked Mary
    // Adams now clears the marker for Ann Jones.
    s.label_setup_step = 1;
    s.editor.current_pos = 1;
    keys().scan(SCAN_PGDN);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(18, 11, 25), std::string(25, ' '));

    keys().fkey(7);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(18, 11, 25), MARKER);
    // Two are selected: Mary Adams from the first run and now Ann Jones.
    EXPECT_EQ(rig.console.text_at(18, 48, 31), "  OF    3 NAMES    2 SELECTED  ");
}

TEST_F(NameEditorTest, ANewNameMarkedBeforeItIsStoredIsStoredMarked) {
    keys().fkey(1).fkey(7).type("Zoe Young").fkey(6);
    ASSERT_TRUE(edit());
    // The mark set on the blank form is carried over when the name gets its slot: slot 4, negated.
    EXPECT_EQ(s.names.at(4).slot, -4);
    EXPECT_EQ(s.names.selected_count, 1);
}

TEST_F(NameEditorTest, ANewNameMarkedButNeverStoredTakesItsCountAlong) {
    // Nothing is typed, so F6 stores no name, and the 1 that F7 added to the count has to be taken
    // back.
    keys().fkey(1).fkey(7).fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(s.names.selected_count, 0);
    EXPECT_EQ(s.names.entry_count, 3);
}

// ---- the full index

TEST_F(NameEditorTest, NoNewNameWithoutTextSpace) {
    // The index still has free places; it is the memory for the texts that is too short here.
    rig.memory.free_bytes = 999;
    keys().fkey(1);
    EXPECT_FALSE(edit());
    EXPECT_EQ(rig.console.text_at(20, 7, 20), "INDEX IN MEMORY FULL");
    EXPECT_EQ(rig.console.text_at(23, 3, 36), "number of names for one file. CREATE");
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(form_name(), padded("Mary Adams", 30)) << "the name at current_pos instead";
    EXPECT_EQ(s.editor.add_mode, 0);

    keys().keys.clear();
    keys().fkey(1).enter();
    EXPECT_FALSE(edit());
    // Message 76 is the full index, 51 the key help. The warning stays up until the cursor goes to
    // another field.
    EXPECT_EQ(s.areas.message_showing, 51) << "the key help returns at the next field";
}

TEST_F(NameEditorTest, NoNewNameInAFullIndexButDeletedPlacesAtTheEndAreFree) {
    // 1800 entries: the three names and placeholders behind them.
    for (int p = 4; p <= MAX_NAMES; ++p) s.names.at(p) = IndexEntry{static_cast<std::int16_t>(p), "ZZZZZ", "000000"};
    s.names.entry_count = MAX_NAMES;
    keys().fkey(1);
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.areas.message_showing, 76);
    EXPECT_EQ(s.editor.add_mode, 0);

    keys().keys.clear();
    // One deleted entry at the very end is enough to make room, even though entry_count is still
    // at the limit.
    s.names.at(MAX_NAMES).alpha_key = std::string(DELETED_MARK);
    keys().fkey(1);
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.editor.add_mode, 1) << "the deleted last entry's slot takes the new name";
}

TEST_F(NameEditorTest, AnEmptyFileWithoutTextSpaceEndsTheEditorWithTheMessage) {
    new_file("A:NEW");
    rig.memory.free_bytes = 10;
    // F1 in a full index falls back on the name at current_pos, but an empty file has none. The
    // editor can show neither a name nor a blank form and has to end.
    ASSERT_TRUE(edit()) << "it must not wait for keys, nor loop";
    EXPECT_EQ(s.areas.message_showing, 76);
    EXPECT_TRUE(s.editor.left_with_message);
    EXPECT_EQ(s.editor.add_mode, 0);
}

// ---- disk failures

TEST_F(NameEditorTest, AFailedSaveKeepsTheFormOnceThenGivesTheChangesUp) {
    // With -1 the writes go on failing; a positive number, as in the second-try test below, is how
    // many fail before they work again.
    flaky_writes(-1, platform::ERR_DISK_FULL);
    keys().type("Mary Changed").scan(SCAN_PGDN);
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.areas.message_showing, 61);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(form_name(), padded("Mary Changed", 30));
    EXPECT_EQ(rig.console.cursor_row(), 8);

    keys().keys.clear();
    // The first PgDn fails and stays on the form, the second fails and gives the change up.
    // Without that second step a full disk would keep the user on this name for good.
    keys().type("Mary Changed").scan(SCAN_PGDN).scan(SCAN_PGDN);
    EXPECT_FALSE(edit());
    EXPECT_EQ(form_name(), padded("Ann Jones", 30)) << "the second failure moves on";
    EXPECT_EQ(stored_at(1)[F_NAME], padded("Mary Adams", 30));
}

TEST_F(NameEditorTest, AFailedSaveOfANewNameLeavesNoEntryBehind) {
    flaky_writes(-1, platform::ERR_WRITE_PROTECTED);
    keys().fkey(1).type("Zoe Young").scan(SCAN_END).enter();
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.areas.message_showing, 62);
    // The entry and the count for the new name have to be undone, while the form and add mode
    // stay, so that the name can be tried again as a new one.
    EXPECT_EQ(s.names.entry_count, 3);
    EXPECT_EQ(s.names.name_count, 3);
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(form_name(), padded("Zoe Young", 30));
}

TEST_F(NameEditorTest, ANewNameIsSavedOnTheSecondTry) {
    flaky_writes(1, platform::ERR_WRITE_PROTECTED);
    // The first Enter on CODE meets the one failing write. The text is still on the form, so a
    // later key stores it, and the count of 4 shows that the failed try left no entry.
    keys().fkey(1).type("Zoe Young").scan(SCAN_END).enter().enter().scan(SCAN_PGUP).fkey(6);
    ASSERT_TRUE(edit());
    EXPECT_EQ(s.names.entry_count, 4);
    EXPECT_EQ(s.names.name_count, 4);
    EXPECT_EQ(s.names.at(4).slot, 4);
    EXPECT_EQ(stored_at(4)[F_NAME], padded("Zoe Young", 30));
}

TEST_F(NameEditorTest, AFailedDeleteLeavesTheNameAsItWas) {
    flaky_writes(-1, platform::ERR_MEDIA);
    keys().fkey(3).type("y");
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.areas.message_showing, 64);
    EXPECT_EQ(form_name(), padded("Mary Adams", 30));
    EXPECT_EQ(s.names.name_count, 3);
    EXPECT_EQ(s.names.at(1).alpha_key, "ADAMS");
    // The record held by the editor must still be the name too, not the |DEL| text that the failed
    // write was to store.
    EXPECT_EQ(s.editor.current_record[F_NAME], padded("Mary Adams", 30));
}

TEST_F(NameEditorTest, ANameThatCannotBeReadIsNeitherShownNorWrittenOver) {
    rig.disk.fail_after(0, platform::ERR_MEDIA);  // the read of Mary Adams
    EXPECT_FALSE(edit());
    EXPECT_EQ(s.areas.message_showing, 64);
    EXPECT_EQ(form_name(), std::string(30, ' '));

    // What is typed there becomes a new name.
    keys().keys.clear();
    // Back from add mode, so that the editor tries to read Mary Adams again and meets the second
    // failure set up below.
    s.editor.add_mode = 0;
    rig.disk.fail_after(0, platform::ERR_MEDIA);
    keys().type("Typed Anew").fkey(6);
    ASSERT_TRUE(edit());
    // The typed text must not go into the slot of the name that could not be read. Mary Adams is
    // unchanged and the text becomes a fourth entry.
    EXPECT_EQ(stored_at(pos_of("Mary"))[F_NAME], padded("Mary Adams", 30));
    EXPECT_EQ(stored_at(pos_of("Typed"))[F_NAME], padded("Typed Anew", 30));
    EXPECT_EQ(s.names.entry_count, 4);
}

}  // namespace
}  // namespace kva::test
