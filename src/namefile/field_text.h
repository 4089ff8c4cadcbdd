#pragma once
// The clean-ups applied to the text of a field: blanks off its end, capitals,
// a postal code written in two groups. Each of the three functions below
// returns the resulting length and leaves the text in text.
#include <string>
#include <string_view>

namespace kva::namefile {

// A field's text without the blanks it is padded with (looked at, not
// copied).
constexpr std::string_view without_trailing_blanks(std::string_view text) {
    // A field is padded to its width: eight blanks at a time first.
    while (text.ends_with("        ")) text.remove_suffix(8);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A CODE the program takes when it is not blank: a whole number from 1 to
// 9999, in at most four digits.
constexpr bool code_number(std::string_view text) {
    return !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string_view::npos &&
           text.find_first_not_of('0') != std::string_view::npos;
}

int trim_right(std::string& text);
int trim_upper(std::string& text);  // empty result becomes " " (length 0)
int normalize_zip(std::string& text);

}  // namespace kva::namefile
