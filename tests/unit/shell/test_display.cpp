/*
 * Checks how text reaches the screen: print_at writes one string at a packed position, and
 * show_text plays one numbered entry of the screen text table. Both take the session's pending
 * attribute for the first text they write and then put the normal one back. The tests look at
 * characters and attributes on a fake console that also counts its writes. The last test draws
 * nothing and walks the table itself, following position and row as it goes.
 */
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/display.h"
#include "shell/screen_text.h"
#include "support/fake_platform.h"

namespace kva::shell {
namespace {

using test::TestRig;

class DisplayTest : public ::testing::Test {
protected:
    TestRig rig;
    Session& s = rig.session;
    test::FakeConsole& screen = rig.console;
};

// ---- print_at

TEST_F(DisplayTest, PrintAtUsesThePendingAttributeOnceAndLeavesTheCursor) {
    // Puts the cursor well away from the text, to show that print_at leaves it where it was.
    screen.set_cursor(3, 4);
    s.screen.pending_attribute = s.screen.inverse_attribute;
    // The position is row * 100 + column, so 1005 is row 10, column 5.
    print_at(s, 1005, "AB");
    print_at(s, 1007, "C");

    EXPECT_EQ(screen.text_at(10, 5, 3), "ABC");
    EXPECT_EQ(screen.attr_at(10, 5), 0x70);
    EXPECT_EQ(screen.attr_at(10, 6), 0x70);
    // The first print used up the inverse attribute, so the C beside it is normal.
    EXPECT_EQ(screen.attr_at(10, 7), 0x07);
    EXPECT_EQ(s.screen.pending_attribute, s.screen.normal_attribute);
    EXPECT_EQ(screen.cursor_row(), 3);
    EXPECT_EQ(screen.cursor_col(), 4);
}

TEST_F(DisplayTest, PrintAtRunsPastColumnEightyIntoTheNextRow) {
    // X and Y take columns 79 and 80 of row 23; Z goes on in column 1 of row 24.
    print_at(s, 2379, "XYZ");
    EXPECT_EQ(screen.text_at(23, 79, 2), "XY");
    EXPECT_EQ(screen.text_at(24, 1, 2), "Z ");
}

TEST_F(DisplayTest, EmptyPrintWritesNothingButResetsTheAttribute) {
    s.screen.pending_attribute = s.screen.inverse_attribute;
    print_at(s, 101, "");
    EXPECT_EQ(screen.writes, 0);
    // An empty text still uses up the attribute, so it cannot leak into a later print.
    EXPECT_EQ(s.screen.pending_attribute, s.screen.normal_attribute);
}

// ---- show_text

struct PositionCase {
    int n;
    // The item as it stands in the table, used only to name the case when a check fails.
    const char* position;
    int row, col;
    std::string first_text;
};

TEST_F(DisplayTest, PositionItemsPlaceTheNextText) {
    for (const PositionCase& c : {PositionCase{3, "@22.03", 22, 3, "Either RETRIEVE an existing file,"},
                                  PositionCase{50, "@8.05", 8, 5, "  NAME:"},
                                  PositionCase{9, "@23.49", 23, 49, "     TEXT (0-15):"},
                                  PositionCase{20, "@10.50", 10, 50, "  FILE W/NAMES:"}}) {
        show_text(s, c.n);
        EXPECT_EQ(screen.text_at(c.row, c.col, static_cast<int>(c.first_text.size())), c.first_text) << c.position;
        // A blank to the left shows that the text does not begin a column early. It also means
        // that a case needs a column of 2 or more.
        EXPECT_EQ(screen.cell(c.row, c.col - 1).ch, ' ') << c.position;
    }
}

TEST_F(DisplayTest, OnlyTheFirstTextTakesThePendingAttribute) {
    s.screen.pending_attribute = s.screen.inverse_attribute;
    show_text(s, 60);
    EXPECT_EQ(screen.text_at(20, 10, 22), "FILE NOT FOUND ON DISK");
    EXPECT_EQ(screen.attr_at(20, 10), 0x70);
    // Column 10 + 22 - 1 = 31 is the last one of the text, so the whole line is inverse.
    EXPECT_EQ(screen.attr_at(20, 31), 0x70);
    for (int row = 22; row <= 24; ++row) EXPECT_EQ(screen.attr_at(row, 5), 0x07) << row;
}

TEST_F(DisplayTest, CommandListIsShownByteForByte) {
    // The high bytes are line-drawing characters of code page 437 and must reach the console
    // unchanged. A row of one space is a text too and overwrites one cell.
    const std::vector<std::string> rows = {
        "D - DISPLAY  \xBF",
        "R - RETRIEVE \xB3 DISK",
        "S - STORE    \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
        "N - RENAME   \xB3 FILES",
        "Z - DELETE   \xD9",
        " ",
        "E - EDIT FILE",
        "C - CREATE NEW FILE",
        " ",
        "M - MAILING LABELS \xBF",
        "F - FORM LETTERS   \xC3 PRINT",
        "O - OWNERS MANUAL  \xD9",
        " ",
        "X - EXIT PROGRAM",
    };
    // The dots cover columns 49 to 80, with one row to spare above and below the fourteen of the
    // list, so that any stray write shows.
    for (int row = 7; row <= 22; ++row) screen.put(row, 49, std::string(32, '.'), 0x07);

    show_text(s, 1);

    EXPECT_EQ(screen.row_text(7).substr(48), std::string(32, '.'));
    EXPECT_EQ(screen.row_text(22).substr(48), std::string(32, '.'));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int row = 8 + static_cast<int>(i);
        // Text is not padded: the first row has 14 characters, so 18 dots must remain after it.
        std::string expected = rows[i] + std::string(32 - rows[i].size(), '.');
        EXPECT_EQ(screen.row_text(row).substr(48), expected) << "row " << row;
    }
}

TEST_F(DisplayTest, TheEndOfTheTableShowsNothing) {
    // The last header has no items after it, so reading must stop at the end of the table.
    show_text(s, 99);
    EXPECT_EQ(screen.writes, 0);
}

// ---- the table itself

int number_of(std::string_view digits) {
    int n = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        n = n * 10 + (c - '0');
    }
    return digits.empty() ? -1 : n;
}

TEST(ScreenTextTableTest, EveryEntryIsWellFormedAndFitsTheScreen) {
    auto items = screen_text_items();
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(items.front(), "#1");
    ASSERT_EQ(items.back(), "#99");
    int last_header = 0;
    int row = 0, col = 0;
    for (std::string_view item : items) {
        ASSERT_FALSE(item.empty());
        if (item[0] == '#') {
            int n = number_of(item.substr(1));
            // Numbers must rise strictly, which rules out duplicates as well as a malformed header
            // read as -1.
            EXPECT_GT(n, last_header) << item;
            last_header = n;
            // A position does not carry over: each entry has to set its own before its first text.
            row = col = 0;
        } else if (item[0] == '@') {
            std::size_t point = item.find('.');
            ASSERT_NE(point, std::string_view::npos) << item;
            row = number_of(item.substr(1, point - 1));
            col = number_of(item.substr(point + 1));
            // The second digit tells columns apart: .05 is column 5 and .50 is column 50.
            EXPECT_EQ(item.size() - point - 1, 2U) << "two decimals: " << item;
            EXPECT_TRUE(row >= 1 && row <= 25 && col >= 1 && col <= 80) << item;
        } else {
            ASSERT_GT(row, 0) << "text before any position in #" << last_header << ": " << item;
            EXPECT_LE(row, 25) << "#" << last_header << ": " << item;
            EXPECT_LE(col + static_cast<int>(item.size()) - 1, 80) << "#" << last_header << ": " << item;
            // Each further text goes one row down in the same column, so after @8.05 the second
            // one is at row 9, column 5.
            ++row;
        }
    }
}

}  // namespace
}  // namespace kva::shell
