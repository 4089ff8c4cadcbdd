#pragma once
// Reading a return address file; its lines are the envelope's
// (paper/envelope).
#include <optional>
#include <string>
#include <vector>

namespace kva::platform {

// The first lines of a return address file: a regular file only, opened
// without waiting, its first MAX_RETURN_ADDRESS_BYTES read. Lines are
// UTF-8 (a byte that is not becomes U+FFFD); control characters are left
// out (a tab is a blank), blank lines before and after are dropped.
// Nothing, with the reason in problem, when it cannot be read.
std::optional<std::vector<std::string>> read_return_address(const std::string& path, std::string& problem);

}  // namespace kva::platform
