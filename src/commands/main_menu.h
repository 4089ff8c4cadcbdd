#pragma once
// Start-up and the main menu loop.
#include <optional>
#include <string>

#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

constexpr const char* COMMAND_LETTERS = "DRSNZECKBMFOX";

// Start-up sequence, then the command loop until X ends it. A name file
// named on the command line is retrieved first, as R would.
void run_program(Session& s, std::optional<std::string> name_file = std::nullopt);

// Asks for a command letter until one is typed; returns its 1-based
// position in COMMAND_LETTERS.
int menu_prompt(Session& s);

// One command by its letter's 1-based position in COMMAND_LETTERS.
MenuReturn dispatch_command(Session& s, int position);

}  // namespace kva::commands
