#pragma once
// Turning what the terminal sends into PC keys. ncurses recognises most
// key sequences itself and gives a KEY_* code; this decoder maps those,
// turns characters into CP437, and takes apart the escape sequences that
// ncurses handed over unrecognised. A complete sequence is a key the
// terminal sent: a known one becomes its PC key, any other is dropped
// whole, so no unknown key arrives as letters. An Esc that starts no
// sequence, or a sequence broken off, was typed key by key (Esc, then a
// letter): those come out as the keys they were. A letter followed by a
// combining mark in the same burst (e and U+0301, as a paste or an input
// method sends them) is the one letter they make (é).
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace kva::platform {

// One thing a wide-character read gave: an ncurses KEY_* code or a
// (Unicode) character.
struct TerminalInput {
    bool function_key = false;
    char32_t value = 0;

    static TerminalInput character(char32_t c) { return {false, c}; }
    static TerminalInput function(int code) { return {true, static_cast<char32_t>(code)}; }
};

// The key of an ncurses KEY_* code, or nothing for a key the program does
// not know.
std::optional<Key> key_from_function_code(int code);

// The key of a typed character: control characters as their codes (127
// and 8 as Backspace 8, 10 and 13 as Enter 13), others as CP437 where
// CP437 has them.
std::optional<Key> key_from_character(char32_t ch);

// The keys of a typed character: its key where CP437 has it, the keys of
// its Latin letters for a letter CP437 lacks (Ł: L, Щ: S) and for every
// Greek letter (typed Greek is a word, not the signs of mathematics), and
// none for a control character key_from_character does not take.
std::vector<Key> keys_from_character(char32_t ch);

class KeyDecoder {
public:
    using Keys = std::vector<Key>;

    // After an Esc, how long to wait for the rest of a sequence that
    // ncurses did not recognise (it has already waited its own delay, so
    // the rest is normally there at once).
    static constexpr int AFTER_ESC_WAIT_MS = 10;
    // Inside a sequence, how long to wait for its next byte.
    static constexpr int SEQUENCE_WAIT_MS = 25;

    // Takes the next input; returns the keys it completes, in order (none
    // while a sequence is open or a letter is held; two or more when it
    // shows that an Esc and what followed were keys of their own).
    Keys feed(TerminalInput input);
    // Nothing came within wait_ms(): a lone Esc is the Esc key, a sequence
    // cut short was typed key by key, a held letter is its key.
    Keys timed_out();
    // How long to wait for the next input: -1 (no limit) when no sequence
    // is open and no letter held; 0 (what has come already) after a letter
    // that a combining mark may follow.
    int wait_ms() const;

private:
    enum class Stage { idle, after_esc, csi, ss3, linux_function };
    // The keys of a character typed while no sequence is open.
    Keys typed(char32_t ch);
    // The Esc and the characters of the open sequence as the keys they are.
    Keys typed_one_by_one();
    // The open sequence cannot go on with input: it was typed, then input.
    Keys broken_by(TerminalInput input);
    std::optional<Key> finish_csi(char32_t final_byte);
    std::optional<Key> finish_ss3(char32_t final_byte);

    Stage stage_ = Stage::idle;
    std::u32string typed_;  // what came after the Esc of the open sequence
    std::string params_;
    bool odd_ = false;  // intermediate bytes or over-long parameters: an unknown sequence
    // An ASCII letter, held back while a combining mark may follow it: the
    // letters with accents that CP437 holds are all made from those.
    char32_t held_ = 0;
};

}  // namespace kva::platform
