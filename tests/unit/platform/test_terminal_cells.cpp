/*
 * Checks the grid of character and attribute cells behind the screen, 25 rows of 80 columns, both
 * counted from 1. put and clear are given an attribute and leave the cursor alone, while echo and
 * new_line work at the cursor, move it and scroll the whole screen up when they run past row 25.
 */
#include "platform/terminal/terminal_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace kva::platform {
namespace {

std::string row_text(const TerminalCells& c, int row) {
    std::string out;
    for (int col = 1; col <= SCREEN_COLS; ++col) out += static_cast<char>(c.at(row, col).ch);
    return out;
}

TEST(TerminalCells, PutWrapsAtColumn80DropsPastRow25AndLeavesTheCursor) {
    TerminalCells c;
    c.set_cursor(5, 7);
    c.put(3, 79, "abcd", 0x1E);
    EXPECT_EQ(c.at(3, 79), (TerminalCell{'a', 0x1E}));
    EXPECT_EQ(c.at(3, 80), (TerminalCell{'b', 0x1E}));
    EXPECT_EQ(c.at(4, 1), (TerminalCell{'c', 0x1E}));
    EXPECT_EQ(c.at(4, 2), (TerminalCell{'d', 0x1E}));

    // Only x and y fit; z would belong to row 26 and is dropped.
    c.put(25, 79, "xyz", 0x70);
    EXPECT_EQ(c.at(25, 80).ch, 'y');
    EXPECT_EQ(c.at(1, 1).ch, ' ');  // nothing wrapped round to the top
    EXPECT_EQ(row_text(c, 1), std::string(80, ' '));

    // The length is given because the zero byte in front would otherwise end the string at once.
    c.put(2, 1, std::string("\x00\x1b\x7f", 3), 0x07);  // control bytes are cells like any other
    EXPECT_EQ(c.at(2, 2).ch, 0x1B);
    EXPECT_EQ(c.cursor_row(), 5);
    EXPECT_EQ(c.cursor_col(), 7);
}

TEST(TerminalCells, EchoWrapsAndScrollsTheWholeScreenAtTheBottom) {
    TerminalCells c;
    // echo is given no attribute: this one colours its characters and the blank row that scrolling
    // opens.
    c.set_colours(0x17);
    c.put(1, 1, "top", 0x07);
    c.put(2, 1, "second", 0x07);
    c.set_cursor(25, 79);
    c.echo("XYZ");
    // X and Y filled row 25, the screen scrolled, Z began the new bottom row.
    EXPECT_EQ(row_text(c, 1).substr(0, 6), "second");
    EXPECT_EQ(row_text(c, 24).substr(78), "XY");
    EXPECT_EQ(c.at(24, 80).attr, 0x17);
    EXPECT_EQ(c.at(25, 1), (TerminalCell{'Z', 0x17}));
    EXPECT_EQ(c.at(25, 2), (TerminalCell{' ', 0x17}));
    EXPECT_EQ(c.cursor_row(), 25);
    EXPECT_EQ(c.cursor_col(), 2);

    c.set_cursor(10, 40);
    c.echo("ab");
    EXPECT_EQ(c.at(10, 41).ch, 'b');
    EXPECT_EQ(c.cursor_col(), 42);
}

TEST(TerminalCells, NewLineGoesToColumnOneAndScrollsOnlyAtTheBottom) {
    TerminalCells c;
    c.put(1, 1, "first", 0x07);
    c.set_cursor(24, 30);
    c.new_line();
    EXPECT_EQ(c.cursor_row(), 25);
    EXPECT_EQ(c.cursor_col(), 1);
    EXPECT_EQ(c.at(1, 1).ch, 'f');
    // This call starts on row 25, so it scrolls and "first" leaves the screen.
    c.new_line();
    EXPECT_EQ(c.cursor_row(), 25);
    EXPECT_EQ(c.at(1, 1).ch, ' ');
}

TEST(TerminalCells, ClearBlanksEveryCellInTheAttributeAndKeepsTheCursor) {
    TerminalCells c;
    c.put(12, 40, "text", 0x07);
    c.set_cursor(3, 4);
    c.clear(0x1F);
    for (const TerminalCell& cell : c.cells()) ASSERT_EQ(cell, (TerminalCell{' ', 0x1F}));
    EXPECT_EQ(c.cursor_row(), 3);
    EXPECT_EQ(c.cursor_col(), 4);
}

}  // namespace
}  // namespace kva::platform
