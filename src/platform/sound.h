#pragma once
// Tones, a clock to pause with, and the free-memory gauge.
namespace kva::platform {

constexpr double TICKS_PER_SECOND = 18.2;

class Sound {
public:
    virtual ~Sound() = default;
    // Sounds hz for ticks timer ticks (18.2 a second) and returns when done.
    virtual void tone(int hz, double ticks) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual void pause_ms(int ms) = 0;
};

class Memory {
public:
    virtual ~Memory() = default;
    // Bytes still free for the texts of names.
    virtual long long free_text_bytes() = 0;
};

}  // namespace kva::platform
