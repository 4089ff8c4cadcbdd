// kvatool import of one name whose field is very long: Han letters (which
// are transliterated), Cyrillic words, and blanks, of 10 000 to 300 000
// characters (a row is at most 1 MB). Goal: the time grows with the bytes no faster than in
// proportion (the longest field costs at most twice as much a byte as the
// shortest; a field is converted only as far as it can be kept).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace kva;
using bench::median_ms;

namespace {

constexpr double GOAL_RATIO = 2.0;

std::string repeated(const std::string& text, std::size_t characters, std::size_t per_text) {
    std::string out;
    for (std::size_t n = 0; n < characters; n += per_text) out += text;
    return out;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kva_bench_long_fields_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Kind {
        const char* what;
        std::string text;  // repeated
        std::size_t characters;
    };
    const Kind kinds[] = {
        {"Han", "\xE4\xB8\xAD\xE5\x9B\xBD", 2},
        {"Cyrillic words", "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 ", 8},
        {"blanks, then a letter", " ", 1},
    };
    const std::size_t lengths[] = {10000, 30000, 100000, 300000};
    std::printf("kvatool import of one name with a long field:\n");
    double worst = 0;
    for (const Kind& kind : kinds) {
        std::vector<double> ms_per_mb;
        for (std::size_t length : lengths) {
            const std::string csv_path = (dir / "in.csv").string();
            const std::string field = repeated(kind.text, length, kind.characters) + "x";
            std::ofstream(csv_path, std::ios::binary) << "name,add1\n" << field << ",Street 1\n";
            int round = 0;
            std::string target;
            bool ok = true;
            std::ostringstream quiet;
            const double ms = median_ms(
                3, [&] { target = (dir / ("N" + std::to_string(round++))).string(); },
                [&] {
                    if (kvatool::import_csv(csv_path, target, {}, quiet, quiet) != 0) {
                        std::cerr << quiet.str();
                        ok = false;
                    }
                    quiet.str("");
                });
            if (!ok) {
                std::cerr << "bench_long_fields: the import of " << kind.what << " failed\n";
                return 1;
            }
            fs::remove_all(dir);
            fs::create_directories(dir);
            const double mb = static_cast<double>(field.size()) / 1048576.0;
            ms_per_mb.push_back(ms / mb);
            std::printf("  %-22s %8zu characters %9.1f KB %9.1f ms %8.1f ms/MB\n", kind.what, length,
                        static_cast<double>(field.size()) / 1024, ms, ms / mb);
        }
        worst = std::max(worst, ms_per_mb.back() / ms_per_mb.front());
    }
    std::printf("goal: the longest field at most x%.1f the time a byte of the shortest: x%.2f, %s\n", GOAL_RATIO, worst,
                worst <= GOAL_RATIO ? "met" : "MISSED");
    fs::remove_all(dir);
    return worst <= GOAL_RATIO ? 0 : 1;
}
