#pragma once
// How the PC's attributes and cursor shapes look on a terminal.
#include <cstdint>
#include <string>
#include <string_view>

namespace kva::platform {

// What the terminal offers for colours.
enum class ColourDepth {
    none,     // a monochrome display
    eight,    // 8 colours: bright foregrounds as bold
    sixteen,  // 16 or more
};

// The look of one PC attribute byte: curses colour numbers (COLOR_BLACK
// = 0, COLOR_RED = 1, COLOR_GREEN = 2, COLOR_YELLOW = 3, COLOR_BLUE = 4,
// COLOR_MAGENTA = 5, COLOR_CYAN = 6, COLOR_WHITE = 7, +8 for the bright
// ones) and video attributes. fg and bg mean nothing without colours.
struct CellStyle {
    short fg = 7;
    short bg = 0;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const CellStyle&) const = default;
};

// Low nibble foreground 0-15, bits 4-6 background 0-7, bit 7 blink.
CellStyle style_for_attribute(std::uint8_t attr, ColourDepth depth);

// True for the insert cursor: the taller of the two shapes (4-7 against
// 7-7 on colour, 8-12 against 11-12 on monochrome).
bool is_insert_shape(int start_line, int end_line);

// True when the terminal named by TERM takes the cursor style sequence
// (ESC [ n SP q).
bool accepts_cursor_style(std::string_view term);

// The text shown instead of the screen while the terminal is too small.
std::string too_small_notice(int cols, int rows);

}  // namespace kva::platform
