#pragma once
// The real screen and keyboard: one ncursesw screen behind Console and
// Keyboard. The 80 x 25 cells are the truth; flush() sends the cells that
// changed since the last flush (ncurses does the diffing) and places the
// cursor. While waiting for a key the program sleeps in the kernel.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal_cells.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_style.h"

namespace kva::platform {

class Terminal final : public Console, public Keyboard {
public:
    // Takes over the terminal of standard input and output. Throws
    // std::runtime_error when they are not a usable terminal.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Console
    void put(int row, int col, std::string_view text, std::uint8_t attr) override;
    void clear(std::uint8_t attr) override;
    void set_colours(std::uint8_t attr) override;
    std::uint8_t colours() const override;
    void set_cursor(int row, int col) override;
    int cursor_row() const override;
    int cursor_col() const override;
    void show_cursor(bool visible) override;
    void set_cursor_shape(int start_line, int end_line) override;
    void echo(std::string_view text) override;
    void new_line() override;
    void flush() override;
    bool monochrome() const override;
    // With NO_COLOR set (and not empty) colours start only once chosen: no
    // colour sequence is sent before.
    void colours_chosen(bool chosen) override;
    // On a terminal with a full-screen mode of its own (an alternate
    // screen), the last screen is written again on the normal screen when
    // the terminal is given back; otherwise it simply stays.
    void keep_screen_at_exit() override { keep_screen_ = true; }

    // Keyboard (both flush first)
    Key read_key() override;
    std::optional<Key> poll_key() override;

    // Rings the terminal's bell.
    void bell();

    // Gives the terminal back as it was found. Safe to call more than once;
    // the destructor calls it.
    void restore();

    // The last resort on the way out (a signal, std::terminate, exit):
    // puts the terminal's modes back and leaves the full-screen mode with
    // a few fixed writes. Async-signal-safe; does nothing when no Terminal
    // is active.
    static void emergency_restore() noexcept;

private:
    std::optional<Key> next_key(bool wait);
    void take(const KeyDecoder::Keys& keys);
    void handle_resize();
    void draw_notice();
    void draw_cell(int index);
    short pair_for(short fg, short bg);
    void check_input_alive();
    // The cells as text for the normal screen: rows 1 up to the last one in
    // use, with their colours, each ended by CR LF.
    std::string screen_as_text() const;

    TerminalCells cells_;
    std::array<TerminalCell, TerminalCells::CELL_COUNT> shown_{};
    bool repaint_all_ = true;

    ColourDepth depth_ = ColourDepth::none;      // as the cells are drawn
    ColourDepth colour_depth_ = ColourDepth::none;  // what the terminal can show
    bool no_color_ = false;                         // NO_COLOR: own colours until chosen
    bool colours_started_ = false;
    void start_colours();
    std::array<short, 16 * 8> pairs_{};  // (fg, bg) -> colour pair, 0 until allocated
    short next_pair_ = 1;

    // What each CP437 byte is drawn as: a Unicode character, or with
    // line_drawing_ set a character of the terminal's line drawing set.
    std::array<char32_t, 256> glyph_{};
    std::array<bool, 256> line_drawing_{};
    std::array<unsigned long, 256> glyph_attr_{};  // video attributes the line drawing set needs

    bool cursor_visible_ = true;
    bool insert_shape_ = false;
    int shown_cursor_mode_ = -1;  // curs_set value last given
    int shown_cursor_row_ = -1;
    int shown_cursor_col_ = -1;
    bool cursor_style_ok_ = false;  // the terminal takes ESC [ n SP q
    int shown_cursor_style_ = -1;   // the style last sent

    bool too_small_ = false;
    bool keep_screen_ = false;
    bool alternate_screen_ = false;  // the terminal has a full-screen mode to leave
    bool notice_shown_ = false;

    KeyDecoder decoder_;
    std::deque<Key> pending_;  // decoded keys not yet read (an Esc and the key after it)
    // When a look for a waiting key last found none. Printing looks after
    // every line; the terminal is asked again only KEY_LOOK_GAP later, so
    // a key is seen at most that much later and printing makes no system
    // call per line.
    std::chrono::steady_clock::time_point found_no_key_at_{};
    bool active_ = false;
};

}  // namespace kva::platform
