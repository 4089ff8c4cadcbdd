#pragma once
// The rule every file name prompt follows (R, C, N, Z, and the file
// entries of the M and F set-ups): it offers the drive of the last file,
// A: when none is known, and takes a name typed without a drive as a name
// on that drive, without the blanks around it. So no typed name reaches
// the current folder, which holds the program's own files.
#include <optional>
#include <string>
#include <string_view>

namespace kva { struct Session; }

namespace kva::commands {

// The drive a prompt offers when no drive is known.
constexpr std::string_view DEFAULT_DRIVE = "A:";
// Fewer characters typed are no file name.
constexpr int MIN_FILE_NAME_LENGTH = 3;

bool has_drive(std::string_view name);

// The drive of the file in memory, or of the last one; A: when none is
// known.
std::string prompt_drive(const Session& s);

// The name typed at a prompt that offered drive: the text without the
// blanks around it, on drive when it names none. A drive letter and a
// colon typed behind the drive in the field replace it ("A:B:NAMES" is
// B:NAMES). Nothing when it holds fewer than MIN_FILE_NAME_LENGTH
// characters.
std::optional<std::string> typed_file_name(std::string_view typed, std::string_view drive);

}  // namespace kva::commands
