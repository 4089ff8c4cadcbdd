#pragma once
// Wall-clock timing shared by the benchmarks.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" char** environ;

namespace kva::bench {

// kvatool, built beside the program the benchmarks are given (KVA_BINARY).
inline const std::string KVATOOL = (std::filesystem::path(KVA_BINARY).parent_path() / "kvatool").string();

// Wall time in ms of one run().
inline double time_ms(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The middle of values (the upper one of the two middle ones of an even
// count).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median wall time in ms of run(), each preceded by an untimed prepare()
// (none when it is empty).
inline double median_ms(int repetitions, const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        if (prepare) prepare();
        times.push_back(time_ms(run));
    }
    return median(std::move(times));
}

// Runs a command (found on PATH unless it names a path) to its end with
// its output thrown away; its wall time in ms. A failure is said on stderr.
inline double run_ms(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = 0;
    const double ms = time_ms([&] {
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
    return ms;
}

}  // namespace kva::bench
