#pragma once
// Small helpers for the text kvatool reads from CSV cells, vCard lines and
// --map templates: trimming, ASCII case (from text/ascii_case.h) and words.
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii_case.h"
#include "text/words.h"

namespace kva::kvatool {

// What a CSV cell or a --map template is trimmed of: a line end inside
// one is part of its text.
inline constexpr std::string_view SPACES_AND_TABS = " \t";
// What a vCard value or an address-book cell is trimmed of.
inline constexpr std::string_view BLANKS_AND_LINE_ENDS = " \t\r\n";

// text without the blanks at either end.
inline std::string trimmed(std::string_view text, std::string_view blanks = BLANKS_AND_LINE_ENDS) {
    // Each byte looked at once, against the few blanks, from either end.
    auto blank = [&](char c) {
        for (char b : blanks)
            if (c == b) return true;
        return false;
    };
    std::size_t first = 0, end = text.size();
    while (first < end && blank(text[first])) ++first;
    while (end > first && blank(text[end - 1])) --end;
    return std::string(text.substr(first, end - first));
}

using platform::ascii_lower;
using platform::ascii_upper;

// A header or a label as compared: trimmed of spaces and tabs, in lower case.
inline std::string lower_trimmed(std::string_view text) { return ascii_lower(trimmed(text, SPACES_AND_TABS)); }

using platform::words_of;

}  // namespace kva::kvatool
