#pragma once
// Files written whole under a name of their own before they take their
// real one, so that a failure never leaves half a file under that name.
#include <sys/types.h>

#include <string>

#include "platform/shared/unique_fd.h"

namespace kva::platform {

// Creates a new file under a name no other file has: prefix, six random
// letters and digits, suffix; in the folder dir, or, with AT_FDCWD, where
// the path prefix begins. Open for reading and writing, mode less the
// umask. Sets name to the name made; an invalid fd and errno (EEXIST when
// no free name was found) when none can be made.
UniqueFd create_unique_file(int dir, const std::string& prefix, const std::string& suffix, mode_t mode,
                            std::string& name);

// Renames from to to in the folder dir (AT_FDCWD: paths) without replacing
// anything there. 0, or the errno: EEXIST when to is taken.
int rename_without_replacing(int dir, const std::string& from, const std::string& to);

}  // namespace kva::platform
