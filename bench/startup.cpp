// Start-up, memory and the companion tool beside a terminal address book
// (abook) on the same 1800 names, each figure a median of runs taken in
// turn with the peer's, and the ratio korvella / abook (at most 1 is the
// goal):
//   - the first byte on the terminal after the program is started;
//   - a usable menu after a key: from the start, with one key sent at the
//     first byte (it ends KORVELLA's opening), until the screen is settled;
//   - peak memory at the menu with the 1800 names in memory (KORVELLA after
//     R of the file, abook with its address book);
//   - kvatool import, export and check of the 1800 names, beside abook's
//     --convert of the same names from CSV and to CSV.
// abook runs with a configuration file of its own and a data file in the
// bench folder, so the user's address book is never read.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pty_program.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using namespace kva::bench;

constexpr int NAMES = 1800;
constexpr int RUNS = 15;

void write_names(const fs::path& folder) {
    std::ofstream csv(folder / "names.csv"), peer(folder / "peer.csv"), book(folder / "addressbook");
    csv << "name,add1,add2,add3,phone\n";
    book << "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
    for (int i = 0; i < NAMES; ++i) {
        const std::string name = "Person" + std::to_string(i) + " Surname" + std::to_string(i % 97);
        const std::string street = std::to_string(i + 1) + " Main Street";
        const std::string zip = std::to_string(10000 + i);
        csv << name << "," << street << ",,\"Springfield, IL " << zip << "\",555-" << i << "\n";
        peer << name << ",p" << i << "@example.org\n";
        book << "\n[" << i << "]\nname=" << name << "\nemail=p" << i << "@example.org\naddress=" << street
             << "\ncity=Springfield\nstate=IL\nzip=" << zip << "\nphone=555-" << i << "\n";
    }
    std::ofstream(folder / "abookrc") << "";
}

std::vector<std::string> abook_at(const fs::path& folder) {
    return {"abook", "-C", (folder / "abookrc").string(), "-f", (folder / "addressbook").string()};
}

struct Start {
    double first_byte = 0, settled = 0;
};

// One start of a program in the terminal; `menu` says when it is usable.
Start start_once(const fs::path& folder, const std::vector<std::string>& argv) {
    const auto begun = Clock::now();
    PtyProgram program(folder, argv);
    Start s;
    s.first_byte = program.time_to_output().count();
    program.send(" ");
    program.time_until_quiet();
    // The last byte before the quiet, from the start.
    s.settled = std::chrono::duration<double, std::milli>(Clock::now() - begun).count() - QUIET.count();
    return s;
}

void line(const char* what, double ours, double peer, const char* unit) {
    std::printf("%-44s %9.2f %s   abook %9.2f %s   ratio %.2f\n", what, ours, unit, peer, unit, ours / peer);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/kva-bench-startup-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const fs::path folder = pattern;
    write_names(folder);
    run_ms({KVATOOL, "import", (folder / "names.csv").string(), (folder / "NAMES").string()});

    std::vector<double> first_k, first_a, menu_k, menu_a;
    for (int i = 0; i < RUNS; ++i) {
        Start k = start_once(folder, {});
        Start a = start_once(folder, abook_at(folder));
        first_k.push_back(k.first_byte);
        first_a.push_back(a.first_byte);
        menu_k.push_back(k.settled);
        menu_a.push_back(a.settled);
    }
    std::printf("%d names, median of %d runs each\n", NAMES, RUNS);
    line("first byte on the terminal", median(first_k), median(first_a), "ms");
    line("usable menu after a key", median(menu_k), median(menu_a), "ms");

    long memory_k = -1, memory_a = -1;
    {
        PtyProgram program(folder);
        program.read_until_text("SELECT BY LETTER:");
        program.send("r");
        program.read_until_quiet();
        program.send("NAMES\r");
        if (!program.read_until_text("File Loaded")) std::fprintf(stderr, "korvella did not load NAMES\n");
        program.read_until_quiet();
        memory_k = peak_memory_kb(program.pid());
    }
    {
        PtyProgram program(folder, abook_at(folder));
        program.read_until_quiet();
        memory_a = peak_memory_kb(program.pid());
    }
    line("peak memory at the menu, 1800 names", static_cast<double>(memory_k) / 1024.0, static_cast<double>(memory_a) / 1024.0, "MB");

    std::vector<double> import_k, import_a, export_k, export_a, check_k;
    for (int i = 0; i < RUNS; ++i) {
        // abook refuses to write over a file: each run writes a new one.
        for (const char* made : {"IMPORTED", "converted", "peer-out.csv"}) fs::remove(folder / made);
        import_k.push_back(run_ms({KVATOOL, "import", (folder / "names.csv").string(), (folder / "IMPORTED").string()}));
        import_a.push_back(run_ms({"abook", "--convert", "--informat", "csv", "--infile", (folder / "peer.csv").string(),
                                   "--outformat", "abook", "--outfile", (folder / "converted").string()}));
        export_k.push_back(run_ms({KVATOOL, "export", (folder / "NAMES").string(), (folder / "out.csv").string()}));
        export_a.push_back(run_ms({"abook", "--convert", "--informat", "abook", "--infile",
                                   (folder / "addressbook").string(), "--outformat", "csv", "--outfile",
                                   (folder / "peer-out.csv").string()}));
        check_k.push_back(run_ms({KVATOOL, "check", (folder / "NAMES").string()}));
    }
    line("kvatool import / abook --convert from CSV", median(import_k), median(import_a), "ms");
    line("kvatool export / abook --convert to CSV", median(export_k), median(export_a), "ms");
    line("kvatool check / abook --convert to CSV", median(check_k), median(export_a), "ms");
    fs::remove_all(folder);
    return 0;
}
