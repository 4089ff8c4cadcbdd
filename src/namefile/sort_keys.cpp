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
    // One look at each character: most first words are no code and end
    // at the first character that cannot be in one.
    bool digit = false;
    int hyphens = 0;
    for (const char c : word) {
        if (is_digit(c)) digit = true;
        else if (c == '-') ++hyphens;
        else if (!is_ascii_letter(c)) return false;
    }
    return digit && hyphens <= 1;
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
    // The last word first: a line that ends in its code fails at once.
    if (std::any_of(last.begin(), last.end(), is_digit) || !is_postal_code(first)) return {};
    return first;
}

// The first WIDTH characters of word in capitals, blank padded (blanks it
// ends in are padding as well), made unreserved if asked. Put together on
// the stack: keys are short.
template <std::size_t WIDTH>
std::array<char, WIDTH> padded_key(std::string_view word, bool unreserved = false) {
    constexpr std::size_t width = WIDTH;
    std::array<char, WIDTH> key;
    const std::size_t n = std::min(word.size(), width);
    for (std::size_t i = 0; i < n; ++i) key[i] = platform::ascii_upper(word[i]);
    for (std::size_t i = n; i < width; ++i) key[i] = ' ';
    // Never one of the marks of the index (see unreserved_key).
    if (unreserved && key[0] == '|' &&
        (std::string_view(key.data(), width) == DELETED_MARK || std::string_view(key.data(), width) == END_MARK))
        for (std::size_t i = 1; i < width; ++i) key[i] = ' ';
    return key;
}

// The characters of a key copied over those of the field: a key field
// mostly holds a key of that width already.
template <std::size_t WIDTH>
void put_key(const std::array<char, WIDTH>& key, std::string& field) {
    if (field.size() != WIDTH) field.resize(WIDTH);
    std::copy(key.begin(), key.end(), field.begin());
}

}  // namespace

AlphaKey alpha_key_chars(std::string_view name) {
    const std::string_view line = without_trailing_blanks(name);
    if (line.empty()) return padded_key<ALPHA_KEY_LENGTH>(BLANK_NAME_KEY);
    // The key starts after the first asterisk, or else after the last blank.
    std::size_t start = line.find(KEY_MARK);
    if (start == std::string_view::npos) {
        const std::size_t blank = line.rfind(' ');
        start = blank == std::string_view::npos ? 0 : blank + 1;
    } else {
        ++start;
    }
    return padded_key<ALPHA_KEY_LENGTH>(line.substr(start), true);
}

AlphaKey star_key_chars(std::string_view word) { return padded_key<ALPHA_KEY_LENGTH>(word, true); }

void alpha_key_into(std::string_view name, std::string& key) { put_key(alpha_key_chars(name), key); }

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
        if (line.empty()) return put_key(padded_key<ZIP_KEY_LENGTH>(NO_ZIP_KEY), key);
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
    // (The word is at most six characters: no code in two groups to close up.)
    put_key(padded_key<ZIP_KEY_LENGTH>(word), key);
}

std::string zip_key_of(std::string_view add2, std::string_view add3) {
    std::string key;
    zip_key_into(add2, add3, key);
    return key;
}

void make_alpha_key(NameRecord& r) { alpha_key_into(r[F_NAME], r[F_ALPHA_KEY]); }

void make_zip_key(NameRecord& r) { zip_key_into(r[F_ADD2], r[F_ADD3], r[F_ZIP_KEY]); }

}  // namespace kva::namefile
