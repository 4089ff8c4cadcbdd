#pragma once
// The device problems of a run (a printer that cannot be used, a drive
// without its folder), each with the operating system's reason, kept to be
// told on standard error once the terminal has been given back. The
// program's own message screens stay as they are; the latest problem's
// cause, a short line naming the setting to change, is also handed to the
// screen, which shows it under the message of the failure.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kva::platform {

class DeviceProblems {
public:
    // Keeps a line once; the same problem met again is not repeated. cause
    // is the short form for the screen (the line itself when empty); it is
    // the latest cause also when the line was a repeat.
    void note(const std::string& line, const std::string& cause = {});
    const std::vector<std::string>& lines() const { return lines_; }

    // The cause of the latest problem noted since the last take, once.
    std::optional<std::string> take_latest() { return std::exchange(latest_, std::nullopt); }

private:
    std::vector<std::string> lines_;
    std::optional<std::string> latest_;
};

}  // namespace kva::platform
