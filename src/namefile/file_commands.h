#pragma once
// The menu commands that work on the name file as a whole.
#include "shell/main_menu.h"

namespace kva { struct Session; }

namespace kva::namefile {

shell::MenuReturn retrieve_file(Session& s);  // R
shell::MenuReturn store_file(Session& s);     // S
shell::MenuReturn create_file(Session& s);    // C
shell::MenuReturn edit_file(Session& s);      // E

}  // namespace kva::namefile
