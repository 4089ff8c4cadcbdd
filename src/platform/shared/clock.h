#pragma once
// A clock to pause with.
namespace kva::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void pause_ms(int ms) = 0;
};

}  // namespace kva::platform
