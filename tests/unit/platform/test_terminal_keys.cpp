#include "platform/terminal/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kva::platform {
namespace {

Key sc(std::uint8_t code) { return Key::scan(code); }
Key ch(std::uint8_t code) { return Key::character(code); }

// Feeds a byte string as characters, then lets the wait run out, as when
// nothing more comes from the terminal.
std::vector<Key> decode(KeyDecoder& d, std::u32string_view input) {
    std::vector<Key> keys;
    auto take = [&](const KeyDecoder::Keys& more) { keys.insert(keys.end(), more.begin(), more.end()); };
    for (char32_t c : input) take(d.feed(TerminalInput::character(c)));
    // A wait of 0 or more means that characters are held back. After "ESC [" two of them are, and
    // without this call they would be missing from the result.
    if (d.wait_ms() >= 0) take(d.timed_out());
    return keys;
}

// Takes a new decoder for each input, so that nothing one case leaves held can reach the next.
std::vector<Key> decode(std::u32string_view input) {
    KeyDecoder d;
    return decode(d, input);
}

TEST(TerminalKeys, NcursesKeyCodesBecomePcKeys) {
    // Several codes lead to the same key: the keypad corners A1, C1, A3 and C3 are Home, End, Page
    // Up and Page Down, and FIND and SELECT are Home and End.
    const std::pair<int, Key> cases[] = {
        {KEY_F(1), sc(SCAN_F1)},      {KEY_F(5), sc(SCAN_F5)},      {KEY_F(10), sc(SCAN_F10)},
        {KEY_HOME, sc(SCAN_HOME)},    {KEY_A1, sc(SCAN_HOME)},      {KEY_FIND, sc(SCAN_HOME)},
        {KEY_END, sc(SCAN_END)},      {KEY_C1, sc(SCAN_END)},       {KEY_SELECT, sc(SCAN_END)},
        {KEY_UP, sc(SCAN_UP)},        {KEY_DOWN, sc(SCAN_DOWN)},    {KEY_LEFT, sc(SCAN_LEFT)},
        {KEY_RIGHT, sc(SCAN_RIGHT)},  {KEY_PPAGE, sc(SCAN_PGUP)},   {KEY_A3, sc(SCAN_PGUP)},
        {KEY_NPAGE, sc(SCAN_PGDN)},   {KEY_C3, sc(SCAN_PGDN)},      {KEY_IC, sc(SCAN_INS)},
        {KEY_DC, sc(SCAN_DEL)},       {KEY_BACKSPACE, ch(CHAR_BACKSPACE)}, {KEY_ENTER, ch(CHAR_ENTER)},
    };
    for (auto [code, key] : cases) EXPECT_EQ(key_from_function_code(code), key) << code;
    for (int unknown : {KEY_F(11), KEY_F(13), KEY_B2, KEY_BTAB, KEY_MOUSE, KEY_RESIZE})
        EXPECT_EQ(key_from_function_code(unknown), std::nullopt) << unknown;
}

TEST(TerminalKeys, CharactersBecomeCodes) {
    // Backspace and Enter each have two characters, 127 and 8, and 10 and 13. Other control
    // characters keep their number, as 3 and 26 do, and an accented letter takes its CP437 code:
    // U+00E9 becomes 0x82.
    const std::pair<char32_t, Key> cases[] = {
        {127, ch(CHAR_BACKSPACE)}, {8, ch(CHAR_BACKSPACE)}, {10, ch(CHAR_ENTER)}, {13, ch(CHAR_ENTER)},
        {9, ch(CHAR_TAB)},         {3, ch(3)},              {19, ch(19)},         {26, ch(26)},
        {U'a', ch('a')},           {U' ', ch(' ')},         {U'\u00E9', ch(0x82)}, {U'\u00FC', ch(0x81)},
        {U'\u00A3', ch(0x9C)},     {U'\u00F1', ch(0xA4)},
    };
    for (auto [c, key] : cases) EXPECT_EQ(key_from_character(c), key) << unsigned(c);
    for (char32_t c : {char32_t{0}, U'\u20AC', U'\u4E2D'}) EXPECT_EQ(key_from_character(c), std::nullopt) << unsigned(c);
}

// A letter CP437 lacks is typed as its Latin letters, a Greek word's
// letters too (even those CP437 holds as signs); a sign without Latin
// letters is '?', and a C1 control nothing.
TEST(TerminalKeys, LettersOfOtherScriptsAreTypedInLatinLetters) {
    const std::pair<std::u32string_view, std::string> cases[] = {
        {U"\u0141ucja", "Lucja"},   {U"\u010Capek", "Capek"},   {U"\u00D8rsted", "Orsted"},
        {U"\u0414\u043C\u0438\u0442\u0440\u0438\u0439", "Dmitrij"},
        {U"\u03A3\u03BF\u03C6\u03AF\u03B1", "Sofia"},   {U"\u00E9\u00DF", "\x82\xE1"},
        {U"\u0152", "OE"},          {U"\u20AC", "?"},           {U"\u0085a", "a"},
    };
    for (auto [typed, cp437] : cases) {
        // The number of keys can differ from the number of letters typed: U+0152 gives O and then
        // E, and U+0085 gives none. So whole lists are compared, not letter by letter.
        std::vector<Key> expected;
        for (char c : cp437) expected.push_back(ch(static_cast<std::uint8_t>(c)));
        EXPECT_EQ(decode(typed), expected) << cp437;
    }
}

// A letter and the combining marks after it, in one burst, are the letter
// they make: a letter CP437 holds, else its Latin letters; a mark that
// makes none with its letter is what it was alone ('?').
TEST(TerminalKeys, ALetterAndItsCombiningMarkAreOneLetter) {
    const std::pair<std::u32string_view, std::string> cases[] = {
        {U"Rene\u0301", "Ren\x82"},        {U"e\u0301t\u00E9", "\x82t\x82"},
        {U"A\u030Angstr\u00F6m", "\x8Fngstr\x94m"}, {U"n\u0303", "\xA4"},
        {U"z\u030C", "z"},                 {U"q\u0301", "q?"},
        {U"\u0301e", "?e"},                {U"1\u0301", "1?"},
    };
    for (auto [typed, cp437] : cases) {
        std::vector<Key> expected;
        for (char c : cp437) expected.push_back(ch(static_cast<std::uint8_t>(c)));
        EXPECT_EQ(decode(typed), expected) << cp437;
    }
}

// The letter waits only for what has come already; a mark that comes
// after the wait ran out is a key of its own, and any other input lets the
// letter go before it.
TEST(TerminalKeys, ALetterWaitsOnlyForWhatHasComeAlready) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed(TerminalInput::character('e')).empty());
    EXPECT_EQ(d.wait_ms(), 0);
    EXPECT_EQ(d.timed_out(), KeyDecoder::Keys{ch('e')});
    EXPECT_EQ(d.wait_ms(), -1);
    EXPECT_EQ(d.feed(TerminalInput::character(U'\u0301')), KeyDecoder::Keys{ch('?')});
    d.feed(TerminalInput::character('e'));
    EXPECT_EQ(d.feed(TerminalInput::function(KEY_UP)), (KeyDecoder::Keys{ch('e'), sc(SCAN_UP)}));
    d.feed(TerminalInput::character('e'));
    EXPECT_EQ(d.feed(TerminalInput::character(27)), KeyDecoder::Keys{ch('e')});
    EXPECT_EQ(d.timed_out(), KeyDecoder::Keys{ch(CHAR_ESC)});
}

TEST(TerminalKeys, SequencesNcursesLeftUnrecognisedAreDecoded) {
    const std::pair<std::u32string_view, Key> cases[] = {
        {U"\x1b[1~", sc(SCAN_HOME)}, {U"\x1b[7~", sc(SCAN_HOME)}, {U"\x1b[4~", sc(SCAN_END)},
        {U"\x1b[8~", sc(SCAN_END)},  {U"\x1b[2~", sc(SCAN_INS)},  {U"\x1b[3~", sc(SCAN_DEL)},
        {U"\x1b[5~", sc(SCAN_PGUP)}, {U"\x1b[6~", sc(SCAN_PGDN)}, {U"\x1b[11~", sc(SCAN_F1)},
        {U"\x1b[15~", sc(SCAN_F5)},  {U"\x1b[17~", sc(SCAN_F6)},  {U"\x1b[21~", sc(SCAN_F10)},
        {U"\x1b[A", sc(SCAN_UP)},    {U"\x1b[1B", sc(SCAN_DOWN)}, {U"\x1b[C", sc(SCAN_RIGHT)},
        {U"\x1b[D", sc(SCAN_LEFT)},  {U"\x1b[H", sc(SCAN_HOME)},  {U"\x1b[F", sc(SCAN_END)},
        {U"\x1bOA", sc(SCAN_UP)},    {U"\x1bOH", sc(SCAN_HOME)},  {U"\x1bOP", sc(SCAN_F1)},
        {U"\x1bOS", sc(SCAN_F4)},    {U"\x1b[[A", sc(SCAN_F1)},   {U"\x1b[[E", sc(SCAN_F5)},
        {U"\x1bOM", ch(CHAR_ENTER)}, {U"\x1bOq", ch('1')},        {U"\x1bOk", ch('+')},
    };
    for (auto [input, key] : cases) {
        auto keys = decode(input);
        // The count is checked first, since a sequence the decoder does not know as a whole could
        // come out as several keys. The trace skips the leading Esc, which would upset the
        // terminal showing it.
        ASSERT_EQ(keys.size(), 1u) << "sequence " << std::string(input.begin() + 1, input.end());
        EXPECT_EQ(keys[0], key) << "sequence " << std::string(input.begin() + 1, input.end());
    }
}

TEST(TerminalKeys, UnknownSequencesLeaveNothingBehind) {
    // Each is followed by an "a", which must be the only key.
    const std::u32string_view cases[] = {
        U"\x1b[1;5Aa",   U"\x1b[24~a",   U"\x1b[200~a", U"\x1b[?1;2ca", U"\x1b[ qa",
        U"\x1bO5Pa",     U"\x1b[[Za",    U"\x1b[3;2~a", U"\x1b[Za",
        U"\x1b[1234567890123456789012345678901234567890~a",
    };
    // The "a" shows both mistakes a decoder can make about the end of a sequence. In "ESC [ 2 4 ~
    // a", stopping too early would leave the ~ as a key, and stopping too late would swallow the
    // "a".
    for (std::u32string_view input : cases) {
        auto keys = decode(input);
        ASSERT_EQ(keys.size(), 1u) << std::string(input.begin() + 1, input.end());
        EXPECT_EQ(keys[0], ch('a')) << std::string(input.begin() + 1, input.end());
    }
}

TEST(TerminalKeys, EscAloneIsTheEscKeyOnceTheWaitRunsOut) {
    KeyDecoder d;
    EXPECT_EQ(d.wait_ms(), -1);
    // Esc may be the first character of a sequence, so it gives no key yet and starts a wait. The
    // -1 before and after it means that there is nothing to wait for.
    EXPECT_TRUE(d.feed(TerminalInput::character(27)).empty());
    EXPECT_EQ(d.wait_ms(), KeyDecoder::AFTER_ESC_WAIT_MS);
    EXPECT_EQ(d.timed_out(), KeyDecoder::Keys{ch(CHAR_ESC)});
    EXPECT_EQ(d.wait_ms(), -1);
}

// Esc and the keys typed right after it, arriving in one burst: each is a
// key of its own, whatever follows the Esc.
TEST(TerminalKeys, EscAndTheKeysAfterItAreEachAKey) {
    const Key esc = ch(CHAR_ESC);
    // A character that cannot continue the sequence releases all that was held, in the order
    // typed: "ESC [ 1 ESC x" gives Esc, [, 1, Esc and x. In "ESC ESC [ A" just the first Esc is a
    // key, as the second begins the sequence for Up. The E stands in a literal of its own because
    // it is a hex digit and would otherwise become part of the \x escape.
    const std::pair<std::u32string_view, std::vector<Key>> cases[] = {
        {U"\x1b\x1b", {esc, esc}},
        {U"\x1bx", {esc, ch('x')}},
        {U"\x1b" U"E", {esc, ch('E')}},
        {U"\x1b\r", {esc, ch(CHAR_ENTER)}},
        {U"\x1b\u00FC", {esc, ch(0x81)}},
        {U"\x1b\x1b[A", {esc, sc(SCAN_UP)}},
        // A sequence begun but never finished was typed, key by key.
        {U"\x1b[", {esc, ch('[')}},
        {U"\x1bO", {esc, ch('O')}},
        {U"\x1b[1", {esc, ch('['), ch('1')}},
        {U"\x1b[1\x1bx", {esc, ch('['), ch('1'), esc, ch('x')}},
        {U"\x1b[[", {esc, ch('['), ch('[')}},
        {U"\x1b[\u00E9", {esc, ch('['), ch(0x82)}},
    };
    for (const auto& [input, keys] : cases) {
        KeyDecoder d;
        EXPECT_EQ(decode(d, input), keys) << std::string(input.begin() + 1, input.end());
        // Anything still held would be joined to the next key pressed.
        EXPECT_EQ(d.wait_ms(), -1);
    }
}

TEST(TerminalKeys, EscBeforeAKeyNcursesKnewIsTwoKeys) {
    KeyDecoder d;
    d.feed(TerminalInput::character(27));
    // A function code is complete in itself, so it ends the wait at once: the held Esc comes out
    // first, then the key.
    EXPECT_EQ(d.feed(TerminalInput::function(KEY_UP)), (KeyDecoder::Keys{ch(CHAR_ESC), sc(SCAN_UP)}));
    EXPECT_EQ(d.wait_ms(), -1);
    d.feed(TerminalInput::character(27));
    d.feed(TerminalInput::character('['));
    EXPECT_EQ(d.feed(TerminalInput::function(KEY_F(4))), (KeyDecoder::Keys{ch(CHAR_ESC), ch('['), sc(SCAN_F4)}));
}

}  // namespace
}  // namespace kva::platform
