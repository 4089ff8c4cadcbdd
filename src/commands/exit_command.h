#pragma once
// The command X: the farewell screen and the end of the program.
#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

// Refused (message 7) while the file in memory has unstored changes.
// Otherwise shows the farewell screen, stores the settings, closes the
// files, waits for any key and returns exit; the farewell screen stays
// on the terminal after the program has ended.
MenuReturn exit_program(Session& s);

}  // namespace kva::commands
