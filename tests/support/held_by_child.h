#pragma once
// A file held by another process for the life of the object: a child
// opens it and takes a lock as KORVELLA does (flock) or as other programs
// may (an fcntl record lock), then waits until the object goes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kva::test {

class HeldByChild {
public:
    enum class Lock { flock_shared, flock_exclusive, record };

    explicit HeldByChild(const std::string& path, Lock lock = Lock::flock_exclusive) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            int fd = ::open(path.c_str(), O_RDWR);
            bool locked = fd >= 0;
            if (locked && lock == Lock::record) {
                struct flock range {};
                range.l_type = F_WRLCK;
                range.l_whence = SEEK_SET;
                locked = ::fcntl(fd, F_SETLK, &range) == 0;
            } else if (locked) {
                locked = ::flock(fd, lock == Lock::flock_shared ? LOCK_SH : LOCK_EX) == 0;
            }
            const char said = locked ? 'y' : 'n';
            (void)!::write(ready[1], &said, 1);
            char end;
            (void)!::read(done[0], &end, 1);  // until the parent closes it
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char said = 'n';
        held_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
    }
    ~HeldByChild() {
        if (done_ >= 0) ::close(done_);
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    HeldByChild(const HeldByChild&) = delete;
    HeldByChild& operator=(const HeldByChild&) = delete;

    // True once the child holds its lock.
    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int done_ = -1;
    bool held_ = false;
};

}  // namespace kva::test
