#pragma once
// File permissions do not bind root, and the tests may run as root. While
// an OrdinaryUser lives, a process running as root acts as the user
// "nobody" (effective user and group 65534), so that a file without write
// permission really cannot be written. Files it is to read must be
// readable by others, and their folders searchable.
#include <unistd.h>

namespace kva::test {

class OrdinaryUser {
public:
    OrdinaryUser() {
        if (::geteuid() != 0) return;
        if (::setegid(NOBODY) != 0) {
            failed_ = true;
            return;
        }
        if (::seteuid(NOBODY) != 0) {
            [[maybe_unused]] int ignored = ::setegid(0);
            failed_ = true;
            return;
        }
        switched_ = true;
    }
    ~OrdinaryUser() {
        if (!switched_) return;
        [[maybe_unused]] int ignored = ::seteuid(0);
        ignored = ::setegid(0);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // True when the process runs as root and could not give up its powers
    // (a container without them): the test then cannot show anything.
    bool failed() const { return failed_; }

private:
    static constexpr int NOBODY = 65534;
    bool switched_ = false;
    bool failed_ = false;
};

}  // namespace kva::test
