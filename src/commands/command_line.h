#pragma once
// The program's command line: --help and --version answer without
// starting the screen; a name file named starts the program with it
// retrieved.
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

// What the program is to do: answer (print and end with the status) or
// start, with the name file to retrieve first when one is named.
struct CommandLine {
    std::optional<CommandLineAnswer> answer;
    std::optional<std::string> name_file;  // as typed, in UTF-8
};

CommandLine read_command_line(const std::vector<std::string_view>& args);

// Nothing when the program is to start; otherwise what to print and the
// exit status.
inline std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args) {
    return read_command_line(args).answer;
}

}  // namespace kva::commands
