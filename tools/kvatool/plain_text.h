#pragma once
// Small helpers for the text kvatool reads from CSV cells, vCard lines and
// --map templates: trimming, ASCII case (from text/ascii_case.h) and words.
#include <algorithm>
#include <cstddef>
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

// Where the first byte at or after from that is one of set lies (npos:
// none), and where the first that is none of them does. Loops of their
// own: find_first_of and find_first_not_of call memchr on their set for
// every byte.
inline std::size_t find_any(std::string_view text, std::string_view set, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i)
        for (char c : set)
            if (text[i] == c) return i;
    return std::string_view::npos;
}
inline std::size_t find_none(std::string_view text, std::string_view set, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        bool in_set = false;
        for (char c : set) in_set = in_set || text[i] == c;
        if (!in_set) return i;
    }
    return std::string_view::npos;
}

// The same as text = trimmed(text), in place.
inline void trim_blanks_and_line_ends(std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    text.resize(end);
    std::size_t first = 0;
    while (first < end && blank(text[first])) ++first;
    text.erase(0, first);
}

// A header or a label as compared: trimmed of spaces and tabs, in lower case.
inline std::string lower_trimmed(std::string_view text) { return ascii_lower(trimmed(text, SPACES_AND_TABS)); }

using platform::words_of;

// The length of the UTF-8 byte order mark that begins a text (0 when none):
// buffer holds the first read of the source, and is topped up from read
// until the mark is told apart, however few bytes it hands over at a time.
template <typename Read>
std::size_t byte_order_mark_at_start(std::string& buffer, Read& read) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    while (buffer.size() < BOM.size() && BOM.starts_with(buffer)) {
        char more[BOM.size()];
        const std::size_t got = read(more, BOM.size() - buffer.size());
        if (got == 0) break;
        buffer.append(more, got);
    }
    return buffer.starts_with(BOM) ? BOM.size() : 0;
}

// A text handed to a reader (vCard, CSV) as a file would hand it over, at
// most piece bytes at a time. It refers to text, which must outlive it.
struct TextSource {
    std::string_view text;
    std::size_t piece = text.size() + 1;
    std::size_t at = 0;

    std::size_t operator()(char* buffer, std::size_t size) {
        const std::size_t n = std::min({size, piece, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    }
};

}  // namespace kva::kvatool
