#include "editing/name_search.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "namefile/sorting.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::editing {

namespace {

constexpr int SEARCH_PROMPT_MESSAGE = 52;
constexpr int NO_EXACT_MATCH_MESSAGE = 53;
constexpr int MULTIPLE_MATCHES_MESSAGE = 54;
constexpr int SEARCH_FIELD_LENGTH = 10;
constexpr int SEARCH_FIELD_ROW = 22;
constexpr int SEARCH_FIELD_COL = 27;

// Asks for the search text until the user ends it with Enter (true) or
// skips the search with F6 or Esc (false). Every other ending key asks anew.
bool ask_search_text(Session& s, std::string& text) {
    for (;;) {
        shell::show_message(s, SEARCH_PROMPT_MESSAGE);
        s.io.console.set_cursor(SEARCH_FIELD_ROW, SEARCH_FIELD_COL);
        s.input.field_length = SEARCH_FIELD_LENGTH;
        s.input.cursor_index = 1;
        s.input.esc_is_text = false;
        shell::KeyCode key = shell::input_field(s);
        if (key == shell::KEY_F6) return false;
        if (key == shell::KEY_ENTER) {
            text = s.input.field_text;
            return true;
        }
    }
}

// The first length characters of the key at pos (byte order compares).
std::string_view key_prefix(const namefile::NameIndex& names, int pos, std::size_t length) {
    return std::string_view(names.at(pos).alpha_key).substr(0, length);
}

// Binary search for the first key that begins with t; without one, the
// position just before where t would stand (or 1). Returns the message to
// show: 0, 53 or 54.
int find_position(namefile::NameIndex& names, std::string_view t) {
    if (names.entry_count == 0) {
        names.current_pos = 1;
        return NO_EXACT_MATCH_MESSAGE;
    }
    const std::size_t length = t.size();
    int lo = 1, hi = names.entry_count, m = 1;
    std::string_view u;
    bool equal = false;
    for (;;) {
        m = std::max((lo + hi) / 2, 1);
        u = key_prefix(names, m, length);
        if (hi <= lo) break;
        if (t == u) {
            equal = true;
            break;
        }
        if (t > u) {
            lo = m + 1;
        } else {
            hi = m - 1;
        }
    }
    if (equal) {
        while (m > 1 && key_prefix(names, m - 1, length) == t) --m;
    } else if (u > t && m > 1) {
        --m;
    }
    names.current_pos = m;
    if (key_prefix(names, m, length) != t) return NO_EXACT_MATCH_MESSAGE;
    if (m < names.entry_count && key_prefix(names, m + 1, length) == t) return MULTIPLE_MATCHES_MESSAGE;
    return 0;
}

}  // namespace

void search_name(Session& s) {
    std::string text;
    int message = 0;
    if (ask_search_text(s, text)) {
        int length = shell::trim_upper(text);
        if (length > 0) {
            text.resize(static_cast<std::size_t>(std::min(length, SEARCH_LENGTH)));
            namefile::sort_alpha(s);
            message = find_position(s.names, text);
        }
    }
    // A message stays up (error_code 1) while the editor shows the name
    // found; otherwise error_code 0 brings the editor's key help back.
    if (message != 0) {
        shell::show_message(s, message);
    } else {
        s.error_code = 0;
    }
}

}  // namespace kva::editing
