#include "kvatool/text_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/cp437.h"
#include "text/terminal_text.h"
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


// The piece of text that begins at at and is converted on its own: up to
// PIECE characters, ended before a character after which the conversion
// does not depend on what came before: a character CP437 holds that is not
// a Greek letter (those and the letters CP437 lacks may form a Greek
// word), or a line break or tab (but not the LF of a CR LF, one blank).
// Composing never reaches across such a place, nor a word's
// transliteration. A byte that is not valid UTF-8 is a piece of its own,
// so that composing never sees one. A run of more than PIECE characters
// that are none of these (Han, say) is cut where it reaches PIECE: what
// follows lies far past any field's width.
constexpr std::size_t PIECE = platform::TRANSLIT_PIECE;

std::size_t piece_end(std::string_view utf8, std::size_t at) {
    if (!platform::utf8_char_at(utf8, at).ch) return at + 1;
    std::size_t end = at;
    std::size_t cut = std::string_view::npos;
    for (std::size_t count = 0; end < utf8.size() && count < PIECE; ++count) {
        const platform::Utf8Char d = platform::utf8_char_at(utf8, end);
        if (!d.ch) return end;
        const char32_t ch = *d.ch;
        const bool control = ch == U'\r' || ch == U'\t' || (ch == U'\n' && end > at && utf8[end - 1] != '\r');
        if (end > at && (control || cp437_byte_of(ch)) && !platform::greek_letter(ch)) cut = end;
        end += d.length;
    }
    return end == utf8.size() || cut == std::string_view::npos ? end : cut;
}

// Fields are at most 30 characters, and the notes about a field quote its
// first 60: of a long text only KEPT characters past its leading blanks
// count, and whether anything but blanks follows them. So a run of blanks
// is kept to KEPT of them, and once the text runs KEPT characters past its
// leading blanks and ends in one that is not blank, the rest is not
// converted: what is kept of the text (trimmed or not, cut to its field)
// and the note that it was cut come out the same however much follows.
constexpr std::size_t KEPT = 256;
constexpr std::string_view BLANKS = " \t\r\n";

bool is_blank(char c) { return BLANKS.find(c) != std::string_view::npos; }

// Shortens the runs of blanks in text from from on to KEPT each.
void shorten_blank_runs(std::string& text, std::size_t from) {
    while (from > 0 && is_blank(text[from - 1])) --from;
    std::size_t to = from;
    std::size_t run = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        run = is_blank(text[at]) ? run + 1 : 0;
        if (run <= KEPT) text[to++] = text[at];
    }
    text.resize(to);
}

bool holds_enough(const std::string& text) {
    const std::size_t first = text.find_first_not_of(BLANKS);  // within the first KEPT + 1
    return first != std::string::npos && text.size() - first > KEPT && !is_blank(text.back());
}

// One piece of text (valid UTF-8, or one byte that is not) appended in
// CP437 to out.
void convert_piece(std::string_view utf8, Cp437Text& out) {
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
}

// Whether the (valid) piece holds a character CP437 lacks: only then can it
// be other than composed.
bool lacks_some(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const platform::Utf8Char d = platform::utf8_char_at(utf8, i);
        i += d.length;
        if (d.ch && *d.ch >= 0x80 && !cp437_byte_of(*d.ch)) return true;
    }
    return false;
}

// Whether every byte of text is printable ASCII, from 0x20 to 0x7E. Eight
// bytes at a time (the last eight of a text of eight or more overlapping
// those before): with every byte in that range, neither taking 0x20 from
// each nor adding 1 to each carries from one byte into the next or sets a
// byte's high bit. A byte below 0x20 does set it (the lowest such byte,
// which no borrow reaches), 0x7F does, and a byte from 0x80 on has it.
bool printable_ascii(std::string_view text) {
    constexpr std::uint64_t ONES = 0x0101010101010101, HIGH_BITS = 0x8080808080808080;
    auto printable = [](const char* at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        return (((bytes - 0x20 * ONES) | (bytes + ONES) | bytes) & HIGH_BITS) == 0;
    };
    const std::size_t n = text.size();
    if (n < 8) {  // one by one
        for (const char c : text)
            if (c < 0x20 || c > 0x7E) return false;
        return true;
    }
    for (std::size_t at = 0; at + 8 <= n; at += 8)
        if (!printable(text.data() + at)) return false;
    return n % 8 == 0 || printable(text.data() + n - 8);
}

}  // namespace

bool same_in_cp437(std::string_view text) { return text.size() <= KEPT && printable_ascii(text); }

bool append_same_in_cp437(std::string_view text, std::string& out, Blanks blanks) {
    if (!same_in_cp437(text)) return false;
    // Printable ASCII: the only blanks are spaces.
    if (blanks != Blanks::kept)
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (blanks == Blanks::dropped)
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    out.append(text);
    return true;
}

void cp437_for_import(std::string_view utf8, Cp437Text& out) {
    out.transliterated = out.replaced = out.invalid_utf8 = false;
    out.text.clear();
    if (utf8.empty()) return;
    // Printable ASCII is the same in both, when it is not long (appended to
    // the text cleared above: cheaper than assign).
    if (append_same_in_cp437(utf8, out.text)) return;
    // A piece at a time, until the text holds all that can be kept: a field
    // of a million letters costs no more than one of a thousand, and one of
    // a million blanks only the look at each.
    for (std::size_t at = 0; at < utf8.size() && !holds_enough(out.text);) {
        const std::size_t end = piece_end(utf8, at);
        const std::string_view piece = utf8.substr(at, end - at);
        at = end;
        // A letter and its accents written apart (e and U+0301) are composed
        // first, so that they are the one letter they stand for.
        std::optional<std::string> whole;
        if (platform::utf8_char_at(piece, 0).ch && lacks_some(piece)) whole = platform::composed(piece);
        const std::size_t had = out.text.size();
        convert_piece(whole ? *whole : piece, out);
        shorten_blank_runs(out.text, had);
    }
}

Cp437Text cp437_for_import(std::string_view utf8) {
    Cp437Text out;
    cp437_for_import(utf8, out);
    return out;
}

std::string transliteration_note() {
    const std::optional<std::string> failure = platform::transliteration_failure();
    if (!failure) return "";
    return "kvatool: letters of other scripts became \"?\", as they cannot be transliterated: " + harmless(*failure) +
           "\n";
}

std::string harmless(std::string_view utf8) {
    return platform::terminal_text(utf8, platform::LineEnds::escaped);
}

}  // namespace kva::kvatool
