#pragma once
// The menu commands that work on the name file as a whole.
#include <string_view>

#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

MenuReturn retrieve_file(Session& s);  // R
MenuReturn store_file(Session& s);     // S
MenuReturn create_file(Session& s);    // C
MenuReturn edit_file(Session& s);      // E

// R without its prompt, for the name file named on the command line: the
// name (UTF-8, as typed) taken as R takes a typed one, on the drive of the
// last file when it names none; what R would say is shown.
MenuReturn retrieve_named_file(Session& s, std::string_view typed);

// The store-first rule of R, C and X: true (STORE FIRST, with a beep) when
// the file in memory holds names not stored. When storing cannot keep
// them as the file is (another program took its name, or the last store
// failed), the user is asked whether they may be lost instead; true
// unless the answer is yes.
bool refused_while_changed(Session& s);

}  // namespace kva::commands
