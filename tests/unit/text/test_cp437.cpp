/*
 * Checks the conversions between CP437 bytes and Unicode: single bytes and characters both ways,
 * whole strings to UTF-8, UTF-8 to CP437, and the ASCII lookalikes of each byte. The two
 * conversions from UTF-8 part ways on input that does not fit: outside_text_as_cp437 still returns
 * a text, with codes or question marks in it, while exact_cp437_of gives nullopt for the whole
 * text. The string test builds its expected value from cp437_to_unicode, so it relies on the table
 * the first tests pin down.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kva::platform {
namespace {

TEST(Cp437, ShowsEachByteAsItsCharacter) {
    // Control bytes count as pictures here: 0x0A is the glyph U+25D9 and no line feed, and 0x00
    // shows as a space.
    const std::pair<std::uint8_t, char32_t> cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},
        {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'},
        {0x82, U'\u00E9'}, {0x9C, U'\u00A3'}, {0x9E, U'\u20A7'}, {0xA8, U'\u00BF'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xB4, U'\u2524'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC3, U'\u251C'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'}, {0xDA, U'\u250C'},
        {0xDB, U'\u2588'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xE6, U'\u00B5'},
        {0xEA, U'\u03A9'}, {0xF8, U'\u00B0'}, {0xFB, U'\u221A'}, {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'},
        {0xFF, U'\u00A0'},
    };
    for (auto [byte, ch] : cases) EXPECT_EQ(cp437_to_unicode(byte), ch) << "byte " << int(byte);
}

TEST(Cp437, NoByteBecomesAControlCharacterAndAllButZeroAreDistinct) {
    std::set<char32_t> seen;
    // Starts at 1 because byte 0 shows as a space, the same character as 0x20, and would fail the
    // check for repeats.
    for (int b = 1; b < 256; ++b) {
        char32_t ch = cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_GE(ch, 0x20u) << b;
        // 0x7F to 0x9F are DEL and the C1 controls. The range ends before 0xA0, the no-break space
        // that byte 0xFF becomes.
        EXPECT_FALSE(ch >= 0x7F && ch < 0xA0) << b;
        EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " repeats a character";
    }
}

TEST(Cp437, EveryPrintableByteComesBackFromItsCharacter) {
    // Bytes below 0x20 have glyphs that are not taken back: U+263A, the glyph of 0x01, gives
    // nullopt in a later test. 0x7F is left out as well.
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) continue;
        auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), byte) << b;
    }
}

TEST(Cp437, TextInUtf8IsEachByteAsItsCharacterRunsOfAsciiIncluded) {
    std::string every, expected;
    for (int b = 0; b < 256; ++b) {
        // The zero byte comes first, so a conversion that stopped at a terminator would return
        // nothing and fail.
        every += static_cast<char>(b);
        append_utf8(expected, cp437_to_unicode(static_cast<std::uint8_t>(b)));
    }
    EXPECT_EQ(cp437_as_utf8(every), expected);
    EXPECT_EQ(cp437_as_utf8("M\x81ller ~\x7F"), "M\u00FCller ~\u2302");
    EXPECT_EQ(cp437_as_utf8(""), "");
}

TEST(Cp437, TypedCharactersOutsideTheCodePageAreRefused) {
    // The way back is not one to one: 0xE1 shows as U+00DF, yet U+03B2 is taken for the same byte.
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);  // beta typed for the sharp s
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // euro
    EXPECT_EQ(unicode_to_cp437(U'\u00F8'), std::nullopt);  // o with stroke
    EXPECT_EQ(unicode_to_cp437(U'\u263A'), std::nullopt);  // the glyph of 0x01 is no printable character
    EXPECT_EQ(unicode_to_cp437(U'\u00A7'), std::nullopt);  // nor is that of 0x15
    EXPECT_EQ(unicode_to_cp437(U'\x1B'), std::nullopt);
    EXPECT_EQ(unicode_to_cp437(U'\x7F'), std::nullopt);
}

TEST(Cp437, OutsideTextShowsItsControlBytesAndBrokenBytesAsCodes) {
    struct Case {
        std::string utf8;
        std::string cp437;
    };
    // A broken or control byte costs one code each, but a valid character without a CP437 byte
    // costs a single question mark whatever its length: the three bytes of the euro and the four
    // of the emoji become "? ?".
    const std::vector<Case> cases = {
        {"KORVELLA_DRIVE_B: not set", "KORVELLA_DRIVE_B: not set"},
        {"/home/j\xC3\xBCrgen", "/home/j\x81rgen"},  // u-umlaut is CP437 81h
        {"\xE2\x94\x8C", "\xDA"},                     // a box corner
        {"a\x1b[2Jb\x07", "a\\x1B[2Jb\\x07"},         // Esc and BEL
        {"\x7f\xC2\x9B", "\\x7F\\xC2\\x9B"},          // DEL and the C1 CSI
        {"x\xFFy\xC3", "x\\xFFy\\xC3"},               // not UTF-8, cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                   // an overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "? ?"},     // no CP437 character
    };
    for (const Case& c : cases) EXPECT_EQ(outside_text_as_cp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437, LookalikesArePrintableAsciiOrLineDrawing) {
    for (int b = 0; b < 256; ++b) {
        AsciiLookalike look = cp437_ascii_lookalike(static_cast<std::uint8_t>(b));
        EXPECT_GE(look.ch, 0x20) << b;
        EXPECT_LT(look.ch, 0x7F) << b;
    }
    // The letters are those of the DEC line drawing set, where l is the upper left corner and q
    // the horizontal line. Double lines share the letters of single ones: 0xCD gives q as 0xC4
    // does, and 0xC9 gives l as 0xDA does.
    const std::pair<std::uint8_t, char> boxes[] = {
        {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC4, 'q'}, {0xB3, 'x'},
        {0xC3, 't'}, {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'}, {0xC5, 'n'}, {0xCD, 'q'}, {0xC9, 'l'},
    };
    for (auto [byte, letter] : boxes) {
        AsciiLookalike look = cp437_ascii_lookalike(byte);
        EXPECT_TRUE(look.line_drawing) << int(byte);
        EXPECT_EQ(look.ch, letter) << int(byte);
    }
    EXPECT_EQ(cp437_ascii_lookalike(0x82).ch, 'e');
    // Without line_drawing the character stands for itself. The flag is what tells a plain l from
    // the corner drawn with l.
    EXPECT_FALSE(cp437_ascii_lookalike(0x82).line_drawing);
    EXPECT_EQ(cp437_ascii_lookalike(0x00).ch, ' ');
}

}  // namespace
}  // namespace kva::platform

namespace kva::platform {
namespace {

TEST(ExactCp437Of, TakesValidUtf8OfPrintableCp437CharactersOnly) {
    struct Case {
        const char* utf8;
        std::optional<std::string> cp437;
    };
    // An empty text gives an empty string and not nullopt, so callers can tell "nothing to
    // convert" from "cannot be converted". One character that does not fit refuses the whole text.
    const Case cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"Gr\xC3\xBC\xC3\x9F", "Gr\x81\xE1"},            // ü ß
        {"\xE2\x95\x94\xCE\xB2", "\xC9\xE1"},             // ╔ and β for the sharp s
        {"", ""},
        {"\xE2\x82\xAC", std::nullopt},                   // € is not in CP437
        {"a\x07", std::nullopt},                          // a control code
        {"\x9A", std::nullopt},                           // a CP437 byte, not UTF-8
        {"\xC3", std::nullopt},                           // cut short
        {"\xC0\xAF", std::nullopt},                       // over-long
        {"\xED\xA0\x80", std::nullopt},                   // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt},               // beyond Unicode
    };
    for (const Case& c : cases) EXPECT_EQ(exact_cp437_of(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace kva::platform
