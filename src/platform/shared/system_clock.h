#pragma once
// Pauses that really wait.
#include "platform/shared/clock.h"

namespace kva::platform {

class SystemClock final : public Clock {
public:
    // Sleeps ms milliseconds (signals do not cut it short).
    void pause_ms(int ms) override;
};

}  // namespace kva::platform
