#pragma once
// The program's command line: it takes no arguments but --help and
// --version, which answer without starting the screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kva::commands {

struct CommandLineAnswer {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

constexpr int USAGE_STATUS = 2;

// Nothing when the program is to start (no arguments); otherwise what to
// print and the exit status.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args);

}  // namespace kva::commands
