#pragma once
// The free-memory gauge.
namespace kva::platform {

class Memory {
public:
    virtual ~Memory() = default;
    // Bytes still free for the texts of names.
    virtual long long free_text_bytes() = 0;
};

}  // namespace kva::platform
