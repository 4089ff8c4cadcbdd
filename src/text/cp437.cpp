/*
 * Converts between CP437 bytes and Unicode through one 256-entry table, indexed by byte in one
 * direction and searched in the other, with a short alias list behind the search. Incoming UTF-8
 * is decoded one character at a time by utf8_char_at, and its callers move on by the length it
 * returns, which is at least 1 even for a bad byte, so their loops end. exact_cp437_of gives up at
 * the first character it cannot convert, while outside_text_as_cp437 puts something readable in
 * its place.
 */
#include "text/cp437.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace kva::platform {

namespace {

// The Unicode character of every CP437 byte, 16 a row.
constexpr std::array<char16_t, 256> TO_UNICODE = {
    // 0x00: 0 is a blank; the control codes are their glyphs
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    // 0x10
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    // 0x20-0x7E: ASCII, filled in below; 0x7F
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'\u2302',
    // 0x80
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    // 0x90
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    // 0xA0
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    // 0xB0
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    // 0xC0
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    // 0xD0
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    // 0xE0
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    // 0xF0
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// Other characters a keyboard may give for the same CP437 letter.
struct Alias {
    char32_t ch;
    std::uint8_t byte;
};
// These work one way and are tried after TO_UNICODE: a typed U+03B2 becomes 0xE1, but 0xE1 goes
// back out as U+00DF.
constexpr Alias ALIASES[] = {
    {U'\u03B2', 0xE1},  // Greek beta: CP437 uses the sharp s
    {U'\u03BC', 0xE6},  // Greek mu: the micro sign
    {U'\u2126', 0xEA},  // ohm sign: omega
    {U'\u2211', 0xE4},  // n-ary sum: sigma
    {U'\u2208', 0xEE},  // element of: epsilon
    {U'\u03D5', 0xED},  // phi symbol
};

// ASCII look-alikes, 16 a row; '\0' in LINE_DRAWING means "use the ASCII one".
constexpr std::string_view ASCII_LOOK =
    " oo****o#o#??***"  // 0x00
    "><|!PS-|^v><L-^v"  // 0x10
    "                "  // 0x20-0x7F: ASCII itself
    "                "
    "                "
    "                "
    "                "
    "                "
    "CueaaaaceeeiiiAA"  // 0x80
    "EaAooouuyOUcLYPf"  // 0x90
    "aiounNao?--?" "?!<>"  // 0xA0
    "###|++++++|+++++"  // 0xB0
    "+++++++++++++=++"  // 0xC0
    "+++++++++++#####"  // 0xD0
    "aBGpSsutFOOd8oen"  // 0xE0
    "=+><?" "?/~o..vn2# ";  // 0xF0

// A blank at a byte's place sends cp437_ascii_lookalike on to ASCII_LOOK; anything else is a line
// drawing letter, such as 'q' at 0xC4.
constexpr std::string_view LINE_DRAWING =
    "       ~        "  // 0x00
    "                "  // 0x10
    "                "
    "                "
    "                "
    "                "
    "                "
    "                "
    "                "  // 0x80
    "            }   "  // 0x90
    "                "  // 0xA0
    "haaxuuukkuxkjjjk"  // 0xB0
    "mvwtqnttmlvwtqnv"  // 0xC0
    "vwwmmllnnjl00000"  // 0xD0
    "   {            "  // 0xE0
    " gzy    f     ~ ";  // 0xF0

// Both strings are indexed by a byte up to 0xFF. The check catches a wrong total, but not one row
// too short made up for by another too long, which would shift the bytes between them.
static_assert(ASCII_LOOK.size() == 256 && LINE_DRAWING.size() == 256);

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return TO_UNICODE[byte]; }

// at must be less than text.size(), since the lead byte is read unchecked. A return of {} means no
// character and length 1, so the caller tries again at the next byte.
Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    // 0xC0 and 0xC1 could begin just overlong forms, and 0xF5 and up lie past U+10FFFF; these and
    // stray continuation bytes leave length at 0.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A character cut off by the end of the text is refused here, which also keeps the loop below
    // inside the text.
    if (length == 0 || at + length > text.size()) return {};
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // begins as 0x2, then becomes 0x82 and 0x20AC as each following byte adds six bits.
    char32_t ch = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto follow = static_cast<std::uint8_t>(text[at + i]);
        if ((follow & 0xC0) != 0x80) return {};
        ch = (ch << 6) | (follow & 0x3Fu);
    }
    // The smallest character that needs each length, indexed by length. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong; surrogates and values past U+10FFFF go the same
    // way.
    constexpr std::array<char32_t, 5> LEAST = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < LEAST[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {};
    return {ch, length};
}

std::string cp437_as_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    std::size_t at = 0;
    while (at < cp437.size()) {
        // A run of printable ASCII, most of any name, is the same in UTF-8.
        std::size_t end = at;
        while (end < cp437.size() && cp437[end] >= 0x20 && cp437[end] < 0x7F) ++end;
        // The run may be empty, when two special bytes stand together. For the bytes 4D 81 6C, "M"
        // is copied, 0x81 is added as C3 BC, and the next run begins at "l".
        out.append(cp437, at, end - at);
        if (end == cp437.size()) break;
        append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(cp437[end])));
        at = end + 1;
    }
    return out;
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t ch) {
    if (ch >= 0x20 && ch <= 0x7E) return static_cast<std::uint8_t>(ch);
    if (ch < 0x80) return std::nullopt;
    // Starting at 0x80 keeps control bytes out of the result: a search from 0 would turn U+2190
    // into 0x1B, which is Esc. The counter is an int because an 8-bit one would wrap after 0xFF
    // and never end the loop.
    for (int b = 0x80; b <= 0xFF; ++b)
        if (TO_UNICODE[static_cast<std::size_t>(b)] == ch) return static_cast<std::uint8_t>(b);
    for (const Alias& a : ALIASES)
        if (a.ch == ch) return a.byte;
    return std::nullopt;
}

AsciiLookalike cp437_ascii_lookalike(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return {static_cast<char>(byte), false};
    if (byte == 0x7F) return {'^', false};
    // 0xC9 gives 'l' with the flag set, and 0xE1 finds a blank here and falls through to 'B'. The
    // letter stands for a line piece just when the flag is set, so the two must be used together.
    char line = LINE_DRAWING[byte];
    if (line != ' ') return {line, true};
    return {ASCII_LOOK[byte], false};
}

// The value is not checked, so it must be a real character, not a surrogate or past U+10FFFF.
// U+2502 takes the three-byte branch and becomes E2 94 82.
void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// Control characters, line ends included, make the whole text fail, as unicode_to_cp437 refuses
// them. An empty text succeeds with an empty string.
std::optional<std::string> exact_cp437_of(std::string_view utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Char c = utf8_char_at(utf8, at);
        if (!c.ch) return std::nullopt;
        auto byte = unicode_to_cp437(*c.ch);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        at += c.length;
    }
    return out;
}

std::string outside_text_as_cp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Char c = utf8_char_at(utf8, at);
        // The test for no character must stay first, since the others read its value.
        const bool control = !c.ch || *c.ch < 0x20 || (*c.ch >= 0x7F && *c.ch < 0xA0);
        if (control) {
            // One escape for each byte, not each character: U+0085 arrives as C2 85 and shows as
            // \xC2\x85, and a stray byte has length 1.
            for (std::size_t i = 0; i < c.length; ++i) {
                // Room for the backslash, the x, two digits and the closing zero.
                char hex[5];
                const auto byte = static_cast<std::uint8_t>(utf8[at + i]);
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
                out += hex;
            }
        } else {
            // The character is known to be present here, and '?' stands in for one such as U+4E2D
            // that neither table has.
            out += static_cast<char>(unicode_to_cp437(*c.ch).value_or('?'));
        }
        at += c.length;
    }
    return out;
}

}  // namespace kva::platform
