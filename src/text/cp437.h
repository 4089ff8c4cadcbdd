#pragma once
// Code page 437, the character set of every text inside the program, and
// its Unicode equivalents for the terminal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kva::platform {

// The character a CP437 byte shows as. Control codes 1-31 and 127 are
// their CP437 glyphs (0x01 is U+263A, 0x1B is U+2190, 0x7F is U+2302),
// and 0 is a blank, so no byte ever maps to a control character.
char32_t cp437_to_unicode(std::uint8_t byte);

// The CP437 byte of a typed character when CP437 has it as a printable
// character (32-126 and 128-255); nothing otherwise. The glyphs of the
// control codes (U+263A, U+00A7, ...) are not printable CP437 characters.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);

// Appends the UTF-8 bytes of a character.
void append_utf8(std::string& out, char32_t ch);

// CP437 text as UTF-8: every byte as the character it shows as (control
// codes as their glyphs, a zero byte as a blank).
std::string cp437_as_utf8(std::string_view cp437);

// The character UTF-8 text holds at `at`, and its length in bytes; no
// character (and length 1) for a byte that does not begin a whole,
// shortest form of one.
struct Utf8Char {
    std::optional<char32_t> ch;
    std::size_t length = 1;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

// The CP437 spelling of a UTF-8 text: when it is valid UTF-8 and every
// character is a printable CP437 character (as unicode_to_cp437 takes it);
// nothing otherwise.
std::optional<std::string> exact_cp437_of(std::string_view utf8);

// Text from the system (a path, the reason for a failure), in UTF-8, as
// CP437 for the screen: each character as its CP437 byte, '?' when CP437
// lacks it; control characters (C0, DEL, C1) and bytes that are not UTF-8
// as "\xHH", so that they show as what they are.
std::string outside_text_as_cp437(std::string_view utf8);

// How a CP437 byte is shown on a terminal without Unicode: an ASCII
// character, or, when line_drawing is set, a letter of the VT100 line
// drawing set ('l' upper-left corner, 'q' horizontal line, ...).
struct AsciiLookalike {
    char ch = '?';
    bool line_drawing = false;
};
AsciiLookalike cp437_ascii_lookalike(std::uint8_t byte);

}  // namespace kva::platform
