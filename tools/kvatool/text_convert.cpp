#include "kvatool/text_convert.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/shared/cp437.h"
#include "platform/shared/transliteration.h"

namespace kva::kvatool {

namespace {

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

// Where the run of Greek letters that begins at at ends, and whether one
// of them is a letter CP437 lacks: then the run is a Greek word, to be
// transliterated whole (Σοφία: Sofia), and not signs of mathematics that
// CP437 holds (πΣσ).
struct GreekRun {
    std::size_t end;
    bool word;
};
GreekRun greek_run(std::string_view utf8, std::size_t at) {
    GreekRun run{at, false};
    while (run.end < utf8.size()) {
        const platform::Utf8Char d = platform::utf8_char_at(utf8, run.end);
        if (!d.ch || !platform::greek_letter(*d.ch)) break;
        run.word = run.word || !platform::unicode_to_cp437(*d.ch);
        run.end += d.length;
    }
    return run;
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
    // The characters CP437 lacks are gathered in a run, so that a whole
    // word is transliterated at once (ICU reads a letter in its context).
    std::string lacking;
    auto transliterate_lacking = [&] {
        if (lacking.empty()) return;
        const std::optional<std::string> latin = platform::to_latin(lacking);
        const std::string& text = latin ? *latin : lacking;
        for (std::size_t k = 0; k < text.size();) {
            const platform::Utf8Char d = platform::utf8_char_at(text, k);
            k += d.length;
            auto byte = d.ch ? platform::unicode_to_cp437(*d.ch) : std::nullopt;
            out.text += byte ? static_cast<char>(*byte) : '?';
            out.replaced = out.replaced || !byte;
            out.transliterated = out.transliterated || byte;
        }
        lacking.clear();
    };
    GreekRun greek{0, false};
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char d = platform::utf8_char_at(utf8, i);
        const std::size_t at = i;
        i += d.length;
        std::optional<std::uint8_t> byte;
        if (d.ch && platform::greek_letter(*d.ch) && at >= greek.end) greek = greek_run(utf8, at);
        if (d.ch && *d.ch != U'\r' && *d.ch != U'\n' && *d.ch != U'\t') {
            byte = cp437_byte_of(*d.ch);
            if (!byte || (at < greek.end && greek.word)) {
                lacking.append(utf8.substr(at, d.length));
                continue;
            }
        }
        transliterate_lacking();
        if (d.ch == U'\r') {
            if (i < utf8.size() && utf8[i] == '\n') ++i;
            out.text += ' ';
        } else if (d.ch == U'\n' || d.ch == U'\t') {
            out.text += ' ';
        } else if (!d.ch) {
            out.text += '?';
            out.invalid_utf8 = true;
        } else {
            out.text += static_cast<char>(*byte);
        }
    }
    transliterate_lacking();
    return out;
}

std::string transliteration_note() {
    const std::optional<std::string> failure = platform::transliteration_failure();
    if (!failure) return "";
    return "kvatool: letters of other scripts became \"?\", as they cannot be transliterated: " + harmless(*failure) +
           "\n";
}

std::string harmless(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char d = platform::utf8_char_at(utf8, i);
        const char32_t ch = d.ch.value_or(0);
        // The bidi embeddings, overrides and isolates can make a message read
        // otherwise than it is written.
        const bool bidi = (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
        const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || bidi;
        if (!d.ch || control) {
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
