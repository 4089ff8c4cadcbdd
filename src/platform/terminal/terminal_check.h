#pragma once
// Whether a terminal type can show the screen at all: KORVELLA draws by
// placing the cursor, which a dumb or hard-copy terminal cannot do.
#include <optional>
#include <string>

namespace kva::platform {

// Why the terminal type term cannot be used, as a message naming it; nothing
// when it can, or when the terminal database does not know it (opening the
// screen then says so). Reads the terminal description only; nothing is
// sent to the terminal.
std::optional<std::string> terminal_refusal(const char* term);

}  // namespace kva::platform
