// kvatool sync of 1800 names with a vdir beside kvatool export of the
// same file to vCard, each figure a median of runs taken in turn:
//   - a sync with nothing changed on either side (the goal: at most 2x
//     the export);
//   - a sync with one name changed, and how many cards it wrote (the
//     goal: 1), counted by the cards whose inode changed.
// Figures of a Release build (15 runs, a shared 15-CPU machine, ext4):
//   export 1800 names to vCard   4.6 to 5.4 ms
//   sync, nothing changed        8.7 to 9.8 ms (1.82 to 1.88 times the export)
//   sync, one name changed       11.8 to 16.1 ms, one card written every time
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvatool/name_files.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace kva::bench;

constexpr int NAMES = 1800;
constexpr int RUNS = 15;

std::map<std::string, ino_t> inodes(const fs::path& folder) {
    std::map<std::string, ino_t> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0) found[e.path().filename().string()] = st.st_ino;
    }
    return found;
}

// Gives the name at the first position a new phone number.
void change_one_name(const std::string& path, int round) {
    std::ostringstream err;
    auto file = kva::kvatool::opened(path, kva::namefile::OPEN_EXISTING, false, false, err);
    if (!file) return;
    kva::namefile::NameRecord r;
    int pos = 1;
    if (!kva::namefile::read_name(file->names, pos, r)) return;
    r[kva::namefile::F_PHONE] = "555-" + std::to_string(2000 + round);
    kva::namefile::write_name(file->names, pos, r, kva::namefile::NewName::none);
    kva::namefile::store_index(file->names);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kva-bench-sync-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path f = pattern;
    {
        std::ofstream csv(f / "names.csv");
        csv << "name,add1,add2,add3,phone,misc1\n";
        for (int i = 0; i < NAMES; ++i)
            csv << "Person" << i << " *Family" << char('a' + i % 26) << "," << i + 1 << " Main Street,,\"Springfield, IL "
                << 10000 + (i * 7919) % 90000 << "\",555-" << 1000 + i % 9000 << ",p" << i << "@example.org\n";
    }
    const std::string names = (f / "NAMES").string(), vdir = (f / "vdir").string();
    run_ms({KVATOOL, "import", (f / "names.csv").string(), names});
    run_ms({KVATOOL, "sync", names, vdir});

    std::vector<double> export_ms, unchanged_ms, one_ms;
    long rewritten = 0, most = 0;
    for (int i = 0; i < RUNS; ++i) {
        fs::remove(f / "out.vcf");
        export_ms.push_back(run_ms({KVATOOL, "export", names, (f / "out.vcf").string()}));
        unchanged_ms.push_back(run_ms({KVATOOL, "sync", names, vdir}));
        change_one_name(names, i);
        const auto before = inodes(vdir);
        one_ms.push_back(run_ms({KVATOOL, "sync", names, vdir}));
        const auto after = inodes(vdir);
        long changed = 0;
        for (const auto& [file, ino] : after) changed += before.count(file) == 0 || before.at(file) != ino;
        rewritten += changed;
        most = std::max(most, changed);
    }
    std::printf("%d names, median of %d runs each\n", NAMES, RUNS);
    std::printf("%-44s %9.2f ms\n", "export 1800 names to vCard", median(export_ms));
    std::printf("%-44s %9.2f ms   ratio to export %.2f (goal <= 2)\n", "sync, nothing changed", median(unchanged_ms),
                median(unchanged_ms) / median(export_ms));
    std::printf("%-44s %9.2f ms   cards written per sync: at most %ld (%ld in %d syncs; goal 1)\n",
                "sync, one name changed", median(one_ms), most, rewritten, RUNS);
    fs::remove_all(f);
    return 0;
}
