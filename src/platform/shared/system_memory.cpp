/*
 * Measures free memory from /proc/meminfo, falling back to sysinfo when that gives no figure. A
 * value of -1 means "not known" between the steps and never leaves free_text_bytes, which caps its
 * result at MAX_FREE_BYTES.
 */
#include "platform/shared/system_memory.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/shared/unique_fd.h"

namespace kva::platform {

// Read without streams: this runs at every start, and a first stream
// would set up the C++ locales for nothing else.
long long mem_available_bytes(const std::string& meminfo) {
    constexpr std::string_view KEY = "MemAvailable:";
    std::string_view rest = meminfo;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // rest moves on before the line is judged, so the continue below cannot loop on the same
        // line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.substr(0, KEY.size()) != KEY) continue;
        // strtoll needs a terminated string, which a view into the text is not; the copy also
        // keeps it from reading into the next line.
        const std::string fields(line.substr(KEY.size()));
        const char* at = fields.c_str();
        char* after = nullptr;
        errno = 0;
        const long long kilobytes = std::strtoll(at, &after, 10);
        if (after == at || errno != 0 || kilobytes < 0) return -1;
        std::string_view unit(after);
        unit.remove_prefix(std::min(unit.find_first_not_of(" \t"), unit.size()));
        unit = unit.substr(0, unit.find_first_of(" \t"));
        // "MemAvailable: 2048 kB" gives 2097152. A missing unit counts as kB, and any other unit
        // makes the figure unusable.
        return unit == "kB" || unit.empty() ? kilobytes * 1024 : -1;
    }
    return -1;
}

long long SystemMemory::free_text_bytes() {
    long long bytes = -1;
    UniqueFd file(::open("/proc/meminfo", O_RDONLY | O_CLOEXEC));
    if (file.valid()) {
        std::string text;
        char buffer[4096];
        // Bounds the text at about 64 KiB; each read may return only part of the file, so reading
        // goes on until it ends.
        while (text.size() < (1 << 16)) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        bytes = mem_available_bytes(text);
    }
    if (bytes < 0) {
        // sysinfo counts in blocks of mem_unit bytes, hence the multiplication.
        struct sysinfo info {};
        if (sysinfo(&info) == 0)
            bytes = static_cast<long long>(info.freeram + info.bufferram) * static_cast<long long>(info.mem_unit);
    }
    if (bytes < 0) return MAX_FREE_BYTES;  // no measure at all: nothing to refuse a name for
    return std::min(bytes, MAX_FREE_BYTES);
}

}  // namespace kva::platform
