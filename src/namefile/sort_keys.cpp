#include "namefile/sort_keys.h"

#include <algorithm>

#include "namefile/field_text.h"
#include "namefile/name_record.h"
#include "text/ascii_case.h"

namespace kva::namefile {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A word that is a postal code as addresses write it before the town:
// digits, or letters and digits, with at most one hyphen inside ("10115",
// "00-950", "L-1234", "AD500").
bool is_postal_code(std::string_view word) {
    if (word.empty() || word.front() == '-' || word.back() == '-') return false;
    if (std::count(word.begin(), word.end(), '-') > 1) return false;
    if (std::none_of(word.begin(), word.end(), is_digit)) return false;
    return std::all_of(word.begin(), word.end(), [](char c) { return is_digit(c) || is_ascii_letter(c) || c == '-'; });
}

// The postal code a line begins with when the line is laid out code first,
// the town after it ("10115 Berlin", "00144 Roma RM"): its first word is a
// postal code and its last word holds no digit. Empty for another line.
std::string_view leading_postal_code(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    const std::size_t end_of_first = line.find(' ');
    if (end_of_first == std::string_view::npos) return {};  // one word: no town after it
    const std::string_view first = line.substr(0, end_of_first);
    const std::string_view last = line.substr(line.rfind(' ') + 1);
    if (!is_postal_code(first) || std::any_of(last.begin(), last.end(), is_digit)) return {};
    return first;
}

}  // namespace

void alpha_key_into(std::string_view name, std::string& key) {
    const std::string_view line = without_trailing_blanks(name);
    if (line.empty()) {
        key.assign(BLANK_NAME_KEY);
        return;
    }
    // The key starts after the first asterisk, or else after the last blank.
    std::size_t start = line.find(KEY_MARK);
    if (start == std::string_view::npos) {
        const std::size_t blank = line.rfind(' ');
        start = blank == std::string_view::npos ? 0 : blank + 1;
    } else {
        ++start;
    }
    // Its first characters in capitals, blank padded (blanks it ends in
    // are padding as well).
    const std::string_view word = line.substr(start, ALPHA_KEY_LENGTH);
    key.assign(ALPHA_KEY_LENGTH, ' ');
    for (std::size_t i = 0; i < word.size(); ++i) key[i] = platform::ascii_upper(word[i]);
    if (key == DELETED_MARK || key == END_MARK) key.replace(1, std::string::npos, key.size() - 1, ' ');
}

std::string alpha_key_of(std::string_view name) {
    std::string key;
    alpha_key_into(name, key);
    return key;
}

std::string unreserved_key(std::string key) {
    if (key == namefile::DELETED_MARK || key == namefile::END_MARK) key.replace(1, std::string::npos, key.size() - 1, ' ');
    return key;
}

void zip_key_into(std::string_view add2, std::string_view add3, std::string& key) {
    std::string_view line = without_trailing_blanks(add3);
    if (line.empty()) {
        line = without_trailing_blanks(add2);
        if (line.empty()) {
            key.assign(NO_ZIP_KEY);
            return;
        }
    }
    std::string_view word = leading_postal_code(line).substr(0, ZIP_KEY_LENGTH);
    if (word.empty()) {
        // Else the last word. Positions count from 1 as in the line;
        // line[p - 1] is position p.
        std::size_t p = line.size();
        for (;;) {
            while (p > 0 && line[p - 1] != ' ') --p;
            const std::size_t q = p;
            word = without_trailing_blanks(line.substr(q, ZIP_KEY_LENGTH));
            // A last word of three characters takes the word before it
            // along, so a code written as two groups of three stays together.
            if (word.size() == 3 && q > 3) {
                p = q - 1;
                continue;
            }
            break;
        }
    }
    // In capitals, blank padded. (The word is at most six characters: no
    // code in two groups to close up.)
    key.assign(ZIP_KEY_LENGTH, ' ');
    for (std::size_t i = 0; i < word.size(); ++i) key[i] = platform::ascii_upper(word[i]);
}

std::string zip_key_of(std::string_view add2, std::string_view add3) {
    std::string key;
    zip_key_into(add2, add3, key);
    return key;
}

void make_alpha_key(NameRecord& r) { alpha_key_into(r[F_NAME], r[F_ALPHA_KEY]); }

void make_zip_key(NameRecord& r) { zip_key_into(r[F_ADD2], r[F_ADD3], r[F_ZIP_KEY]); }

}  // namespace kva::namefile
