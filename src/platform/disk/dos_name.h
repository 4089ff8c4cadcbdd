#pragma once
// DOS file names: an optional drive "A:".."H:", up to 8 characters, an
// optional point and up to 3 more. Anything else (separators, "..", an
// absolute path, a blank or control character) is refused with error 64,
// so a typed name can never reach outside its drive's folder.
#include <string>
#include <string_view>

namespace kva::platform {

struct DosName {
    char drive = 0;    // 'A'..'H', or 0 for the current folder
    std::string name;  // "NAME.EXT" or "NAME", in capitals
};

// Throws DeviceError(64) for a name that is not a DOS name.
DosName parse_dos_name(std::string_view text);

}  // namespace kva::platform
