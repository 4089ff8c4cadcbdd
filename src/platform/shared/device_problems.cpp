/*
 * Keeps each distinct line once, in order of first arrival, while the latest cause is replaced at
 * every call.
 */
#include "platform/shared/device_problems.h"

#include <algorithm>

namespace kva::platform {

void DeviceProblems::note(const std::string& line, const std::string& cause) {
    if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(line);
    latest_ = cause.empty() ? line : cause;
}

}  // namespace kva::platform
