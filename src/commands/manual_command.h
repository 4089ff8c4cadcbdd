#pragma once
// Command O: prints the owner's manual, KVAOWN.MAN, line by line.
#include <string>
#include <string_view>
#include <vector>

#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

constexpr const char* MANUAL_FILE = "KVAOWN.MAN";

MenuReturn print_manual(Session& s);  // O

// The lines of a text file: each ends at a line feed, with a carriage
// return just before it dropped; a last line without a line end counts
// too. Nothing else is interpreted.
std::vector<std::string> text_lines(std::string_view content);

}  // namespace kva::commands
