#pragma once
// Wall-clock timing shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace kva::bench {

// Wall time in ms of one run().
inline double time_ms(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Median wall time in ms of run(), each preceded by an untimed prepare()
// (none when it is empty).
inline double median_ms(int repetitions, const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        if (prepare) prepare();
        times.push_back(time_ms(run));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace kva::bench
