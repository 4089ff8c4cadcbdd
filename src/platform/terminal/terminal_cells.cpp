/*
 * Keeps the wanted screen as one flat array in row order, so running past column 80 is simply the
 * next index. Writes and scrolling set changed_, which take_changes reports and clears.
 */
#include "platform/terminal/terminal_cells.h"

#include <algorithm>

namespace kva::platform {

void TerminalCells::put(int row, int col, std::string_view text, std::uint8_t attr) {
    long i = static_cast<long>(row - 1) * SCREEN_COLS + (col - 1);
    changed_ = true;
    for (char c : text) {
        if (i >= CELL_COUNT) break;
        // Cells before the first are skipped but counted, so the rest of the text lands in its
        // place.
        if (i >= 0) cells_[static_cast<std::size_t>(i)] = TerminalCell{static_cast<std::uint8_t>(c), attr};
        ++i;
    }
}

void TerminalCells::clear(std::uint8_t attr) {
    cells_.fill(TerminalCell{' ', attr});
    changed_ = true;
}

void TerminalCells::echo(std::string_view text) {
    for (char c : text) {
        put(row_, col_, std::string_view(&c, 1), colours_);
        if (++col_ > SCREEN_COLS) new_line();
    }
}

void TerminalCells::new_line() {
    col_ = 1;
    if (++row_ > SCREEN_ROWS) {
        row_ = SCREEN_ROWS;
        scroll_up();
    }
}

void TerminalCells::scroll_up() {
    // Copying forwards is right here, as the target starts before the source.
    std::copy(cells_.begin() + SCREEN_COLS, cells_.end(), cells_.begin());
    std::fill(cells_.end() - SCREEN_COLS, cells_.end(), TerminalCell{' ', colours_});
    changed_ = true;
}

const TerminalCell& TerminalCells::at(int row, int col) const {
    return cells_.at(static_cast<std::size_t>((row - 1) * SCREEN_COLS + (col - 1)));
}

}  // namespace kva::platform
