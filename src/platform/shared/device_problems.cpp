#include "platform/shared/device_problems.h"

#include <algorithm>

namespace kva::platform {

void DeviceProblems::note(const std::string& line) {
    if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(line);
}

}  // namespace kva::platform
