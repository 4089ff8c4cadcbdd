#pragma once
// Tones.
namespace kva::platform {

constexpr double TICKS_PER_SECOND = 18.2;

class Sound {
public:
    virtual ~Sound() = default;
    // Sounds hz for ticks timer ticks (18.2 a second) and returns when done.
    virtual void tone(int hz, double ticks) = 0;
};

}  // namespace kva::platform
