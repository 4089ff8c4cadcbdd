/*
 * Maps curses codes and characters to keys through stateless functions, and runs a state machine
 * over them for what spans several inputs. KeyDecoder::feed is the way in: idle input goes to
 * typed or the function-code table, an Esc opens a sequence, and its final byte goes to finish_csi
 * or finish_ss3. Input that cannot continue a sequence replays the collected characters as keys
 * and is then fed again from idle. A caller waits wait_ms() between inputs and calls timed_out
 * when nothing came, or a held letter or open sequence stays unreported.
 */
#include "platform/terminal/terminal_keys.h"

#include <curses.h>

#include <utility>

#include "text/cp437.h"
#include "platform/shared/transliteration.h"

namespace kva::platform {

namespace {

// Parameter bytes kept for one sequence; a 17th sets odd_, so the sequence is still read to its
// final byte but then dropped.
constexpr std::size_t MAX_PARAMS = 16;

std::optional<Key> scan(ScanCode code) { return Key::scan(code); }

std::optional<Key> character(std::uint8_t code) { return Key::character(code); }

}  // namespace

std::optional<Key> key_from_function_code(int code) {
    // Needs the scan codes of F1 to F10 to be consecutive: KEY_F(3) gives SCAN_F1 + 2. F11 and
    // above reach the default and give no key.
    if (code >= KEY_F(1) && code <= KEY_F(10)) return Key::scan(static_cast<std::uint8_t>(SCAN_F1 + (code - KEY_F(1))));
    switch (code) {
        case KEY_HOME: case KEY_A1: case KEY_FIND: return scan(SCAN_HOME);
        case KEY_END: case KEY_C1: case KEY_SELECT: case KEY_LL: return scan(SCAN_END);
        case KEY_UP: return scan(SCAN_UP);
        case KEY_DOWN: return scan(SCAN_DOWN);
        case KEY_LEFT: return scan(SCAN_LEFT);
        case KEY_RIGHT: return scan(SCAN_RIGHT);
        case KEY_PPAGE: case KEY_A3: return scan(SCAN_PGUP);
        case KEY_NPAGE: case KEY_C3: return scan(SCAN_PGDN);
        case KEY_IC: return scan(SCAN_INS);
        case KEY_DC: return scan(SCAN_DEL);
        case KEY_BACKSPACE: return character(CHAR_BACKSPACE);
        case KEY_ENTER: return character(CHAR_ENTER);
        default: return std::nullopt;
    }
}

std::optional<Key> key_from_character(char32_t ch) {
    switch (ch) {
        case 0: return std::nullopt;
        case 8: case 127: return character(CHAR_BACKSPACE);
        case 10: case 13: return character(CHAR_ENTER);
        default: break;
    }
    // The codes with a key of their own were taken above, so what is left here is 1 to 31 as
    // typed, such as Ctrl-A as 1.
    if (ch < 32) return character(static_cast<std::uint8_t>(ch));
    if (auto byte = unicode_to_cp437(ch)) return character(*byte);
    return std::nullopt;
}

std::vector<Key> keys_from_character(char32_t ch) {
    // Greek skips the direct lookup even where CP437 has the sign, so that it is spelled in Latin
    // letters like the rest of its word.
    if (!greek_letter(ch)) {
        if (auto key = key_from_character(ch)) return {*key};
        if (ch < 0xA0) return {};  // control characters
    }
    // A letter CP437 lacks: its Latin letters, each a key; '?' for what
    // has none, and for every such letter when there is no
    // transliteration module.
    std::string typed;
    append_utf8(typed, ch);
    const std::string latin = to_latin(typed).value_or("?");
    std::vector<Key> keys;
    // One letter may become several Latin ones, so the text is walked by UTF-8 length, not by
    // byte.
    for (std::size_t at = 0; at < latin.size();) {
        const Utf8Char c = utf8_char_at(latin, at);
        at += c.length;
        const auto byte = c.ch ? unicode_to_cp437(*c.ch) : std::nullopt;
        keys.push_back(Key::character(byte.value_or(static_cast<std::uint8_t>('?'))));
    }
    return keys;
}

KeyDecoder::Keys KeyDecoder::typed(char32_t ch) {
    // Taking the held letter clears it at once, so each path below must either put it into the
    // result or compose it.
    const char32_t held = std::exchange(held_, 0);
    // Composition is tried only for a character with no key of its own: U+0301 qualifies, while a
    // ready-made é after a held e is simply the next key.
    if (held != 0 && !key_from_character(ch) && ch >= 0xA0) {
        // The held letter and what follows it composed, when they make one
        // character (e and U+0301: é); its keys then stand for both.
        std::string pair;
        append_utf8(pair, held);
        append_utf8(pair, ch);
        if (const std::optional<std::string> one = composed(pair)) {
            const Utf8Char c = utf8_char_at(*one, 0);
            // Accepted only if the composed text is a single character; a pair that stays two
            // characters falls through, and the held letter comes out first.
            if (c.ch && c.length == one->size()) return keys_from_character(*c.ch);
        }
    }
    Keys keys;
    if (held != 0) keys.push_back(Key::character(static_cast<std::uint8_t>(held)));
    // The new letter waits in held_ while the previous one is returned: a then b gives a now, and
    // b with the next input or on time-out.
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
        held_ = ch;
        return keys;
    }
    const Keys more = keys_from_character(ch);
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

KeyDecoder::Keys KeyDecoder::feed(TerminalInput input) {
    const char32_t v = input.value;
    switch (stage_) {
        case Stage::idle:
            if (!input.function_key && v != CHAR_ESC) return typed(v);
            // Only an Esc or a function key gets here. With held_ emptied the nested feed passes
            // this branch, so it recurses once: e then KEY_UP gives e, Up.
            if (held_ != 0) {
                // Whatever else comes lets the held letter go first.
                Keys keys{Key::character(static_cast<std::uint8_t>(std::exchange(held_, 0)))};
                const Keys more = feed(input);
                keys.insert(keys.end(), more.begin(), more.end());
                return keys;
            }
            if (!input.function_key) {
                stage_ = Stage::after_esc;
                typed_.clear();
                return {};
            }
            if (auto key = key_from_function_code(static_cast<int>(v))) return {*key};
            return {};

        case Stage::after_esc:
            if (!input.function_key && (v == '[' || v == 'O')) {
                stage_ = v == '[' ? Stage::csi : Stage::ss3;
                typed_ = v;
                params_.clear();
                odd_ = false;
                return {};
            }
            // A second Esc also lands here: the first comes out as the Esc key and the second
            // opens a new sequence.
            return broken_by(input);  // Esc, then a key of its own

        case Stage::csi:
        case Stage::ss3:
            if (input.function_key) return broken_by(input);
            // Parameter bytes: the digits and : ; < = > ?. Each also goes into typed_, without
            // limit, so that a broken sequence can be replayed in full.
            if (v >= 0x30 && v <= 0x3F) {
                typed_ += v;
                if (params_.size() < MAX_PARAMS) params_ += static_cast<char>(v);
                else odd_ = true;
                return {};
            }
            // Intermediate bytes mark the sequence as unknown, but reading goes on to the final
            // byte so that none of it leaks out as typed characters.
            if (v >= 0x20 && v <= 0x2F) {
                typed_ += v;
                odd_ = true;
                return {};
            }
            if (v >= 0x40 && v <= 0x7E) {
                Stage was = stage_;
                typed_ += v;
                // Must come before finish_csi, which may set stage_ to linux_function for ESC [ [;
                // setting idle afterwards would lose that.
                stage_ = Stage::idle;
                auto key = was == Stage::csi ? finish_csi(v) : finish_ss3(v);
                if (key) return {*key};
                return {};
            }
            // Control characters, Esc and anything above 0x7E end up here: ESC [ 1 and then Esc
            // gives the keys Esc, [ and 1, and the new Esc opens its own sequence.
            return broken_by(input);  // cannot be part of a sequence

        case Stage::linux_function:  // ESC [ [ A .. E: F1-F5 on the Linux console
            if (input.function_key || v < 0x40 || v > 0x7E) return broken_by(input);
            stage_ = Stage::idle;
            // ESC [ [ C gives SCAN_F1 + 2, which is F3. Another final byte in the range ends the
            // sequence without a key.
            if (v >= 'A' && v <= 'E') return {Key::scan(static_cast<std::uint8_t>(SCAN_F1 + (v - 'A')))};
            return {};
    }
    return {};
}

KeyDecoder::Keys KeyDecoder::typed_one_by_one() {
    // Back to idle first, because broken_by feeds the next input right after this and would
    // otherwise meet the same open sequence again.
    stage_ = Stage::idle;
    Keys keys{Key::character(CHAR_ESC)};
    // These keys bypass typed, so a letter among them is not held for a combining mark.
    for (char32_t c : typed_)
        if (auto key = key_from_character(c)) keys.push_back(*key);
    typed_.clear();
    return keys;
}

KeyDecoder::Keys KeyDecoder::broken_by(TerminalInput input) {
    Keys keys = typed_one_by_one();
    Keys more = feed(input);
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

std::optional<Key> KeyDecoder::finish_csi(char32_t final_byte) {
    if (odd_) return std::nullopt;
    // The second [ falls in the range of final bytes, yet here one more byte follows. typed_ keeps
    // both brackets in case the sequence breaks off.
    if (final_byte == '[' && params_.empty()) {
        stage_ = Stage::linux_function;
        return std::nullopt;
    }
    if (final_byte == '~') {
        int n = 0;
        for (char c : params_) {
            // A ; is enough to drop the key: ESC [ 3 ; 5 ~ is not taken as Del.
            if (c < '0' || c > '9') return std::nullopt;  // modifiers: not a PC key
            n = n * 10 + (c - '0');
        }
        switch (n) {
            case 1: case 7: return scan(SCAN_HOME);
            case 2: return scan(SCAN_INS);
            case 3: return scan(SCAN_DEL);
            case 4: case 8: return scan(SCAN_END);
            case 5: return scan(SCAN_PGUP);
            case 6: return scan(SCAN_PGDN);
            // The numbers have a gap at 16, hence two ranges: 15 is F5, 17 is F6 and 18 is SCAN_F6
            // + 1, F7.
            case 11: case 12: case 13: case 14: case 15:
                return Key::scan(static_cast<std::uint8_t>(SCAN_F1 + (n - 11)));
            case 17: case 18: case 19: case 20: case 21:
                return Key::scan(static_cast<std::uint8_t>(SCAN_F6 + (n - 17)));
            default: return std::nullopt;
        }
    }
    // ESC [ A and ESC [ 1 A are both Up, but 1;5 before the A carries a modifier and gives no key.
    if (!params_.empty() && params_ != "1") return std::nullopt;
    switch (final_byte) {
        case 'A': return scan(SCAN_UP);
        case 'B': return scan(SCAN_DOWN);
        case 'C': return scan(SCAN_RIGHT);
        case 'D': return scan(SCAN_LEFT);
        case 'H': return scan(SCAN_HOME);
        case 'F': return scan(SCAN_END);
        case 'P': return scan(SCAN_F1);
        case 'Q': return scan(SCAN_F2);
        case 'R': return scan(SCAN_F3);
        case 'S': return scan(SCAN_F4);
        default: return std::nullopt;
    }
}

std::optional<Key> KeyDecoder::finish_ss3(char32_t final_byte) {
    if (odd_ || !params_.empty()) return std::nullopt;
    switch (final_byte) {
        case 'A': return scan(SCAN_UP);
        case 'B': return scan(SCAN_DOWN);
        case 'C': return scan(SCAN_RIGHT);
        case 'D': return scan(SCAN_LEFT);
        case 'H': return scan(SCAN_HOME);
        case 'F': return scan(SCAN_END);
        case 'P': return scan(SCAN_F1);
        case 'Q': return scan(SCAN_F2);
        case 'R': return scan(SCAN_F3);
        case 'S': return scan(SCAN_F4);
        case 'M': return character(CHAR_ENTER);  // keypad Enter
        case 'j': return character('*');
        case 'k': return character('+');
        case 'l': return character(',');
        case 'm': return character('-');
        case 'n': return character('.');
        case 'o': return character('/');
        case 'X': return character('=');
        default:
            // The keypad digits run from p for 0 to y for 9, so s gives '0' + 3, the character 3.
            if (final_byte >= 'p' && final_byte <= 'y') return character(static_cast<std::uint8_t>('0' + (final_byte - 'p')));
            return std::nullopt;
    }
}

KeyDecoder::Keys KeyDecoder::timed_out() {
    if (stage_ == Stage::idle) {
        if (held_ == 0) return {};
        return {Key::character(static_cast<std::uint8_t>(std::exchange(held_, 0)))};
    }
    // After a lone Esc typed_ is empty, so the result is just the Esc key.
    return typed_one_by_one();
}

int KeyDecoder::wait_ms() const {
    switch (stage_) {
        // Zero lets a combining mark already waiting be read, without delaying the letter when
        // none is there.
        case Stage::idle: return held_ != 0 ? 0 : -1;
        case Stage::after_esc: return AFTER_ESC_WAIT_MS;
        default: return SEQUENCE_WAIT_MS;
    }
}

}  // namespace kva::platform
