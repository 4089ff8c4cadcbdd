/*
 * Checks how PC text attributes and cursor shapes are turned into what a curses terminal can show.
 * The same attribute gives a different CellStyle for each colour depth, while the cursor tests
 * cover two separate questions: whether a shape means insert mode, and whether a terminal, judged
 * by its name, accepts a change of cursor style.
 */
#include "platform/terminal/terminal_style.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace kva::platform {
namespace {

CellStyle style(short fg, short bg, bool bold = false, bool reverse = false, bool blink = false) {
    return CellStyle{fg, bg, bold, reverse, blink};
}

TEST(TerminalStyle, PcColoursMapToTheCursesColoursOfTheSameLook) {
    struct Case { std::uint8_t attr; ColourDepth depth; CellStyle want; };
    // The low four bits are the foreground, the next three the background and the top bit is
    // blink. In 0x1E the foreground 14 is bright yellow and the background 1 is blue, which curses
    // numbers 4, since the PC and curses swap the values of red and blue. With sixteen colours
    // brightness adds 8; with eight it becomes bold.
    const Case cases[] = {
        {0x07, ColourDepth::sixteen, style(COLOR_WHITE, COLOR_BLACK)},
        {0x1E, ColourDepth::sixteen, style(COLOR_YELLOW + 8, COLOR_BLUE)},   // yellow on blue
        {0x4F, ColourDepth::sixteen, style(COLOR_WHITE + 8, COLOR_RED)},     // white on red
        {0x36, ColourDepth::sixteen, style(COLOR_YELLOW, COLOR_CYAN)},       // brown on cyan
        {0x59, ColourDepth::sixteen, style(COLOR_BLUE + 8, COLOR_MAGENTA)},  // light blue on magenta
        {0x2C, ColourDepth::sixteen, style(COLOR_RED + 8, COLOR_GREEN)},     // light red on green
        {0x70, ColourDepth::sixteen, style(COLOR_BLACK, COLOR_WHITE)},
        {0x08, ColourDepth::sixteen, style(COLOR_BLACK + 8, COLOR_BLACK)},   // dark grey
        {0x9E, ColourDepth::sixteen, style(COLOR_YELLOW + 8, COLOR_BLUE, false, false, true)},
        {0x1E, ColourDepth::eight, style(COLOR_YELLOW, COLOR_BLUE, true)},
        {0x14, ColourDepth::eight, style(COLOR_RED, COLOR_BLUE)},
        {0x09, ColourDepth::eight, style(COLOR_BLUE, COLOR_BLACK, true)},
    };
    for (const Case& c : cases) EXPECT_EQ(style_for_attribute(c.attr, c.depth), c.want) << std::hex << int(c.attr);
}

TEST(TerminalStyle, MonochromeShowsLightBackgroundsInverse) {
    // Background 7 turns the cell inverse, but background 1 in 0x17 does not. Brightness and blink
    // are still shown without colours.
    auto mono = [](std::uint8_t attr) { return style_for_attribute(attr, ColourDepth::none); };
    EXPECT_TRUE(mono(0x70).reverse);
    EXPECT_TRUE(mono(0x78).reverse);
    EXPECT_FALSE(mono(0x07).reverse);
    EXPECT_FALSE(mono(0x17).reverse);
    EXPECT_FALSE(mono(0x07).bold);
    EXPECT_TRUE(mono(0x0F).bold);
    EXPECT_TRUE(mono(0x87).blink);
}

TEST(TerminalStyle, TheTallerCursorIsTheInsertCursor) {
    // The arguments are the first and last row of the cursor: 7 to 7 is one row high, 4 to 7 is
    // four.
    EXPECT_FALSE(is_insert_shape(7, 7));    // colour, normal
    EXPECT_TRUE(is_insert_shape(4, 7));     // colour, insert
    EXPECT_FALSE(is_insert_shape(11, 12));  // monochrome, normal
    EXPECT_TRUE(is_insert_shape(8, 12));    // monochrome, insert
}

TEST(TerminalStyle, CursorStyleOnlyWhereTheTerminalTakesIt) {
    for (const char* term : {"xterm", "xterm-256color", "tmux-256color", "screen", "screen-256color", "foot"})
        EXPECT_TRUE(accepts_cursor_style(term)) << term;
    for (const char* term : {"linux", "vt100", "dumb", "ansi", ""}) EXPECT_FALSE(accepts_cursor_style(term)) << term;
}

}  // namespace
}  // namespace kva::platform
