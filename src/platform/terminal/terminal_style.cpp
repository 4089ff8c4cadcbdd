#include "platform/terminal/terminal_style.h"

#include <array>

namespace kva::platform {

namespace {

// PC colour 0-7 (black, blue, green, cyan, red, magenta, brown, grey)
// to the curses colour of the same look.
constexpr std::array<short, 8> PC_TO_CURSES = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

CellStyle style_for_attribute(std::uint8_t attr, ColourDepth depth) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    CellStyle style;
    style.blink = (attr & 0x80) != 0;
    bool bright = (fg & 0x08) != 0;
    switch (depth) {
        case ColourDepth::sixteen:
            style.fg = static_cast<short>(PC_TO_CURSES[static_cast<std::size_t>(fg & 7)] + (bright ? 8 : 0));
            style.bg = PC_TO_CURSES[static_cast<std::size_t>(bg)];
            break;
        case ColourDepth::eight:
            style.fg = PC_TO_CURSES[static_cast<std::size_t>(fg & 7)];
            style.bg = PC_TO_CURSES[static_cast<std::size_t>(bg)];
            style.bold = bright;
            break;
        case ColourDepth::none:
            // Light on dark is normal video; a background lighter than the
            // foreground (0x70 and the like) is inverse.
            style.reverse = bg > (fg & 7);
            style.bold = bright;
            break;
    }
    return style;
}

bool is_insert_shape(int start_line, int end_line) { return end_line - start_line >= 2; }

bool accepts_cursor_style(std::string_view term) {
    constexpr std::string_view PREFIXES[] = {"xterm", "tmux", "screen", "rxvt-unicode", "alacritty",
                                             "foot", "kitty", "wezterm", "vte", "gnome", "konsole", "st-"};
    if (term == "st") return true;
    for (std::string_view p : PREFIXES)
        if (term.substr(0, p.size()) == p) return true;
    return false;
}

std::string too_small_notice(int cols, int rows) {
    return "KORVELLA needs a terminal of at least 80 x 25 - this one is " + std::to_string(cols) + " x " +
           std::to_string(rows);
}

}  // namespace kva::platform
