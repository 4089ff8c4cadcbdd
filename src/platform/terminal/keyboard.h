#pragma once
// Keys as a PC keyboard gives them: an ordinary character (CP437 code) or
// an extended key (NUL followed by its scan code).
#include <cstdint>
#include <optional>

namespace kva::platform {

struct Key {
    bool extended = false;  // true: code is a PC scan code
    std::uint8_t code = 0;  // character code, or scan code when extended

    static Key character(std::uint8_t c) { return Key{false, c}; }
    static Key scan(std::uint8_t s) { return Key{true, s}; }
    bool operator==(const Key&) const = default;
};

// PC scan codes of the extended keys the program knows.
enum ScanCode : std::uint8_t {
    SCAN_F1 = 59, SCAN_F2, SCAN_F3, SCAN_F4, SCAN_F5,
    SCAN_F6, SCAN_F7, SCAN_F8, SCAN_F9, SCAN_F10,  // 59..68
    SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73,
    SCAN_LEFT = 75, SCAN_RIGHT = 77,
    SCAN_END = 79, SCAN_DOWN = 80, SCAN_PGDN = 81,
    SCAN_INS = 82, SCAN_DEL = 83,
};

constexpr std::uint8_t CHAR_BACKSPACE = 8;
constexpr std::uint8_t CHAR_TAB = 9;
constexpr std::uint8_t CHAR_ENTER = 13;
constexpr std::uint8_t CHAR_ESC = 27;

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Waits for the next key. Blocks in the kernel while idle.
    virtual Key read_key() = 0;
    // The next key if one is waiting, without waiting.
    virtual std::optional<Key> poll_key() = 0;
};

}  // namespace kva::platform
