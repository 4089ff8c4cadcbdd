#pragma once
// UTF-8 at kvatool's CSV edge, code page 437 inside the name file.
#include <string>
#include <string_view>

namespace kva::kvatool {

struct Cp437Text {
    std::string text;           // CP437 bytes
    bool replaced = false;      // a character CP437 lacks became '?'
    bool invalid_utf8 = false;  // a byte that is not valid UTF-8 became '?'
};

// Line breaks (CR LF, CR or LF) and tabs become one blank each.
Cp437Text utf8_to_cp437(std::string_view utf8);

// Every byte as the character it shows (a zero byte as a blank).
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace kva::kvatool
