#pragma once
// The device problems of a run (a printer that cannot be used, a drive
// without its folder), each with the operating system's reason, kept to be
// told on standard error once the terminal has been given back. The
// program's own message screens stay as they are; this is the detail.
#include <string>
#include <vector>

namespace kva::platform {

class DeviceProblems {
public:
    // Keeps a line once; the same problem met again is not repeated.
    void note(const std::string& line);
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace kva::platform
