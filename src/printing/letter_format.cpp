/*
 * Finds the placeholders in a letter line and replaces each with a field of the record. The caller
 * owns the digit position and passes it on from line to line, so the digits run through the whole
 * letter.
 */
#include "printing/letter_format.h"

namespace kva::printing {

int count_blanks(std::string_view line) {
    int count = 0;
    for (std::size_t at = line.find(BLANK_WORD); at != std::string_view::npos;
         at = line.find(BLANK_WORD, at + BLANK_WORD.size()))
        ++count;
    return count;
}

std::string_view field_for_blank(const namefile::NameRecord& r, char digit) {
    if (digit < '1' || digit > '9') return {};
    const int f = digit - '1';
    std::string_view text = r[f];
    // Cut before the trimming below, so blanks that stood in front of the star go too. Without a
    // star the whole name stays.
    if (f == namefile::F_NAME) text = text.substr(0, text.find('*'));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string fill_blanks(std::string_view line, const namefile::NameRecord& r, std::string_view digits,
                        std::size_t& digit) {
    std::string filled(line);
    std::size_t from = 0;
    for (;;) {
        std::size_t at = filled.find(BLANK_WORD, from);
        if (at == std::string::npos) break;
        if (digit >= digits.size()) break;  // more placeholders than when checked
        // A 0 uses up its digit as well, so later placeholders keep their own: digits 05 empty the
        // first and fill the second from field 5.
        const std::string_view text = field_for_blank(r, digits[digit++]);
        filled.replace(at, BLANK_WORD.size(), text);
        from = at + text.size();  // never searched again: a field may hold BLANK
    }
    return filled;
}

}  // namespace kva::printing
