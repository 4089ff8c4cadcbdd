#include "kvatool/text_convert.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/shared/cp437.h"

namespace kva::kvatool {

namespace {

// The code point at text[i] and its length; length 1 and no code point
// for a byte that does not start a valid, shortest-form sequence.
struct Decoded {
    char32_t ch = 0;
    std::size_t length = 1;
    bool valid = false;
};

Decoded decode(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t b = byte(i);
    if (b < 0x80) return {b, 1, true};
    std::size_t length = 0;
    char32_t ch = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, ch = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, ch = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, ch = b & 0x07, min = 0x10000;
    } else {
        return {};
    }
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        ch = (ch << 6) | (byte(i + k) & 0x3F);
    }
    if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {};
    return {ch, length, true};
}

// The CP437 byte of ch: a printable character, or one of the glyphs that
// the control codes 1-31 and 127 show as. Export writes such a byte as its
// glyph, so a name that holds one (an Esc, say) comes back as it was.
std::optional<std::uint8_t> cp437_byte_of(char32_t ch) {
    if (auto byte = platform::unicode_to_cp437(ch)) return byte;
    for (int b = 1; b < 0x20; ++b)
        if (platform::cp437_to_unicode(static_cast<std::uint8_t>(b)) == ch) return static_cast<std::uint8_t>(b);
    if (platform::cp437_to_unicode(0x7F) == ch) return 0x7F;
    return std::nullopt;
}

void append_hex(std::string& out, std::uint8_t byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0F];
}

}  // namespace

Cp437Text utf8_to_cp437(std::string_view utf8) {
    Cp437Text out;
    // Printable ASCII is the same in both.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        out.text = utf8;
        return out;
    }
    out.text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        Decoded d = decode(utf8, i);
        i += d.length;
        if (d.valid && d.ch == '\r') {
            if (i < utf8.size() && utf8[i] == '\n') ++i;
            out.text += ' ';
        } else if (d.valid && (d.ch == '\n' || d.ch == '\t')) {
            out.text += ' ';
        } else if (!d.valid) {
            out.text += '?';
            out.invalid_utf8 = true;
        } else if (auto byte = cp437_byte_of(d.ch)) {
            out.text += static_cast<char>(*byte);
        } else {
            out.text += '?';
            out.replaced = true;
        }
    }
    return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) platform::append_utf8(out, platform::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string harmless(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        Decoded d = decode(utf8, i);
        // The bidi embeddings, overrides and isolates can make a message read
        // otherwise than it is written.
        const bool bidi = (d.ch >= 0x202A && d.ch <= 0x202E) || (d.ch >= 0x2066 && d.ch <= 0x2069);
        const bool control = d.ch < 0x20 || (d.ch >= 0x7F && d.ch < 0xA0) || bidi;
        if (!d.valid || control) {
            // A control character shows as its bytes; a stray byte too.
            for (std::size_t k = 0; k < d.length; ++k) append_hex(out, static_cast<std::uint8_t>(utf8[i + k]));
        } else {
            out.append(utf8.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

}  // namespace kva::kvatool
