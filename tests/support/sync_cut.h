#pragma once
// For the tests of kvatool sync: a sync cut short at one of its writes, as
// a kill would cut it, in a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sync.h"

namespace kva::test {

inline int sync_cut_step = 0;  // the write the child ends before

// Runs sync() in a child that ends (status 9) just before its write number
// step; the child's exit status: 9 when it was cut there, 0 or 1 when the
// sync ended before it came to that write.
template <typename Sync>
int sync_cut_at(int step, Sync sync) {
    sync_cut_step = step;
    const pid_t child = ::fork();
    if (child == 0) {
        kvatool::sync_before_write = [](int at) {
            if (at == sync_cut_step) ::_exit(9);
        };
        ::_exit(sync().status == kvatool::EXIT_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kva::test
