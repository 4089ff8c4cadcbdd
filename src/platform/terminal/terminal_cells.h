#pragma once
// The 80 x 25 cells of the terminal and its cursor: what the screen is
// meant to show, whatever the real terminal currently shows.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/terminal/console.h"

namespace kva::platform {

struct TerminalCell {
    std::uint8_t ch = ' ';     // CP437
    std::uint8_t attr = 0x07;  // PC attribute
    bool operator==(const TerminalCell&) const = default;
};

class TerminalCells {
public:
    static constexpr int CELL_COUNT = SCREEN_ROWS * SCREEN_COLS;

    // As Console::put: consecutive cells from (row, col), wrapping at
    // column 80, dropping what falls past row 25.
    void put(int row, int col, std::string_view text, std::uint8_t attr);
    void clear(std::uint8_t attr);
    // As Console::echo and new_line, in the console colours.
    void echo(std::string_view text);
    void new_line();

    void set_colours(std::uint8_t attr) { colours_ = attr; }
    std::uint8_t colours() const { return colours_; }
    void set_cursor(int row, int col) { row_ = row; col_ = col; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }

    // True when cells were written since the last call (the cursor does
    // not count); the call starts the count afresh.
    bool take_changes() { return std::exchange(changed_, false); }

    // Row 1-25, column 1-80.
    const TerminalCell& at(int row, int col) const;
    const std::array<TerminalCell, CELL_COUNT>& cells() const { return cells_; }

private:
    void scroll_up();

    std::array<TerminalCell, CELL_COUNT> cells_{};
    bool changed_ = true;
    std::uint8_t colours_ = 0x07;
    int row_ = 1;
    int col_ = 1;
};

}  // namespace kva::platform
