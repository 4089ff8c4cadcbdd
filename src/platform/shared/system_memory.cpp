#include "platform/shared/system_memory.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kva::platform {

long long mem_available_bytes(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        long long kilobytes = -1;
        std::string unit;
        if (!(fields >> kilobytes) || kilobytes < 0) return -1;
        fields >> unit;
        return unit == "kB" || unit.empty() ? kilobytes * 1024 : -1;
    }
    return -1;
}

long long SystemMemory::free_text_bytes() {
    long long bytes = -1;
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        bytes = mem_available_bytes(text.str());
    }
    if (bytes < 0) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0)
            bytes = static_cast<long long>(info.freeram + info.bufferram) * static_cast<long long>(info.mem_unit);
    }
    if (bytes < 0) return MAX_FREE_BYTES;  // no measure at all: nothing to refuse a name for
    return std::min(bytes, MAX_FREE_BYTES);
}

}  // namespace kva::platform
