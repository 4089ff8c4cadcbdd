/*
 * Looks in the terminal's description for cup, the string that places the cursor, before curses
 * starts.
 */
#include "platform/terminal/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace kva::platform {

std::optional<std::string> terminal_refusal(const char* term) {
    // A missing name is not refused here; newterm deals with it.
    if (term == nullptr || *term == '\0') return std::nullopt;
    int status = 0;
    const bool known = ::setupterm(term, STDOUT_FILENO, &status) == OK;
    // status 1: a hard-copy terminal, which setupterm refuses by itself.
    if (!known && status != 1) return std::nullopt;
    bool places_cursor = false;
    if (known) {
        const char* cup = ::tigetstr(const_cast<char*>("cup"));
        // Null means the terminal lacks cup, -1 that cup is no string capability; neither can
        // place the cursor.
        places_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
        ::del_curterm(cur_term);
    }
    if (places_cursor) return std::nullopt;
    return std::string("the terminal \"") + term +
           "\" cannot place the cursor; KORVELLA needs a full-screen terminal (such as xterm, "
           "the Linux console, screen or tmux) with TERM naming it";
}

}  // namespace kva::platform
