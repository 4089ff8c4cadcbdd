#pragma once
// The 80 x 25 text screen as cells of (CP437 byte, PC attribute byte).
#include <cstdint>
#include <string_view>

namespace kva::platform {

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

class Console {
public:
    virtual ~Console() = default;

    // Writes the bytes of text into consecutive cells from (row, col), both
    // 1-based, each with attr. A text that runs past column 80 continues in
    // the first cells of the next row; cells past row 25 are dropped.
    // Never moves the cursor and never scrolls. Control bytes are cells like
    // any other (they are shown as their CP437 glyphs).
    virtual void put(int row, int col, std::string_view text, std::uint8_t attr) = 0;

    // Blanks every cell in attr.
    virtual void clear(std::uint8_t attr) = 0;

    // The colours used by echo and by clear when a caller has none of its own.
    virtual void set_colours(std::uint8_t attr) = 0;
    virtual std::uint8_t colours() const = 0;

    virtual void set_cursor(int row, int col) = 0;
    virtual int cursor_row() const = 0;
    virtual int cursor_col() const = 0;
    virtual void show_cursor(bool visible) = 0;
    // Cursor shape by first and last scan line, as on a PC display
    // (0..7 on colour, 0..13 on monochrome). A shape that starts higher
    // than the normal one is the insert shape.
    virtual void set_cursor_shape(int start_line, int end_line) = 0;

    // Teletype output at the cursor in the console colours: each byte goes
    // into the cursor's cell and the cursor advances; past column 80 it goes
    // on at column 1 of the next row, and past row 25 the screen scrolls up.
    virtual void echo(std::string_view text) = 0;
    // Cursor to column 1 of the next row, scrolling at the bottom.
    virtual void new_line() = 0;

    // Brings the real screen up to date with the cells.
    virtual void flush() = 0;

    // True on a monochrome display (it picks the cursor shapes).
    virtual bool monochrome() const = 0;

    // Whether the user chose the screen colours. A terminal whose user
    // asked for no colours (NO_COLOR) shows its own colours, with reverse
    // video and bold only, until they are chosen.
    virtual void colours_chosen(bool /*chosen*/) {}

    // When the program ends, the screen stays as it is: the terminal is
    // given back without clearing it.
    virtual void keep_screen_at_exit() {}
};

}  // namespace kva::platform
