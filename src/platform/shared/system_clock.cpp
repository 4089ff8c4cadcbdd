/*
 * nanosleep writes the unslept time back into left, so a pause cut by a signal resumes with the
 * remainder.
 */
#include "platform/shared/system_clock.h"

#include <time.h>

#include <cerrno>

namespace kva::platform {

void SystemClock::pause_ms(int ms) {
    if (ms <= 0) return;
    struct timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace kva::platform
