/*
 * Drives input_field with scripted keys on a fake console and keyboard, and compares the returned
 * code, the session's input state and the cells on the screen. A test first sets up the field and
 * what stands on the screen, then queues the keys and makes the call, then checks the outcome. If
 * the keys run out while the field still waits, ScriptEnd is thrown; tests of the cursor use this
 * to look at the state in the middle of input. Two tables hold the key-by-key cases for fields and
 * for single keys, and the plain tests after them cover what carries over from one call to the
 * next.
 */
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/field_input.h"
#include "support/fake_platform.h"

namespace kva::shell {
namespace {

using platform::Key;
using test::ScriptEnd;
using test::TestRig;
using Keys = std::vector<Key>;

// The left side is taken by value, so a chain such as typed("AB") + LEFT + F10 grows a copy and
// the shared key constants stay as they are.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Keys typed(std::string_view text) {
    Keys k;
    // Where char is signed, a byte such as \xE1 is negative; the cast turns it into 225 before the
    // key is made.
    for (char c : text) k.push_back(Key::character(static_cast<std::uint8_t>(c)));
    return k;
}

// One-key sequences rather than bare keys, so that they join with typed text and with each other
// through +.
const Keys ENTER{Key::character(13)};
const Keys ESC{Key::character(27)};
const Keys BS{Key::character(8)};
const Keys TAB{Key::character(9)};
const Keys LEFT{Key::scan(platform::SCAN_LEFT)};
const Keys RIGHT{Key::scan(platform::SCAN_RIGHT)};
const Keys DOWN{Key::scan(platform::SCAN_DOWN)};
const Keys INS{Key::scan(platform::SCAN_INS)};
const Keys DEL{Key::scan(platform::SCAN_DEL)};
const Keys F10{Key::scan(platform::SCAN_F10)};
const Keys ALT_A{Key::scan(30)};  // an extended key with no code

constexpr int ROW = 10;
constexpr int COL = 14;
constexpr char OUTSIDE = '|';  // the cell just right of a field

// A session with a field at ROW/COL, as a caller prepares it.
class FieldTest : public ::testing::Test {
protected:
    // A negative length edits the given text, a positive one opens a new field, and the absolute
    // value is the width. The cursor has to be placed before the call, because the field takes its
    // start column from it. Length 0 puts just the OUTSIDE cell on the screen, under the cursor.
    void prepare(int field_length, const std::string& text, int cursor_index, bool insert) {
        int w = field_length < 0 ? -field_length : field_length;
        InputState& in = s.input;
        in.field_length = field_length;
        in.field_text = text;
        in.cursor_index = cursor_index;
        in.insert_mode = insert;
        // A new field must blank whatever was there; an edited one shows its text.
        std::string shown = field_length < 0 ? text : std::string(static_cast<std::size_t>(w), '#');
        // Pads or cuts to the width, so OUTSIDE lands right after the field: "AB" with length -5
        // shows as "AB" and three blanks.
        shown.resize(static_cast<std::size_t>(w), ' ');
        // A test that types in another colour can tell by the 0x07 which cells were not redrawn.
        rig.console.put(ROW, COL, shown + OUTSIDE, 0x07);
        rig.console.set_cursor(ROW, COL);
    }

    // All keys are queued before the call, since input_field comes back only on a key that ends
    // input. Without such a key the call throws ScriptEnd at its next wait, leaving session and
    // console as they were then.
    KeyCode run(const Keys& keys) {
        for (const Key& k : keys) rig.keyboard.press(k);
        return input_field(s);
    }

    std::string on_screen(int w) const { return rig.console.text_at(ROW, COL, w); }

    // Members are initialised in the order of declaration, so rig has to stand before the
    // reference into it.
    TestRig rig;
    Session& s = rig.session;
};

// The state on entry, the keys, and what must hold on return. Cursor positions count from 1, so 5
// is the last one in a width of 5. result_text is given at full width with its trailing blanks,
// because the same string is compared with the screen.
struct EditCase {
    const char* name;
    int field_length;
    std::string text;
    int cursor_index;
    bool insert_mode;
    Keys keys;  // the last one ends input
    std::string result_text;
    int result_cursor;
    KeyCode result;
    bool changed;
    bool esc_is_text = false;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class FieldEditTest : public FieldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(FieldEditTest, EditsTheTextAndTheScreenAlike) {
    const EditCase& c = GetParam();
    int w = c.field_length < 0 ? -c.field_length : c.field_length;
    prepare(c.field_length, c.text, c.cursor_index, c.insert_mode);
    s.input.esc_is_text = c.esc_is_text;

    KeyCode result = run(c.keys);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(s.input.field_text, c.result_text);
    EXPECT_EQ(s.input.cursor_index, c.result_cursor);
    EXPECT_EQ(s.input.field_changed, c.changed);
    EXPECT_EQ(s.input.field_start_col, COL);
    EXPECT_EQ(on_screen(w), c.result_text);
    // An insert that shifted one cell too far, or a character written past the last position,
    // would overwrite this cell.
    EXPECT_EQ(rig.console.cell(ROW, COL + w).ch, OUTSIDE);
    EXPECT_TRUE(rig.keyboard.keys.empty()) << "input ended early";
}

// In the first case ABCDE fill positions 1 to 5 and the cursor stays on 5, so F and then G replace
// the last character: ABCDG. An insert of X at 2 in ABCDE pushes E out: AXBCD, cursor 3. Backspace
// blanks the cell under the cursor, then moves left: after ABC the cursor is on the empty 4, so
// the first one goes to 3 and the second erases C and goes to 2. TAB adds five up to the width: 2
// becomes 7, but 3 in a width of 6 becomes 6.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldEditTest,
    ::testing::Values(
        EditCase{"OverwriteStopsOnTheLastPosition", 5, "", 0, false, typed("ABCDEFG") + F10,
                 "ABCDG", 5, KEY_F10, true},
        EditCase{"InsertShiftsRightAndDropsTheLast", -5, "ABCDE", 2, true, typed("X") + F10,
                 "AXBCD", 3, KEY_F10, true},
        EditCase{"InsertOnTheLastPositionReplacesIt", -5, "ABCDE", 5, true, typed("XY") + F10,
                 "ABCDY", 5, KEY_F10, true},
        EditCase{"InsToggledOnInsertsBeforeTheCursor", 5, "", 0, false, typed("AB") + LEFT + INS + typed("X") + F10,
                 "AXB  ", 3, KEY_F10, true},
        EditCase{"InsToggledOffOverwritesAgain", -5, "ABCDE", 1, true, INS + typed("X") + F10,
                 "XBCDE", 2, KEY_F10, true},
        EditCase{"DelInsideShiftsTheRestLeft", -5, "ABCDE", 2, false, DEL + F10,
                 "ACDE ", 2, KEY_F10, true},
        EditCase{"DelOnTheLastPositionBlanksIt", -5, "ABCDE", 5, false, DEL + F10,
                 "ABCD ", 5, KEY_F10, true},
        EditCase{"BackspaceAfterTypingBlanksTheEmptyCellAndMovesLeft", 5, "", 0, false, typed("ABC") + BS + F10,
                 "ABC  ", 3, KEY_F10, true},
        EditCase{"SecondBackspaceErasesTheCharacter", 5, "", 0, false, typed("ABC") + BS + BS + F10,
                 "AB   ", 2, KEY_F10, true},
        EditCase{"BackspaceOnTheFirstPositionStays", -5, "ABCDE", 1, false, BS + F10,
                 " BCDE", 1, KEY_F10, true},
        EditCase{"TabMovesFivePositions", -10, "", 2, false, TAB + typed("X") + F10,
                 "      X   ", 8, KEY_F10, true},
        EditCase{"TabStopsOnTheLastPosition", -6, "ABCDEF", 3, false, TAB + F10,
                 "ABCDEF", 6, KEY_F10, false},
        EditCase{"LeftOnTheFirstPositionEndsInput", -5, "ABCDE", 1, false, LEFT,
                 "ABCDE", 1, KEY_LEFT, false},
        EditCase{"LeftInsideMoves", -5, "ABCDE", 3, false, LEFT + LEFT + LEFT,
                 "ABCDE", 1, KEY_LEFT, false},
        EditCase{"RightOnTheLastPositionEndsInput", -5, "ABCDE", 5, false, RIGHT,
                 "ABCDE", 5, KEY_RIGHT, false},
        EditCase{"RightInsideMoves", -5, "ABCDE", 4, false, RIGHT + RIGHT,
                 "ABCDE", 5, KEY_RIGHT, false},
        EditCase{"EnterEndsWithZero", -5, "ABCDE", 3, false, ENTER,
                 "ABCDE", 3, KEY_ENTER, false},
        EditCase{"EscEndsLikeF6", -5, "ABCDE", 3, false, ESC,
                 "ABCDE", 3, KEY_F6, false},
        EditCase{"EscIsTypedWhenItIsText", -5, "ABCDE", 3, false, ESC + ENTER,
                 "AB\x1B" "DE", 4, KEY_ENTER, true, true},
        EditCase{"ControlCodesAreIgnored", 5, "", 0, false, typed("\x01\x1F\x7F") + ALT_A + F10,
                 "     ", 1, KEY_F10, false},
        // Zo\x89 is "Zoë"; \xE1 is the sharp s, \x9C the pound sign.
        EditCase{"EveryPrintableCodePage437CharacterIsTyped", 6, "", 0, false, typed("Zo\x89~\xE1\x9C") + F10,
                 "Zo\x89~\xE1\x9C", 6, KEY_F10, true},
        EditCase{"PositiveWidthStartsBlankOnPositionOne", 5, "XYZ", 3, true, typed("A") + F10,
                 "A    ", 2, KEY_F10, true},
        EditCase{"NegativeWidthPadsTheGivenText", -5, "AB", 3, false, F10,
                 "AB   ", 3, KEY_F10, false},
        EditCase{"CursorIndexZeroCountsAsOne", -5, "ABCDE", 0, false, typed("X") + F10,
                 "XBCDE", 2, KEY_F10, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct ExtendedCase {
    std::uint8_t scan;
    KeyCode code;
};

// LEFT, RIGHT, INS and DEL are not in this list: in a field the first two end input only at an
// edge, and the other two edit.
const std::vector<ExtendedCase> ENDING_KEYS = {
    {59, KEY_F1}, {60, KEY_F2}, {61, KEY_F3}, {62, KEY_F4}, {63, KEY_F5},
    {64, KEY_F6}, {65, KEY_F7}, {66, KEY_F8}, {67, KEY_F9}, {68, KEY_F10},
    {platform::SCAN_HOME, KEY_HOME}, {platform::SCAN_END, KEY_END},
    {platform::SCAN_UP, KEY_UP}, {platform::SCAN_DOWN, KEY_DOWN},
    {platform::SCAN_PGUP, KEY_PGUP}, {platform::SCAN_PGDN, KEY_PGDN},
};

TEST_F(FieldTest, ExtendedKeysEndInputWithTheirCodesInBothModes) {
    // Length 0 waits for a single key and -5 edits a field; the codes must agree.
    for (int field_length : {0, -5}) {
        for (const ExtendedCase& c : ENDING_KEYS) {
            prepare(field_length, "ABCDE", 3, false);
            EXPECT_EQ(run({Key::scan(c.scan)}), c.code) << "scan " << int(c.scan) << " width " << field_length;
            // An extended key is kept as a zero byte and its scan code, so F1 gives 0 and 59. The
            // string is built from a list because a plain literal would end at the zero.
            EXPECT_EQ(s.input.last_key, std::string({'\0', static_cast<char>(c.scan)}));
        }
    }
}

// ---- single-key mode

struct SingleKeyCase {
    const char* name;
    Keys keys;
    KeyCode result;
    std::string last_key;
    char echoed;  // what the cell under the cursor shows afterwards
};

void PrintTo(const SingleKeyCase& c, std::ostream* os) { *os << c.name; }

class SingleKeyTest : public FieldTest, public ::testing::WithParamInterface<SingleKeyCase> {};

TEST_P(SingleKeyTest, ReturnsTheKey) {
    const SingleKeyCase& c = GetParam();
    s.input.field_length = 0;
    rig.console.set_cursor(23, 67);

    EXPECT_EQ(run(c.keys), c.result);

    EXPECT_EQ(s.input.last_key, c.last_key);
    EXPECT_EQ(rig.console.cell(23, 67).ch, static_cast<std::uint8_t>(c.echoed));
    // An echoed character moves the cursor one column on, and a key without echo leaves it in
    // place. A blank in echoed therefore stands for no echo.
    EXPECT_EQ(rig.console.cursor_col(), c.echoed == ' ' ? 67 : 68);
    EXPECT_FALSE(s.input.field_changed);
    EXPECT_TRUE(rig.keyboard.keys.empty());
}

// Keys that edit or move in a field are answers here: backspace gives 8, TAB 9, and LEFT returns
// at once. ENTER gives 13 where a field returns KEY_ENTER. INS, DEL and the unknown key are passed
// over, so in the last case the call goes on waiting until k.
INSTANTIATE_TEST_SUITE_P(
    Keys, SingleKeyTest,
    ::testing::Values(SingleKeyCase{"LetterIsEchoedAndReturned", typed("d"), 'd', "d", 'd'},
                      SingleKeyCase{"EnterIsThirteen", ENTER, 13, "\r", ' '},
                      SingleKeyCase{"BackspaceIsEight", BS, 8, "\b", ' '},
                      SingleKeyCase{"TabIsNine", TAB, 9, "\t", ' '},
                      SingleKeyCase{"EscIsF6", ESC, KEY_F6, "\x1B", ' '},
                      SingleKeyCase{"HighCharacterIsEchoed", typed("\xE1"), 0xE1, "\xE1", '\xE1'},
                      SingleKeyCase{"LeftIsMinusOne", LEFT, KEY_LEFT, std::string({'\0', 75}), ' '},
                      SingleKeyCase{"RightIsMinusTwo", RIGHT, KEY_RIGHT, std::string({'\0', 77}), ' '},
                      SingleKeyCase{"InsDelAndUnknownKeysAreNoAnswer", INS + DEL + ALT_A + typed("k"), 'k', "k", 'k'}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FieldTest, SingleKeyGivesTheKeyAsFieldText) {
    s.input.field_length = 0;
    // Old text is there first, so a key that was appended to it or not stored would show.
    s.input.field_text = "OLD";
    run(typed("x"));
    EXPECT_EQ(s.input.field_text, "x");
}

// ---- cursor

struct ShapeCase {
    // The insert shape starts higher in the cell than the normal one and ends on the same line: 8
    // to 12 against 11 to 12 on a monochrome display, 4 to 7 against 7 alone otherwise.
    bool monochrome;
    int normal_start, insert_start, end;
};

TEST_F(FieldTest, CursorShapesFollowTheDisplayType) {
    for (const ShapeCase& c : {ShapeCase{true, 11, 8, 12}, ShapeCase{false, 7, 4, 7}}) {
        set_cursor_shapes(s, c.monochrome);
        prepare(5, "", 0, false);
        EXPECT_THROW(run({}), ScriptEnd);
        EXPECT_EQ(rig.console.shape_start, c.normal_start) << "monochrome " << c.monochrome;
        EXPECT_EQ(rig.console.shape_end, c.end);
        // A new field starts in overwrite mode, so a single INS has switched to insert by the time
        // the keys run out.
        EXPECT_THROW(run(INS), ScriptEnd);
        EXPECT_EQ(rig.console.shape_start, c.insert_start);
        EXPECT_EQ(rig.console.shape_end, c.end);
    }
}

TEST_F(FieldTest, CursorIsVisibleOnlyWhileWaiting) {
    for (int field_length : {0, 5}) {
        prepare(field_length, "", 0, false);
        EXPECT_THROW(run({}), ScriptEnd);
        EXPECT_TRUE(rig.console.cursor_visible) << "width " << field_length;
        prepare(field_length, "", 0, false);
        run(F10);
        // The interrupted call left the cursor visible, so this holds only if the second call
        // hides it before returning.
        EXPECT_FALSE(rig.console.cursor_visible);
    }
}

TEST_F(FieldTest, FieldCursorSitsOnTheEditingPosition) {
    prepare(-5, "ABCDE", 2, false);
    EXPECT_THROW(run(RIGHT + RIGHT), ScriptEnd);
    EXPECT_EQ(rig.console.cursor_row(), ROW);
    // From position 2 two moves lead to 4, and position 1 sits on COL, hence COL + 3.
    EXPECT_EQ(rig.console.cursor_col(), COL + 3);
}

TEST_F(FieldTest, SingleKeyWaitsUnderTheNormalShapeEvenInInsertMode) {
    set_cursor_shapes(s, true);
    s.input.field_length = 0;
    s.input.insert_mode = true;
    EXPECT_THROW(run({}), ScriptEnd);
    // The insert shape would start at 8. Only the shape ignores the mode here; the flag itself is
    // kept.
    EXPECT_EQ(rig.console.shape_start, 11);
    EXPECT_TRUE(s.input.insert_mode);
}

// ---- insert mode from one field to the next

TEST_F(FieldTest, CursorDownCarriesInsertModeIntoTheNextField) {
    prepare(-5, "ABCDE", 1, false);
    EXPECT_EQ(run(INS + DOWN), KEY_DOWN);
    EXPECT_TRUE(s.input.insert_mode);

    // Hands the flag on as the last field left it, as a caller going to the next field would.
    prepare(-5, "VWXYZ", 1, s.input.insert_mode);
    rig.console.set_cursor_shape(0, 0);  // whatever shape was left, insert shows
    EXPECT_EQ(run(typed("Q") + ENTER), KEY_ENTER);
    EXPECT_EQ(s.input.field_text, "QVWXY");
    // ENTER ends insert mode but does not put the normal shape back, so the shape of the last wait
    // can still be read after the return.
    EXPECT_EQ(rig.console.shape_start, s.input.cursor_insert_start);
}

TEST_F(FieldTest, EnterEndsInsertModeForTheNextField) {
    prepare(-5, "ABCDE", 1, false);
    EXPECT_EQ(run(INS + ENTER), KEY_ENTER);
    EXPECT_FALSE(s.input.insert_mode);

    prepare(-5, "VWXYZ", 1, s.input.insert_mode);
    EXPECT_THROW(run(typed("Q")), ScriptEnd);
    // Q replaces V here; in insert mode it would have given QVWXY, as in the test before.
    EXPECT_EQ(s.input.field_text, "QWXYZ");
    EXPECT_EQ(rig.console.shape_start, s.input.cursor_normal_start);
}

TEST_F(FieldTest, ANewFieldStartsInOverwriteMode) {
    // Insert mode is asked for on entry, and the positive length has to override it.
    prepare(5, "", 0, true);
    EXPECT_EQ(run(typed("AB") + F10), KEY_F10);
    EXPECT_FALSE(s.input.insert_mode);
    EXPECT_EQ(rig.console.shape_start, s.input.cursor_normal_start);
}

// ---- how the field is drawn

TEST_F(FieldTest, EchoesInTheConsoleColoursNotThroughPrintAt) {
    // Differs from the 0x07 put down by prepare, so the attribute tells which cells were drawn
    // again.
    rig.console.set_colours(0x1E);
    s.screen.pending_attribute = s.screen.inverse_attribute;
    prepare(-5, "ABCDE", 2, true);
    // X makes AXBCD with the cursor on 3, and DEL then takes out B, so positions 2 to 5 are
    // redrawn and position 1 is not.
    run(typed("X") + DEL + F10);
    for (int col = COL + 1; col < COL + 5; ++col) EXPECT_EQ(rig.console.attr_at(ROW, col), 0x1E) << col;
    EXPECT_EQ(rig.console.attr_at(ROW, COL), 0x07) << "the cell before the cursor is not redrawn";
    EXPECT_EQ(s.screen.pending_attribute, s.screen.inverse_attribute);
}

TEST_F(FieldTest, FieldChangedIsClearedOnEntry) {
    prepare(-5, "ABCDE", 1, false);
    run(typed("X") + ENTER);
    ASSERT_TRUE(s.input.field_changed);
    // prepare does not touch field_changed, so it is still true when the next call begins. The
    // keys then go to positions 2, 5 and 4 without changing the text, which leaves entry as the
    // place where the flag is cleared.
    prepare(-5, "XBCDE", 1, false);
    run(RIGHT + TAB + INS + LEFT + ENTER);
    EXPECT_FALSE(s.input.field_changed);
}

}  // namespace
}  // namespace kva::shell
