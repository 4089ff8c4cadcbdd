/*
 * Checks what the shell draws on a fake console of 25 rows by 80 columns: boxes, the fixed layout,
 * the message and multi-use areas, the selection marker with its counters, and the opening. Many
 * tests first fill rows with a letter, so that a cell still showing it was left alone and a blank
 * must have been written; rows beside an area are compared too, which catches drawing that goes
 * too far. The selection tests check the index and its count along with the screen. The opening is
 * timed by the pauses the fake clock records, and a keyboard that answers late brings a key at a
 * chosen moment.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editing/name_file.h"
#include "namefile/name_index.h"
#include "shell/layout.h"
#include "support/fake_platform.h"

namespace kva::shell {
namespace {

using test::TestRig;

std::string times(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// An 80-column row of blanks with the given texts at their columns.
std::string row_of(const std::vector<std::pair<int, std::string>>& pieces) {
    std::string row(80, ' ');
    // Columns count from 1, so a piece at column 14 starts at index 13. As many cells are replaced
    // as the text is long, which keeps the row at 80 as long as no piece runs past column 80.
    for (const auto& [col, text] : pieces) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return row;
}

void fill(test::FakeConsole& c, int first_row, int last_row, char ch) {
    for (int row = first_row; row <= last_row; ++row) c.put(row, 1, std::string(80, ch), 0x07);
}

class LayoutTest : public ::testing::Test {
protected:
    TestRig rig;
    Session& s = rig.session;
    test::FakeConsole& screen = rig.console;
};

// ---- boxes and the fixed layout

TEST_F(LayoutTest, DrawBoxDrawsTheFrameAndLeavesTheInside) {
    fill(screen, 1, 25, '.');
    // The string holds four two-digit numbers: top row 5, left column 47, bottom row 25, right
    // column 80. The frame is thus 34 cells wide, with 32 of rule between the corners.
    draw_box(s, "05472580");
    EXPECT_EQ(screen.text_at(5, 47, 34), "\xDA" + times(32, '\xC4') + "\xBF");
    EXPECT_EQ(screen.text_at(25, 47, 34), "\xC0" + times(32, '\xC4') + "\xD9");
    // Starts at column 46, one cell outside the frame, so that a side drawn too far left is
    // noticed.
    for (int row = 6; row <= 24; ++row) EXPECT_EQ(screen.text_at(row, 46, 35), ".\xB3" + times(32, '.') + "\xB3") << row;
    EXPECT_EQ(screen.text_at(4, 47, 34), times(34, '.'));
}

struct LayoutRow {
    int row;
    std::string text;
};

TEST_F(LayoutTest, DrawLayoutClearsAndDrawsTheFixedScreen) {
    fill(screen, 1, 25, 'Q');
    draw_layout(s);

    // 43 cells lie between the corners at columns 1 and 45, and 32 between those at 47 and 80.
    // Column 46 is the gap between the boxes.
    const std::string left_rule = times(43, '\xC4'), right_rule = times(32, '\xC4');
    const std::string V = "\xB3";
    // On the left one box ends on row 17 and the next starts on row 19, while the right box runs
    // through from 5 to 25; that is why row 18 has only the two right-hand sides.
    for (const LayoutRow& r : {
             LayoutRow{1, "\xDA" + times(78, '\xC4') + "\xBF"},
             LayoutRow{3, "\xC0" + times(78, '\xC4') + "\xD9"},
             LayoutRow{4, times(80, ' ')},
             LayoutRow{5, row_of({{1, "\xDA" + left_rule + "\xBF"}, {47, "\xDA" + right_rule + "\xBF"}})},
             LayoutRow{6, row_of({{1, V}, {14, "NAME EDITING AREA"}, {45, V}, {47, V}, {56, "MULTI-USE AREA"}, {80, V}})},
             LayoutRow{7, row_of({{1, "\xC3" + left_rule + "\xB4"}, {47, "\xC3" + right_rule + "\xB4"}})},
             LayoutRow{8, row_of({{1, V}, {5, "  NAME:"}, {45, V}, {47, V}, {80, V}})},
             LayoutRow{17, row_of({{1, "\xC0" + left_rule + "\xD9"}, {47, V}, {80, V}})},
             LayoutRow{18, row_of({{47, V}, {80, V}})},
             LayoutRow{19, row_of({{1, "\xDA" + left_rule + "\xBF"}, {47, V}, {80, V}})},
             LayoutRow{22, row_of({{1, V}, {45, V}, {47, V}, {80, V}})},
             LayoutRow{25, row_of({{1, "\xC0" + left_rule + "\xD9"}, {47, "\xC0" + right_rule + "\xD9"}})},
         }) {
        EXPECT_EQ(screen.row_text(r.row), r.text) << "row " << r.row;
    }
    // Row 2 is compared in parts: the frame and the cells up to column 14. What stands between
    // there and column 80 is left open.
    EXPECT_EQ(screen.cell(2, 1).ch, 0xB3);
    EXPECT_EQ(screen.text_at(2, 2, 5), "     ");
    EXPECT_EQ(screen.text_at(2, 7, 8), "KORVELLA");
    EXPECT_EQ(screen.cell(2, 80).ch, 0xB3);
    EXPECT_EQ(screen.text_at(16, 5, 33), "  CODE:         (Blank or 1-9999)");
    for (int row = 4; row <= 25; ++row) EXPECT_EQ(screen.cell(row, 46).ch, ' ') << row;
}

// ---- the three areas

TEST_F(LayoutTest, ShowMessageZeroWithNothingShowingWritesNothing) {
    // Showing a message sets error_code to 1, as the next test checks; a call that shows nothing
    // has to leave this value alone.
    s.error_code = 53;
    show_message(s, 0);
    // Counting the writes also catches blanks written over blanks, which a comparison of cells
    // would miss.
    EXPECT_EQ(screen.writes, 0);
    EXPECT_EQ(s.error_code, 53);
}

TEST_F(LayoutTest, ANewMessageBlanksTheMessageRowsFirst) {
    show_message(s, 60);
    EXPECT_EQ(s.error_code, 1);
    EXPECT_EQ(s.areas.message_showing, 60);
    EXPECT_EQ(screen.text_at(20, 10, 22), "FILE NOT FOUND ON DISK");
    EXPECT_EQ(screen.text_at(24, 5, 32), "2 - Is the right disk inserted ?");
    // Covers the first message and the box's frame as well, so the edges of what the second
    // message blanks can be read from the Qs that remain.
    fill(screen, 19, 25, 'Q');
    s.error_code = 0;

    show_message(s, 4);

    EXPECT_EQ(s.error_code, 1);
    EXPECT_EQ(s.areas.message_showing, 4);
    for (int row = 20; row <= 24; ++row) {
        // Cuts out columns 2 to 44, the inside of the message box. The row starts at column 1, so
        // index 1 is column 2.
        std::string inside = row == 22 ? row_of({{8, "File Loaded - Press E to Edit"}}).substr(1, 43) : times(43, ' ');
        EXPECT_EQ(screen.row_text(row), "Q" + inside + times(36, 'Q')) << "row " << row;
    }
    EXPECT_EQ(screen.row_text(19), times(80, 'Q'));
    EXPECT_EQ(screen.row_text(25), times(80, 'Q'));
}

TEST_F(LayoutTest, ShowMultiUseBlanksOnlyItsArea) {
    // Something has to be showing first, so that the call with 0 has an area to blank.
    show_multi_use(s, 1);
    fill(screen, 7, 25, 'Q');
    show_multi_use(s, 0);
    for (int row = 8; row <= 24; ++row) EXPECT_EQ(screen.row_text(row), times(47, 'Q') + times(32, ' ') + "Q") << row;
    EXPECT_EQ(screen.row_text(7), times(80, 'Q'));
    EXPECT_EQ(screen.row_text(25), times(80, 'Q'));
    EXPECT_EQ(s.areas.multi_use_showing, 0);
}

// first_row is the first row to be blanked. It is 19 where the counters line on row 18 has to
// stay, here at label step 3 and letter step 2, and 18 in the other cases, which include step 1 of
// both set-ups.
struct LowerCase {
    int label_step, letter_step, first_row;
};

TEST_F(LayoutTest, ShowMultiUseLowerKeepsTheCountersLineDuringASetUp) {
    for (const LowerCase& c : {LowerCase{0, 0, 18}, LowerCase{1, 0, 18}, LowerCase{3, 0, 19},
                               LowerCase{0, 2, 19}, LowerCase{0, 1, 18}}) {
        TestRig r;
        r.session.label_setup_step = c.label_step;
        r.session.letter_setup_step = c.letter_step;
        // Marks the lower part as in use, so that the call with 0 has something to take away.
        r.session.areas.multi_use_lower_showing = 22;
        fill(r.console, 17, 25, 'Q');

        show_multi_use_lower(r.session, 0, kva::editing::setup_entries_showing(r.session));

        for (int row = 17; row <= 25; ++row) {
            bool cleared = row >= c.first_row && row <= 24;
            std::string expected = cleared ? times(47, 'Q') + times(32, ' ') + "Q" : times(80, 'Q');
            EXPECT_EQ(r.console.row_text(row), expected) << "steps " << c.label_step << "/" << c.letter_step << " row " << row;
        }
    }
}

TEST_F(LayoutTest, ClearPromptRowsBlanksRowsTwentyTwoToTwentyFour) {
    fill(screen, 21, 25, 'Q');
    clear_prompt_rows(s);
    EXPECT_EQ(screen.row_text(21), times(80, 'Q'));
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(screen.row_text(row), times(47, 'Q') + times(32, ' ') + "Q");
    EXPECT_EQ(screen.row_text(25), times(80, 'Q'));
}

// ---- names, selection marker and counters line

void set_keys(namefile::NameIndex& n, const std::vector<std::string>& keys) {
    n.entry_count = static_cast<int>(keys.size());
    for (int i = 1; i <= n.entry_count; ++i) {
        n.at(i).alpha_key = keys[static_cast<std::size_t>(i - 1)];
        // A positive slot means the name is not selected; selecting it turns the sign, so slot 2
        // becomes -2.
        n.at(i).slot = static_cast<std::int16_t>(i);
    }
}

// Both counts are right-aligned in four places, which keeps the line at 31 characters for counts
// of up to four digits: 7 is written with three blanks before it.
struct CountersCase {
    int names, selected;
    std::string text;
};

TEST_F(LayoutTest, CountersLineDuringASetUp) {
    for (const CountersCase& c : {CountersCase{250, 12, "  OF  250 NAMES   12 SELECTED  "},
                                  CountersCase{7, 0, "  OF    7 NAMES    0 SELECTED  "},
                                  CountersCase{1800, 1800, "  OF 1800 NAMES 1800 SELECTED  "}}) {
        TestRig r;
        r.session.label_setup_step = 1;
        r.session.names.name_count = c.names;
        r.session.names.selected_count = c.selected;
        fill(r.console, 18, 18, 'Q');

        // With label step 1 set, 0 draws the counters line and leaves the marker's cells alone.
        kva::editing::update_selection_status(r.session, 0);

        // Tests the table entry itself, so that a miscounted blank there is not taken for a
        // drawing error.
        ASSERT_EQ(c.text.size(), 31U);
        EXPECT_EQ(r.console.text_at(18, 48, 31), c.text);
        for (int col = 48; col <= 78; ++col) EXPECT_EQ(r.console.attr_at(18, col), 0x70) << col;
        EXPECT_EQ(r.console.text_at(18, 47, 1) + r.console.text_at(18, 79, 2), "QQQ");
        EXPECT_EQ(r.console.text_at(18, 11, 25), times(25, 'Q')) << "no marker during a set-up";
        // The line is drawn inverse; if that attribute stayed pending, the next text could come
        // out inverse too.
        EXPECT_EQ(r.session.screen.pending_attribute, r.session.screen.normal_attribute);
    }
}

// The form stands on the second of three names, so a change to slot 2 can be told from one to its
// neighbour.
class SelectionTest : public LayoutTest {
protected:
    SelectionTest() {
        set_keys(s.names, {"ADAMS", "BAKER", "CLARK"});
        s.editor.current_pos = 2;
    }
    // Reads 25 cells, the length of SELECTED, so a cleared marker equals 25 blanks.
    std::string marker() const { return screen.text_at(18, 11, 25); }
    const std::string SELECTED = "  SELECTED FOR PRINTING  ";
};

TEST_F(SelectionTest, SelectingTwiceCountsOnce) {
    kva::editing::update_selection_status(s, -1);
    // The name is already selected, so this call must neither turn the sign back nor raise the
    // count to 2.
    kva::editing::update_selection_status(s, -1);
    EXPECT_EQ(s.names.selected_count, 1);
    EXPECT_EQ(s.names.at(2).slot, -2);
    EXPECT_EQ(s.names.at(1).slot, 1);
    EXPECT_EQ(marker(), SELECTED);
    EXPECT_EQ(screen.attr_at(18, 11), 0x70);

    kva::editing::update_selection_status(s, 1);
    EXPECT_EQ(s.names.selected_count, 0);
    EXPECT_EQ(s.names.at(2).slot, 2);
    EXPECT_EQ(marker(), times(25, ' '));
    EXPECT_EQ(screen.attr_at(18, 11), 0x07);
}

TEST_F(SelectionTest, DeselectingAnUnselectedNameChangesNothing) {
    // With a count of 0 a wrong decrement might be held at 0 and go unseen; from 4 it would show
    // as 3.
    s.names.selected_count = 4;
    kva::editing::update_selection_status(s, 1);
    EXPECT_EQ(s.names.selected_count, 4);
    EXPECT_EQ(s.names.at(2).slot, 2);
    EXPECT_EQ(marker(), times(25, ' '));
}

TEST_F(SelectionTest, SelectingANewNameCountsItOnce) {
    // A name being added keeps its selection in add_mode: 1 is not selected, 2 is selected.
    // current_pos still points at a stored name, whose slot must not change. Of the three calls
    // the first goes from 1 to 2 and counts; the others find it done.
    s.editor.add_mode = 1;
    for (int i = 0; i < 3; ++i) kva::editing::update_selection_status(s, -1);
    EXPECT_EQ(s.editor.add_mode, 2);
    EXPECT_EQ(s.names.selected_count, 1);
    EXPECT_EQ(s.names.at(2).slot, 2) << "the stored name under the form is not touched";
    EXPECT_EQ(marker(), SELECTED);
}

TEST_F(SelectionTest, ANewNameIsNotShownMarkedBecauseTheNameBeforeItIs) {
    // Entry 2 is selected but the new name is not, so the marker has to follow add_mode and not
    // the slot.
    s.names.at(2).slot = -2;
    s.editor.add_mode = 1;
    kva::editing::update_selection_status(s, 99);
    EXPECT_EQ(marker(), times(25, ' '));
}

TEST_F(SelectionTest, MarkerOnlyRedrawsWithoutCounting) {
    s.names.at(2).slot = -2;
    // Even with a set-up step in force, 99 draws the marker. The count stays 0 although the slot
    // is negative, because a redraw counts nothing.
    s.label_setup_step = 2;
    kva::editing::update_selection_status(s, 99);
    EXPECT_EQ(marker(), SELECTED);
    EXPECT_EQ(s.names.selected_count, 0);
}

// ---- opening

TEST_F(LayoutTest, OpeningPausesInTheRatioOfItsSteps) {
    show_opening(s);
    const auto& p = rig.clock.pauses;
    // The loops below read p up to index 62, and at least one more entry is needed for the last
    // pause; ASSERT stops the test before a short list is read past its end.
    ASSERT_GT(p.size(), 13U + 50U);
    const int t = p.front();
    ASSERT_GT(t, 0);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(p[i], t) << i;
    // States four fifths of t in whole numbers without a division, so a pause that was rounded
    // fails: t = 10 needs exactly 8.
    for (std::size_t i = 13; i < 63; ++i) EXPECT_EQ(p[i] * 5, t * 4) << i;
    // The last pause is taken in steps, looking for a key between them.
    int last = 0;
    for (std::size_t i = 63; i < p.size(); ++i) {
        EXPECT_LE(p[i], t) << i;
        last += p[i];
    }
    // However finely it is cut up, the last pause must add up to 80 times the first.
    EXPECT_EQ(last, 80 * t);
    EXPECT_FALSE(s.typed_ahead.has_value());
}

// Keys arrive only after the keyboard has been asked a number of times.
class LateKeyboard : public test::FakeKeyboard {
public:
    explicit LateKeyboard(int polls_before_key) : polls_before_key_(polls_before_key) {}
    std::optional<platform::Key> poll_key() override {
        // Compares the number of earlier polls: with 5, the polls numbered 0 to 4 find nothing and
        // the next one gets the key.
        if (polls++ < polls_before_key_) return std::nullopt;
        return FakeKeyboard::poll_key();
    }

private:
    int polls_before_key_;
};

TEST_F(LayoutTest, AKeyEndsTheOpeningAtOnceAndIsKeptForTheMenu) {
    // A key at each stage: 0 is already waiting, 5 falls in the first 13 steps, 30 in the 50 after
    // them, and 100 in the last pause.
    for (int polls_before_key : {0, 5, 30, 100}) {
        TestRig other;
        LateKeyboard keyboard(polls_before_key);
        keyboard.type("e");
        // The session inside other is tied to its own keyboard, so a second platform is put
        // together with the late keyboard in its place. It must outlive the session built on it.
        platform::Platform platform{other.console, keyboard, other.sound, other.clock,
                                    other.disk,    other.printer, other.memory};
        Session session{platform};
        show_opening(session);
        // Each poll that finds nothing is followed by one pause, and none may follow the key.
        EXPECT_EQ(other.clock.pauses.size(), static_cast<std::size_t>(polls_before_key)) << polls_before_key;
        ASSERT_TRUE(session.typed_ahead.has_value()) << polls_before_key;
        EXPECT_EQ(*session.typed_ahead, platform::Key::character('e'));
        // A key in the first two stages comes before the name is drawn; in the last pause it
        // already stands there.
        if (polls_before_key < 13 + 50) {
            EXPECT_EQ(other.console.text_at(12, 32, 8), "        ") << "the opening did not run on";
        }
        // The next wait for a key gets it, and then the keyboard again.
        keyboard.type("f");
        EXPECT_EQ(wait_for_key(session), platform::Key::character('e'));
        // The kept key is handed out once; if it stayed in typed_ahead, 'e' would come again here.
        EXPECT_EQ(wait_for_key(session), platform::Key::character('f'));
    }
}

TEST_F(LayoutTest, OpeningEndsWithTheNameBetweenTheBars) {
    // The opening draws on rows 11 to 13 but has to clear the whole screen, so no Q may be left on
    // the other rows.
    fill(screen, 1, 25, 'Q');
    show_opening(s);
    const std::string bar = row_of({{11, times(60, '\xDB')}});
    const std::string middle = row_of({{21, "\xDB"}, {32, "KORVELLA"}, {60, "\xDB"}});
    for (int row = 1; row <= 25; ++row) {
        std::string expected = row == 11 || row == 13 ? bar : row == 12 ? middle : times(80, ' ');
        EXPECT_EQ(screen.row_text(row), expected) << "row " << row;
    }
}

}  // namespace
}  // namespace kva::shell
