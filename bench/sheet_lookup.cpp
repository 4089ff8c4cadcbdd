// A label sheet looked up by kvatool beside kvatool doing nothing but
// start (--version), each figure a median of runs taken in turn, and the
// ratio sheets / --version (at most 1.5 is the goal):
//   - kvatool sheets 5160 on a fresh sheet index, answered from it alone;
//   - the same with no index, which reads the templates and makes it.
// The index goes to a cache folder of the bench's own (XDG_CACHE_HOME),
// so the user's is never touched.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace kva::bench;

constexpr int RUNS = 31;
void line(const char* what, double ours, double base) {
    std::printf("%-44s %8.2f ms  %8.2f ms  %5.2f\n", what, ours, base, ours / base);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kva-bench-sheets-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path cache = pattern;
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path index = cache / "korvella" / "sheets.index";

    std::vector<double> version, fresh, missing;
    run_ms({KVATOOL, "sheets", "5160"});  // the index made once
    for (int i = 0; i < RUNS; ++i) {
        version.push_back(run_ms({KVATOOL, "--version"}));
        fresh.push_back(run_ms({KVATOOL, "sheets", "5160"}));
    }
    for (int i = 0; i < RUNS; ++i) {
        fs::remove(index);
        missing.push_back(run_ms({KVATOOL, "sheets", "5160"}));
    }
    const std::uintmax_t index_bytes = fs::exists(index) ? fs::file_size(index) : 0;
    std::printf("median of %d runs each; the sheet index %ju bytes\n", RUNS, index_bytes);
    std::printf("%-44s %11s  %11s  %5s\n", "", "sheets", "--version", "ratio");
    line("kvatool sheets 5160, fresh index", median(fresh), median(version));
    line("kvatool sheets 5160, no index (made)", median(missing), median(version));
    fs::remove_all(cache);
    return 0;
}
