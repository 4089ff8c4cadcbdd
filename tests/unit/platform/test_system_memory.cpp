/*
 * Checks that mem_available_bytes finds the MemAvailable line, turns its kB into bytes and gives
 * -1 without a usable figure, and that free_text_bytes keeps to its cap.
 */
#include "platform/shared/system_memory.h"

#include <gtest/gtest.h>

namespace kva::platform {
namespace {

TEST(SystemMemory, ReadsMemAvailable) {
    // 8000000 kB is 8192000000 bytes, too many for 32 bits.
    EXPECT_EQ(mem_available_bytes("MemTotal:       16000000 kB\nMemFree:          500000 kB\n"
                                  "MemAvailable:    8000000 kB\nBuffers:  1 kB\n"),
              8000000LL * 1024);
    EXPECT_EQ(mem_available_bytes("MemTotal: 16000000 kB\nMemFree: 500000 kB\n"), -1);
    EXPECT_EQ(mem_available_bytes("MemAvailable: lots\n"), -1);
}

TEST(SystemMemory, GaugeIsPositiveAndCapped) {
    SystemMemory memory;
    long long free_bytes = memory.free_text_bytes();
    EXPECT_GT(free_bytes, 1000);
    EXPECT_LE(free_bytes, SystemMemory::MAX_FREE_BYTES);
}

}  // namespace
}  // namespace kva::platform
