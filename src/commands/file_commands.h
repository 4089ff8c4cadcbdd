#pragma once
// The menu commands that work on the name file as a whole.
#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

MenuReturn retrieve_file(Session& s);  // R
MenuReturn store_file(Session& s);     // S
MenuReturn create_file(Session& s);    // C
MenuReturn edit_file(Session& s);      // E

}  // namespace kva::commands
