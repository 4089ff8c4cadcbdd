#pragma once
// The display engine: print_at writes straight into screen cells, and
// show_text shows one numbered entry of the screen text table.
#include <cstdint>
#include <string_view>

namespace kva { struct Session; }

namespace kva::shell {

// A screen position: row * 100 + column (2349 is row 23, column 49).
using ScreenPos = int;

constexpr std::uint8_t DEFAULT_NORMAL_ATTRIBUTE = 0x07;
constexpr std::uint8_t DEFAULT_INVERSE_ATTRIBUTE = 0x70;

struct ScreenState {
    std::uint8_t normal_attribute = DEFAULT_NORMAL_ATTRIBUTE;
    std::uint8_t inverse_attribute = DEFAULT_INVERSE_ATTRIBUTE;
    std::uint8_t pending_attribute = DEFAULT_NORMAL_ATTRIBUTE;
    int text_row = 0;  // where the next text item of show_text goes
    int text_col = 0;
};

// Writes text into the cells from pos on with pending_attribute, then resets
// pending_attribute to normal_attribute. The cursor does not move.
void print_at(Session& s, ScreenPos pos, std::string_view text);

// Shows screen text n (1..98) through print_at.
void show_text(Session& s, int n);

}  // namespace kva::shell
