/*
 * Keeps a grid of cells in memory, brings the terminal up to date with it through ncurses, and
 * turns terminal input into PC keys. Writing calls change only the grid; flush() compares it with
 * shown_, draws the cells that differ and places the cursor, and next_key() flushes before it
 * looks for input. What wget_wch reads goes through the decoder into pending_, from which keys are
 * handed out one at a time. The constructor also fills a file-level emergency record, from which
 * the signal, terminate and exit hooks can give the terminal back without the object. restore()
 * disarms that record before it takes the orderly way out.
 */
#include "platform/terminal/terminal.h"

// Must stand before curses.h: it keeps that header from also defining many of its functions as
// macros, and a macro named clear would clash with Terminal::clear.
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>

#include "text/cp437.h"
#include "platform/terminal/terminal_check.h"

namespace kva::platform {

namespace {

// How long ncurses waits after an Esc byte for the rest of a function key's sequence. Longer makes
// a lone Esc sluggish; shorter risks splitting a sequence that arrives slowly.
constexpr int ESC_DELAY_MS = 25;
constexpr auto KEY_LOOK_GAP = std::chrono::milliseconds(5);  // see found_no_key_at_

// The monotonic clock to the last tick (a few ms): cheaper to read than
// the precise one, and as good for KEY_LOOK_GAP.
std::chrono::steady_clock::time_point coarse_now() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    // The result is compared only with earlier results of this function and with the zero that
    // found_no_key_at_ starts at, so it need not agree exactly with steady_clock::now().
    return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}
constexpr const char* CURSOR_STYLE_NORMAL = "\033[4 q";  // underline
constexpr const char* CURSOR_STYLE_INSERT = "\033[2 q";  // block
constexpr const char* CURSOR_STYLE_DEFAULT = "\033[0 q";
// The order matters to EmergencyState::previous: the constructor saves each old action under the
// index used here, and restore() reads it back by the same index.
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Everything the emergency path needs, prepared while the terminal is set
// up, so that restoring takes nothing but tcsetattr and write.
struct EmergencyState {
    int tty_fd = -1;
    struct termios tty_modes {};
    // Stays false when tcgetattr failed; tty_modes then holds nothing worth putting back, and both
    // ways out skip it.
    bool modes_saved = false;
    // A fixed array, so that a signal handler can write it without touching the heap.
    char reset_bytes[512] = {};
    std::size_t reset_length = 0;
    struct sigaction previous[std::size(FATAL_SIGNALS)] = {};
    std::terminate_handler previous_terminate = nullptr;
};
// At file level because the hooks are plain functions that get no object. A second Terminal made
// while one is active would overwrite the first one's record.
EmergencyState emergency;
// Set last in the constructor, when the record is complete, and cleared before any restoring
// starts. A signal handler reads and writes it, hence the type.
volatile sig_atomic_t emergency_armed = 0;
// std::atexit cannot be undone, so the hook is registered once for the process and does nothing
// while emergency_armed is 0.
bool exit_hook_registered = false;

// write may take fewer bytes than it was given, so the loop goes on from where it stopped: if 4 of
// 10 bytes were taken, the next call offers the other 6. An interrupted call is repeated; another
// error ends the attempt silently.
void write_all(int fd, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void write_all(int fd, const char* text) noexcept { write_all(fd, text, std::strlen(text)); }

// Appends a terminal control string without its padding marks ("$<5>").
void append_without_padding(std::string& out, const char* value) {
    for (const char* p = value; *p != '\0'; ++p) {
        // p is left on the '>' and the loop's ++p steps past it, so "ab$<5>c" gives "abc". Without
        // a closing '>' the '$' is copied like any other character.
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

// tigetstr gives -1 for a name that is no string capability and null for one the terminal lacks;
// both become null here, so callers need one test. Needs the terminal description that newterm
// loads.
const char* capability(const char* name) {
    char* value = ::tigetstr(const_cast<char*>(name));
    if (value == reinterpret_cast<char*>(-1)) return nullptr;
    return value;
}

// Appends a terminfo string.
void append_capability(std::string& out, const char* name) {
    if (const char* value = capability(name)) append_without_padding(out, value);
}

// Appends a terminfo string with one number filled in.
void append_with_number(std::string& out, const char* name, int n) {
    const char* value = capability(name);
    if (value == nullptr) return;
    // tiparm's result lies in a buffer that ncurses uses again, so it is copied out at once.
    if (const char* filled = ::tiparm(value, n)) append_without_padding(out, filled);
}

// Dies by the same signal after restoring, so that the parent process sees a death by signal and
// not an ordinary exit. A signal is blocked while its handler runs, so it must be unblocked before
// raise can take effect. Should raise return, _exit gives the shell's customary status: 130 for
// SIGINT, which is 2.
extern "C" void on_fatal_signal(int sig) {
    Terminal::emergency_restore();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, sig);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Restores first, so that whatever the previous handler prints lands on the normal screen. A
// terminate handler must not return; abort() covers a missing previous handler or one that comes
// back.
[[noreturn]] void on_terminate() {
    Terminal::emergency_restore();
    if (emergency.previous_terminate != nullptr) emergency.previous_terminate();
    std::abort();
}

// Covers std::exit, which does not run the destructors of objects on the stack.
void on_exit_hook() { Terminal::emergency_restore(); }

attr_t video_attributes(const CellStyle& style) {
    attr_t a = A_NORMAL;
    if (style.bold) a |= A_BOLD;
    if (style.reverse) a |= A_REVERSE;
    if (style.blink) a |= A_BLINK;
    return a;
}

}  // namespace

void Terminal::emergency_restore() noexcept {
    if (!emergency_armed) return;
    // Cleared before the work, so that a further signal or the exit hook does not do it a second
    // time.
    emergency_armed = 0;
    if (emergency.modes_saved) tcsetattr(emergency.tty_fd, TCSADRAIN, &emergency.tty_modes);
    write_all(emergency.tty_fd, emergency.reset_bytes, emergency.reset_length);
}

Terminal::Terminal() {
    // Only the character set is the user's: nothing shown depends on the
    // locale's numbers, dates or messages (the paper size is read from the
    // locale where it is needed), and each category read is files to open.
    std::setlocale(LC_CTYPE, "");
    // nl_langinfo answers for the locale set just above. ncurses too needs that locale in place
    // before newterm, or it could not write wide characters.
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("KORVELLA must be started in a terminal");
    emergency.tty_fd = STDOUT_FILENO;
    // Read before newterm and raw() change the modes; later it would save the program's own.
    emergency.modes_saved = tcgetattr(emergency.tty_fd, &emergency.tty_modes) == 0;

    // Refused before anything is sent, so the message is all the user sees.
    if (auto refusal = terminal_refusal(std::getenv("TERM"))) throw std::runtime_error(*refusal);
    // newterm reports failure by returning null, where initscr would end the process itself.
    if (::newterm(nullptr, stdout, stdin) == nullptr) {
        const char* term = std::getenv("TERM");
        throw std::runtime_error(std::string("cannot use this terminal (TERM=") + (term ? term : "") + ")");
    }
    active_ = true;
    ::raw();
    ::noecho();
    ::nonl();
    ::intrflush(stdscr, FALSE);
    ::keypad(stdscr, TRUE);
    ::meta(stdscr, TRUE);
    ::leaveok(stdscr, FALSE);
    ::scrollok(stdscr, FALSE);
    ::set_escdelay(ESC_DELAY_MS);

    // https://no-color.org: set and not empty.
    const char* no_color = std::getenv("NO_COLOR");
    no_color_ = no_color != nullptr && *no_color != '\0';
    if (!no_color_) {
        start_colours();
        depth_ = colour_depth_;
    }

    // Settles once how each byte is drawn, so that drawing a cell is only a lookup. The Unicode
    // character is used in a UTF-8 locale if it is exactly one column wide, since another width
    // would shift the rest of the row. Failing that comes the terminal's line drawing set, and
    // last '+' or an ASCII lookalike.
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        char32_t u = cp437_to_unicode(byte);
        if (utf8 && ::wcwidth(static_cast<wchar_t>(u)) == 1) {
            glyph_[byte] = u;
            continue;
        }
        AsciiLookalike look = cp437_ascii_lookalike(byte);
        chtype acs = look.line_drawing ? NCURSES_ACS(look.ch) : 0;
        if (acs != 0) {
            // A chtype packs character and attributes into one number; they are parted because
            // setcchar takes them separately.
            glyph_[byte] = static_cast<char32_t>(acs & A_CHARTEXT);
            glyph_attr_[byte] = acs & A_ATTRIBUTES;
            line_drawing_[byte] = true;
        } else {
            glyph_[byte] = static_cast<unsigned char>(look.line_drawing ? '+' : look.ch);
        }
    }

    const char* term = std::getenv("TERM");
    cursor_style_ok_ = term != nullptr && accepts_cursor_style(term);

    // What the emergency path writes: attributes off, the cursor back,
    // keypad mode off, out of the full-screen mode, the default cursor style.
    std::string reset;
    append_capability(reset, "sgr0");
    append_capability(reset, "cnorm");
    append_capability(reset, "rmkx");
    // If rmcup adds nothing to the string, the terminal has no alternate screen. The last picture
    // then stays, and a CR LF moves the shell's output off the cursor's line.
    std::size_t before_rmcup = reset.size();
    append_capability(reset, "rmcup");
    alternate_screen_ = reset.size() != before_rmcup;
    if (!alternate_screen_) reset += "\r\n";
    if (cursor_style_ok_) reset += CURSOR_STYLE_DEFAULT;
    emergency.reset_length = std::min(reset.size(), sizeof emergency.reset_bytes);
    std::memcpy(emergency.reset_bytes, reset.data(), emergency.reset_length);

    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        sigaction(FATAL_SIGNALS[i], &sa, &emergency.previous[i]);
    emergency.previous_terminate = std::set_terminate(on_terminate);
    if (!exit_hook_registered) exit_hook_registered = std::atexit(on_exit_hook) == 0;
    emergency_armed = 1;

    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    // An 80 x 24 window is one row short, so it gets the notice instead of the cells.
    too_small_ = rows < SCREEN_ROWS || cols < SCREEN_COLS;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() {
    // Once active_ is false, later calls do nothing, flush() returns at once and next_key()
    // throws.
    if (!active_) return;
    active_ = false;
    // Disarmed before endwin, so that the exit hook does not send the reset bytes again after an
    // orderly restore.
    emergency_armed = 0;
    for (std::size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        sigaction(FATAL_SIGNALS[i], &emergency.previous[i], nullptr);
    std::set_terminate(emergency.previous_terminate);
    ::endwin();
    // After endwin, so that the modes saved by the constructor have the last word.
    if (emergency.modes_saved) tcsetattr(emergency.tty_fd, TCSADRAIN, &emergency.tty_modes);
    if (cursor_style_ok_ && shown_cursor_style_ >= 0) write_all(STDOUT_FILENO, CURSOR_STYLE_DEFAULT);
    // Leaving the full-screen mode brought the shell's screen back; the
    // last screen goes onto it, so that it stays in sight.
    if (keep_screen_ && alternate_screen_ && !too_small_) {
        std::string text = screen_as_text();
        write_all(STDOUT_FILENO, text.data(), text.size());
    }
}

std::string Terminal::screen_as_text() const {
    const auto& cells = cells_.cells();
    const CellStyle plain = style_for_attribute(cells_.colours(), depth_);
    // A row is in use if it holds the cursor, a visible character, or a blank whose style differs
    // from the console colours, such as a coloured bar. Byte 0 counts as a blank.
    auto in_use = [&](int row) {
        if (row == cells_.cursor_row() - 1) return true;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(row * SCREEN_COLS + col)];
            if (cell.ch != ' ' && cell.ch != 0) return true;
            if (!(style_for_attribute(cell.attr, depth_) == plain)) return true;
        }
        return false;
    };
    // Drops unused rows from the bottom only. With the last text on row 10 and the cursor on row
    // 12, last_row ends at 11 (0-based) and 12 rows are written; the first row is written even if
    // empty.
    int last_row = SCREEN_ROWS - 1;
    while (last_row > 0 && !in_use(last_row)) --last_row;

    std::string out;
    for (int row = 0; row <= last_row; ++row) {
        std::optional<CellStyle> current;
        bool in_line_drawing = false;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(row * SCREEN_COLS + col)];
            CellStyle style = style_for_attribute(cell.attr, depth_);
            if (!current || !(style == *current)) {
                // The style is built anew from plain, because an attribute such as bold is only
                // ever added below. sgr0 may also end line drawing, so the flag is cleared and
                // smacs is sent again where needed.
                append_capability(out, "sgr0");
                in_line_drawing = false;
                if (style.bold) append_capability(out, "bold");
                if (style.reverse) append_capability(out, "rev");
                if (style.blink) append_capability(out, "blink");
                if (depth_ != ColourDepth::none) {
                    append_with_number(out, "setaf", style.fg);
                    append_with_number(out, "setab", style.bg);
                }
                current = style;
            }
            // In line drawing mode the terminal shows letters as pieces of lines, so the switch
            // must come before the glyph.
            if (line_drawing_[cell.ch] != in_line_drawing) {
                append_capability(out, line_drawing_[cell.ch] ? "smacs" : "rmacs");
                in_line_drawing = line_drawing_[cell.ch];
            }
            append_utf8(out, glyph_[cell.ch]);
        }
        // Each row ends plain and outside line drawing, which is the state the next row assumes at
        // its start.
        if (in_line_drawing) append_capability(out, "rmacs");
        append_capability(out, "sgr0");
        out += "\r\n";
    }
    return out;
}

// ---- cells

void Terminal::put(int row, int col, std::string_view text, std::uint8_t attr) { cells_.put(row, col, text, attr); }
void Terminal::clear(std::uint8_t attr) { cells_.clear(attr); }
void Terminal::set_colours(std::uint8_t attr) { cells_.set_colours(attr); }
std::uint8_t Terminal::colours() const { return cells_.colours(); }
void Terminal::set_cursor(int row, int col) { cells_.set_cursor(row, col); }
int Terminal::cursor_row() const { return cells_.cursor_row(); }
int Terminal::cursor_col() const { return cells_.cursor_col(); }
void Terminal::show_cursor(bool visible) { cursor_visible_ = visible; }
void Terminal::set_cursor_shape(int start_line, int end_line) { insert_shape_ = is_insert_shape(start_line, end_line); }
void Terminal::echo(std::string_view text) { cells_.echo(text); }
void Terminal::new_line() { cells_.new_line(); }
bool Terminal::monochrome() const { return depth_ == ColourDepth::none; }

void Terminal::start_colours() {
    // Set even if no colours turn up, so that colours_chosen() does not try again. With fewer than
    // 8 colours colour_depth_ stays none.
    colours_started_ = true;
    // COLORS has its value only after start_color(), so the depth is read inside this test.
    if (::has_colors() && ::start_color() == OK) {
        if (COLORS >= 16) colour_depth_ = ColourDepth::sixteen;
        else if (COLORS >= 8) colour_depth_ = ColourDepth::eight;
    }
}

void Terminal::colours_chosen(bool chosen) {
    // Without NO_COLOR the constructor has already started the colours, and there is nothing to
    // switch.
    if (!no_color_ || !active_) return;
    if (chosen && !colours_started_) start_colours();
    const ColourDepth depth = chosen ? colour_depth_ : ColourDepth::none;
    if (depth == depth_) return;
    depth_ = depth;
    // The cells are the same but look different now, so comparing them with shown_ would find
    // nothing to draw.
    repaint_all_ = true;
}

// ---- rendering

short Terminal::pair_for(short fg, short bg) {
    // Pair 0 is light grey on black (default colours are not in use): the
    // commonest attribute then needs no colour changes at all.
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    // fg must be 0 to 15 and bg 0 to 7 to stay inside the table: fg 14 on bg 1 is slot 14 * 8 + 1
    // = 113 of 128.
    short& pair = pairs_[static_cast<std::size_t>(fg * 8 + bg)];
    // Pairs are made at first use. When none is left or init_pair fails, the slot stays 0: the
    // cell is drawn in pair 0, and the next call tries again.
    if (pair == 0 && next_pair_ < COLOR_PAIRS) {
        if (::init_pair(next_pair_, fg, bg) == OK) pair = next_pair_++;
    }
    return pair;
}

// index counts cells row by row from 0, so 165 is row 2, column 5, both 0-based.
void Terminal::draw_cell(int index) {
    const TerminalCell& cell = cells_.cells()[static_cast<std::size_t>(index)];
    CellStyle style = style_for_attribute(cell.attr, depth_);
    attr_t attrs = video_attributes(style) | static_cast<attr_t>(glyph_attr_[cell.ch]);
    short pair = depth_ == ColourDepth::none ? 0 : pair_for(style.fg, style.bg);
    wchar_t text[2] = {static_cast<wchar_t>(glyph_[cell.ch]), L'\0'};
    cchar_t cc;
    ::setcchar(&cc, text, attrs, pair, nullptr);
    ::mvwadd_wchnstr(stdscr, index / SCREEN_COLS, index % SCREEN_COLS, &cc, 1);
}

void Terminal::flush() {
    if (!active_) return;
    // Cells can still be written while the notice is up; they appear once the window has grown.
    // The notice is drawn once, then again after each resize that leaves the window too small.
    if (too_small_) {
        if (!notice_shown_) draw_notice();
        return;
    }
    bool drawn = false;
    const auto& cells = cells_.cells();
    // Printing looks for a key after every line, and the screen seldom
    // changes meanwhile: cells not written since are not compared.
    const bool written = cells_.take_changes() || repaint_all_;
    for (int i = 0; i < TerminalCells::CELL_COUNT && written; ++i) {
        auto at = static_cast<std::size_t>(i);
        // A cell rewritten with the value it already shows is compared but not drawn.
        if (repaint_all_ || cells[at] != shown_[at]) {
            draw_cell(i);
            shown_[at] = cells[at];
            drawn = true;
        }
    }
    repaint_all_ = false;

    // The values curs_set takes: 0 hidden, 1 normal, 2 very visible.
    const int mode = !cursor_visible_ ? 0 : insert_shape_ ? 2 : 1;
    // set_cursor stores whatever it is given, so the position is brought into range here and made
    // 0-based: row 30 becomes 24.
    const int row = std::clamp(cells_.cursor_row(), 1, SCREEN_ROWS) - 1;
    const int col = std::clamp(cells_.cursor_col(), 1, SCREEN_COLS) - 1;
    const int style = insert_shape_ ? 2 : 1;
    // No style is sent while the cursor is hidden; it stays due until the cursor shows.
    const bool style_due = cursor_style_ok_ && mode != 0 && style != shown_cursor_style_;
    if (!drawn && row == shown_cursor_row_ && col == shown_cursor_col_ && mode == shown_cursor_mode_ && !style_due)
        return;

    ::wmove(stdscr, row, col);
    shown_cursor_row_ = row;
    shown_cursor_col_ = col;
    if (mode != shown_cursor_mode_) {
        // A terminal without a very visible cursor refuses 2 and gets the normal one. The mode
        // asked for is recorded all the same, so the attempt is not repeated at each flush.
        if (::curs_set(mode) == ERR && mode == 2) ::curs_set(1);
        shown_cursor_mode_ = mode;
    }
    ::wnoutrefresh(stdscr);
    ::doupdate();
    // This goes to the terminal past ncurses, so it waits until doupdate() has sent ncurses' own
    // output.
    if (style_due) {
        write_all(STDOUT_FILENO, style == 2 ? CURSOR_STYLE_INSERT : CURSOR_STYLE_NORMAL);
        shown_cursor_style_ = style;
    }
}

void Terminal::draw_notice() {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    ::wattrset(stdscr, A_NORMAL);
    ::werase(stdscr);
    // Word-wrapped into the width there is.
    std::string text = too_small_notice(cols, rows);
    int row = 0;
    std::size_t at = 0;
    // cols > 0 keeps the loop from running for ever on a window without width, where take would be
    // 0.
    while (at < text.size() && row < rows && cols > 0) {
        std::size_t take = std::min(text.size() - at, static_cast<std::size_t>(cols));
        if (at + take < text.size()) {
            // The search includes the character just past the width, so a word that fits exactly
            // stays on its row. In 10 columns "Please enlarge it" becomes "Please" and "enlarge
            // it". A word wider than the row is cut at the width.
            std::size_t space = text.rfind(' ', at + take);
            if (space != std::string::npos && space > at) take = space - at;
        }
        ::mvwaddnstr(stdscr, row++, 0, text.c_str() + at, static_cast<int>(take));
        at += take;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    // Recorded as hidden, so that flush() turns the cursor on again when the cells return.
    if (::curs_set(0) != ERR) shown_cursor_mode_ = 0;
    ::wnoutrefresh(stdscr);
    ::doupdate();
    notice_shown_ = true;
}

void Terminal::handle_resize() {
    // ncurses has already given stdscr its new size when KEY_RESIZE is read.
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    too_small_ = rows < SCREEN_ROWS || cols < SCREEN_COLS;
    notice_shown_ = false;
    ::werase(stdscr);
    ::clearok(curscr, TRUE);
    // The window was just erased, so shown_ no longer tells what is on it. The -1 positions match
    // no real place and make flush() set the cursor afresh.
    repaint_all_ = true;
    shown_cursor_row_ = shown_cursor_col_ = -1;
    flush();
}

void Terminal::bell() {
    if (active_) ::beep();
}

// ---- keys

Key Terminal::read_key() {
    for (;;) {
        if (auto key = next_key(true)) return *key;
    }
}

std::optional<Key> Terminal::poll_key() { return next_key(false); }

void Terminal::check_input_alive() {
    // A blocking read ends without a key when a signal interrupts it, or
    // when the terminal has gone: then reading on would only spin.
    struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 only looks. poll reports hang-up and errors without being asked for them.
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        throw std::runtime_error("the terminal has gone away");
}

std::optional<Key> Terminal::next_key(bool wait) {
    if (!active_) throw std::logic_error("the terminal is no longer in use");
    flush();
    for (;;) {
        if (!pending_.empty()) {
            Key key = pending_.front();
            pending_.pop_front();
            return key;
        }
        int ms = decoder_.wait_ms();
        // In mid-sequence the decoder's own limit replaces the caller's choice, so even poll_key()
        // may wait that long for the next part.
        const bool in_sequence = ms >= 0;
        const auto now = coarse_now();
        // If a look at 100 ms found nothing, a poll at 103 ms returns without asking the terminal
        // and one at 106 ms asks again. A blocking read or an unfinished sequence is never put
        // off.
        if (!in_sequence && !wait && now - found_no_key_at_ < KEY_LOOK_GAP) return std::nullopt;
        if (!in_sequence) ms = wait ? -1 : 0;
        ::wtimeout(stdscr, ms);
        wint_t wc = 0;
        int r = ::wget_wch(stdscr, &wc);
        if (r == ERR) {
            // The rest of the sequence did not come in time: the decoder gives up what it has as
            // keys, and the next round hands them out from pending_.
            if (in_sequence) {
                take(decoder_.timed_out());
                if (!pending_.empty() || wait) continue;
                return std::nullopt;
            }
            if (!wait) {
                found_no_key_at_ = now;
                return std::nullopt;
            }
            check_input_alive();
            continue;
        }
        // A resize arrives as a key code but is no key for the caller, so the loop deals with it
        // and reads on.
        if (r == KEY_CODE_YES && wc == KEY_RESIZE) {
            handle_resize();
            continue;
        }
        // Key codes and characters share numbers: KEY_UP is 259, which is also the character
        // U+0103. Only the return value tells them apart, so the decoder is told which it gets.
        take(decoder_.feed(r == KEY_CODE_YES ? TerminalInput::function(static_cast<int>(wc))
                                             : TerminalInput::character(static_cast<char32_t>(wc))));
    }
}

void Terminal::take(const KeyDecoder::Keys& keys) {
    // Keys typed while the screen cannot show them are dropped.
    if (too_small_) return;
    pending_.insert(pending_.end(), keys.begin(), keys.end());
}

}  // namespace kva::platform
