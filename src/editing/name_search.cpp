#include "editing/name_search.h"
#include "editing/name_file.h"
#include "namefile/field_text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "namefile/index_io.h"
#include "namefile/sorting.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"
#include "text/ascii_case.h"

namespace kva::editing {

namespace {

constexpr int SEARCH_FIELD_LENGTH = 10;
constexpr int SEARCH_FIELD_ROW = 22;
constexpr int SEARCH_FIELD_COL = 27;

// Asks for the search text until the user ends it with Enter (true) or
// skips the search with F6 or Esc (false). Every other ending key asks anew.
bool ask_search_text(Session& s, std::string& text) {
    for (;;) {
        shell::show_message(s, shell::Message::search_prompt);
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

// A letter as a capital: a-z, and the accented letters code page 437 has
// in both cases (ç ü é ä å æ ö ñ).
unsigned char capital(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(platform::ascii_upper(static_cast<char>(c)));
    switch (c) {
        case 0x87: return 0x80;  // ç Ç
        case 0x81: return 0x9A;  // ü Ü
        case 0x82: return 0x90;  // é É
        case 0x84: return 0x8E;  // ä Ä
        case 0x86: return 0x8F;  // å Å
        case 0x91: return 0x92;  // æ Æ
        case 0x94: return 0x99;  // ö Ö
        case 0xA4: return 0xA5;  // ñ Ñ
        default: return c;
    }
}

// True when the texts hold the same letters, whatever their case.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return capital(static_cast<unsigned char>(x)) == capital(static_cast<unsigned char>(y));
           });
}

// The names stand at positions 1 to this one; the deleted entries sort
// behind every name and are never found.
int last_name(const namefile::NameIndex& names) { return namefile::new_name_position(names) - 1; }

// Keys keep accented letters as the name has them (Müller gives MüLLE,
// Ünal gives ÜNAL), so typing müller or ünal must find them too: the first
// key, in index order, that begins with t in either case.
std::optional<int> first_in_either_case(const namefile::NameIndex& names, std::string_view t) {
    for (int pos = 1; pos <= last_name(names); ++pos)
        if (same_letters(key_prefix(names, pos, t.size()), t)) return pos;
    return std::nullopt;
}

// Binary search among the names for the first key that begins with t; without one, the
// first key that begins with t in either case; without that either, the
// position just before where t would stand (or 1). Returns the message to
// show: none, no exact match or several matches. The position found is left in pos.
shell::Message find_position(const namefile::NameIndex& names, std::string_view t, int& pos) {
    const int count = last_name(names);
    if (count == 0) {
        pos = 1;
        return shell::Message::no_exact_match;
    }
    const std::size_t length = t.size();
    int lo = 1, hi = count, m = 1;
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
    } else if (auto first = first_in_either_case(names, t)) {
        m = *first;
    } else if (u > t && m > 1) {
        --m;
    }
    pos = m;
    if (!same_letters(key_prefix(names, m, length), t)) return shell::Message::no_exact_match;
    if (m < count && same_letters(key_prefix(names, m + 1, length), t)) return shell::Message::multiple_matches;
    return shell::Message::none;
}

}  // namespace

void search_name(Session& s) {
    std::string text;
    shell::Message message = shell::Message::none;
    if (ask_search_text(s, text)) {
        int length = namefile::trim_upper(text);
        if (length > 0) {
            text.resize(static_cast<std::size_t>(std::min(length, SEARCH_LENGTH)));
            editing::sort_alpha(s);
            message = find_position(s.names, text, s.editor.current_pos);
        }
    }
    // A message stays up (error_code 1) while the editor shows the name
    // found; otherwise error_code 0 brings the editor's key help back.
    if (message != shell::Message::none) {
        shell::show_message(s, message);
    } else {
        s.error_code = 0;
    }
}

}  // namespace kva::editing
