#pragma once
// The free-memory gauge: the memory the system still has available.
#include <string>

#include "platform/shared/memory.h"

namespace kva::platform {

class SystemMemory final : public Memory {
public:
    // No gauge reads higher than this.
    static constexpr long long MAX_FREE_BYTES = 1LL << 30;

    // MemAvailable of /proc/meminfo (the system's free memory where that
    // is missing), at most MAX_FREE_BYTES.
    long long free_text_bytes() override;
};

// The MemAvailable figure of a /proc/meminfo text, in bytes; -1 when the
// text has none.
long long mem_available_bytes(const std::string& meminfo);

}  // namespace kva::platform
