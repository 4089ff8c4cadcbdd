/*
 * Turns the text typed at a file name prompt into a name that carries a drive, by string work
 * alone and without looking at the disk.
 */
#include "commands/file_name_prompt.h"

#include "session.h"

namespace kva::commands {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool has_drive(std::string_view name) { return name.size() >= 2 && name[1] == ':'; }

std::string prompt_drive(const Session& s) {
    const std::string& f = s.names.file_name;
    return has_drive(f) ? f.substr(0, 2) : std::string(DEFAULT_DRIVE);
}

std::optional<std::string> typed_file_name(std::string_view typed, std::string_view drive) {
    const std::size_t first = typed.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    typed = typed.substr(first, typed.find_last_not_of(' ') - first + 1);
    // Another drive typed behind the one offered takes its place: "B:"
    // typed after "A:" names B:.
    if (has_drive(typed) && has_drive(typed.substr(2)) && is_letter(typed[2])) typed.remove_prefix(2);
    // The length is taken after a replaced drive is gone and counts the drive that remains:
    // "A:B:N" becomes "B:N", 3 characters, and passes, while "A:" alone has 2 and is refused.
    if (typed.size() < static_cast<std::size_t>(MIN_FILE_NAME_LENGTH)) return std::nullopt;
    return has_drive(typed) ? std::string(typed) : std::string(drive) + std::string(typed);
}

}  // namespace kva::commands
