#pragma once
// The menu commands that look after files on disk without loading them:
// rename, delete and the directory of a drive.
#include <string>
#include <string_view>

#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

MenuReturn rename_file(Session& s);  // N
MenuReturn delete_file(Session& s);  // Z
MenuReturn list_drive(Session& s);   // D

// One file of a directory listing, "NAME.EXT" or "NAME", as 12 characters:
// the name padded to 8, a point (or a blank without an extension), the
// extension padded to 3.
std::string listing_entry(std::string_view file);

}  // namespace kva::commands
