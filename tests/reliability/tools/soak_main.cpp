// Soak: the real korvella in a real pseudo-terminal (tmux) on a file of
// 1800 names, driven through the commands again and again by the rounds of
// SOAK_ROUNDS until the keys are spent. Its memory (VmRSS from /proc) and
// its open files (/proc/PID/fd) are read after every round, always at the
// main menu with the same file in memory; neither may grow.
//
//   soak [--keys N] [--binary PATH] [--warm-up ROUNDS]
//
// Prints a line per sample with --verbose, then the figures line; the
// exit status is 1 when memory or open files grew or the program did not
// answer.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_screen.h"
#include "reliability/harness_files.h"

namespace {

using namespace std::chrono_literals;
using kva::e2e::ProgramOptions;
using kva::e2e::ScratchFolder;
using kva::e2e::TmuxScreen;

constexpr int NAMES = 1800;
// Memory may wander by this much between the start and the end of the
// soak (allocator slack); anything beyond is growth.
constexpr long RSS_SLACK_KB = 512;

// A key by tmux name, or text typed as it is (a leading '=').
using Step = std::string;

struct Round {
    const char* name;
    std::vector<Step> steps;
    // What the screen shows when the round is done: row, column, text.
    int row, col;
    const char* done;
};

std::vector<Step> repeat(const Step& s, int n) { return std::vector<Step>(static_cast<std::size_t>(n), s); }
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A step: a key by tmux name; text typed as it is ("=text"); a pause
// ("~ms"); or a wait until the screen shows a text ("?row:col:text"), so
// that keys are not sent while the program prints (its Esc tests would
// take them).
const char* const MENU_LIST = "?8:49:D - DISPLAY";  // the main menu's list is back
const char* const PRINT_MENU = "?24:53:SELECT BY LETTER:";

// One pass through what a user does with a full file; every round ends at
// the menu. New commands join with a round each.
const std::vector<Round> SOAK_ROUNDS = {
    {"page and search",
     std::vector<Step>{"=E"} + repeat("PgDn", 25) + repeat("PgUp", 12) +
         std::vector<Step>{"F4", "=SMI", "Enter", "PgDn", "PgDn", "End", "Home", "Down", "Up", "F6"},
     23, 49, "SELECT BY LETTER:"},
    {"print a record sheet", {"=E", "PgDn", "F5", "~100", "F5", "~100", "F6"}, 23, 49, "SELECT BY LETTER:"},
    {"delete a name and add one",
     std::vector<Step>{"=E", "PgDn", "PgDn", "F3", "=y", "F1", "=Soak Name", "Enter", "=1 Test Road", "Enter", "Enter",
                       "=Bath BA1 1AA"} +
         repeat("Enter", 6) + std::vector<Step>{"F6"},
     23, 49, "SELECT BY LETTER:"},
    {"store", {"=S"}, 22, 14, "File Index Stored"},
    // Labels for the names of one code, selected afresh, printed non-stop
    // in zip order; then one at a time as a listing; then letters.
    {"labels non-stop for a code range",
     {"=M", "Enter", "=N", "Enter", "=K", "=C", "=42", "Enter", "Enter", "Enter", "=X", "=Y", "Enter", "=1234", "Enter",
      "Enter", "Enter", "Enter", PRINT_MENU, "=N", MENU_LIST},
     23, 49, "SELECT BY LETTER:"},
    {"a listing one entry at a time",
     {"=M", "Enter", "=N", "Enter", "=X", "=N", "Enter", "=LIST", "Enter", "Enter", "Enter", "Enter", PRINT_MENU, "=P",
      "~150", "=P", "~150", "=R", "~150", "=X", MENU_LIST},
     23, 49, "SELECT BY LETTER:"},
    {"letters non-stop",
     {"=F", "Enter", "=N", "Enter", "=X", "=N", "Enter", "=12345", "Enter", "=LETTER", "Enter", "Enter", PRINT_MENU, "=N",
      MENU_LIST},
     23, 49, "SELECT BY LETTER:"},
    {"colours changed and back, beeps off and on",
     {"=K", "=14", "Enter", "=1", "Enter", MENU_LIST, "=K", "=7 ", "Enter", "=0", "Enter", MENU_LIST, "=B", "=B"},
     23, 49, "SELECT BY LETTER:"},
    {"directory, rename and back, delete a missing file",
     {"=D", "=A", "?25:27:Press <SPACE BAR> to continue", "= ", MENU_LIST, "=N", "=LETTER", "Enter", "=LETTER2", "Enter",
      "?22:12:File Succesfully Renamed", "=N", "=LETTER2", "Enter", "=LETTER", "Enter", "=Z", "=NOFILE", "Enter"},
     23, 49, "SELECT BY LETTER:"},
    {"the manual", {"=O", "= ", "~100", MENU_LIST}, 23, 49, "SELECT BY LETTER:"},
    {"change an address and store",
     std::vector<Step>{"=E", "PgDn", "Down", "=9 Soak Street", "PgDn", "F6", "=S"}, 22, 14, "File Index Stored"},
    {"retrieve", {"=R", "=NAMES", "Enter"}, 22, 8, "File Loaded - Press E to Edit"},
    {"keys the menu ignores", {"=Q", "F2", "Escape"}, 23, 49, "SELECT BY LETTER:"},
};

long keys_of(const Round& r) {
    long n = 0;
    for (const Step& s : r.steps)
        if (s[0] == '=') n += static_cast<long>(s.size() - 1);
        else if (s[0] != '~' && s[0] != '?') ++n;
    return n;
}

struct Sample {
    long keys;
    long rss_kb;
    long fds;
};

Sample sample(int pid, long keys) {
    Sample s{keys, -1, 0};
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::atol(line.c_str() + 6);
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e);
         !e && it != std::filesystem::directory_iterator(); ++it)
        ++s.fds;
    return s;
}

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    long keys = 100000;
    int warm_up = 3;
    bool verbose = false;
    std::string binary;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--verbose") verbose = true;
        else if (a == "--keys" && i + 1 < argc) keys = std::atol(argv[++i]);
        else if (a == "--binary" && i + 1 < argc) binary = argv[++i];
        else if (a == "--warm-up" && i + 1 < argc) warm_up = std::atoi(argv[++i]);
        else {
            std::cerr << "usage: soak [--keys N] [--binary PATH] [--warm-up ROUNDS] [--verbose]\n";
            return 2;
        }
    }
    ScratchFolder folder("soak");
    {
        std::ofstream csv(folder.harness() / "names.csv");
        csv << "name,add1,add3,phone,code\n";
        static const char* const SURNAMES[] = {"Adams", "Baker", "Smith", "Jones", "Moore", "Price", "Young", "Evans"};
        for (int i = 0; i < NAMES; ++i)
            csv << "Person" << i << " " << SURNAMES[i % 8] << i % 97 << "," << i << " Long Road,Town " << i % 50 << " AB"
                << i % 9 << " " << i % 7 << "CD,555-" << i << "," << i % 100 + 1 << "\n";
    }
    std::string import = std::string(KVA_TOOL_BINARY) + " import " + (folder.harness() / "names.csv").string() + " " +
                         (folder.drive() / "NAMES").string() + " >/dev/null";
    if (std::system(import.c_str()) != 0) {
        std::cerr << "soak: the name file could not be made\n";
        return 1;
    }
    // The letter of F and the manual of O, as the user keeps them on the drive.
    std::ofstream(folder.drive() / "LETTER", std::ios::binary) << kva::reliability::LETTER_TEXT;
    std::ofstream(folder.drive() / "KVAOWN.MAN", std::ios::binary) << kva::reliability::MANUAL_TEXT;
    ProgramOptions options;
    options.binary = binary;
    // Under AddressSanitizer freed memory is held back for a while, which
    // reads as growth: it is handed back at once here.
    options.env.push_back("ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    TmuxScreen screen(folder, options);
    auto fail = [&](const std::string& what) {
        std::cout << "soak: " << what << "\n" << screen.dump();
        return 1;
    };
    if (!screen.wait_for_text(23, 49, "SELECT BY LETTER:")) return fail("no menu at start");
    screen.type("R");
    screen.wait_for_text(23, 50, "EXISTING");
    screen.type("NAMES");
    screen.keys({"Enter"});
    if (!screen.wait_for_text(22, 8, "File Loaded - Press E to Edit")) return fail("the file does not load");
    const int pid = screen.program_pid();

    std::vector<Sample> samples;
    long sent = 0, rounds = 0;
    while (sent < keys) {
        for (const Round& r : SOAK_ROUNDS) {
            // Keys go in bursts of a step each; the round's end is waited for.
            for (const Step& s : r.steps) {
                if (s[0] == '=') {
                    screen.type(s.substr(1));
                } else if (s[0] == '~') {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(s.c_str() + 1)));
                } else if (s[0] == '?') {
                    const std::size_t a = s.find(':'), b = s.find(':', a + 1);
                    const int row = std::atoi(s.c_str() + 1), col = std::atoi(s.c_str() + a + 1);
                    if (!screen.wait_for_text(row, col, s.substr(b + 1), 30s))
                        return fail(std::string("round \"") + r.name + "\" did not show " + s.substr(b + 1));
                } else {
                    screen.keys({s});
                }
            }
            sent += keys_of(r);
            if (!screen.wait_for_text(r.row, r.col, r.done, 30s)) return fail(std::string("round \"") + r.name + "\" did not end");
            ++rounds;
        }
        // Every pass ends with the file just retrieved, at the menu.
        samples.push_back(sample(pid, sent));
        if (verbose)
            std::cout << "keys " << samples.back().keys << " rss_kb " << samples.back().rss_kb << " fds " << samples.back().fds
                      << "\n";
        if (samples.back().rss_kb < 0) return fail("the program is gone");
    }
    std::string err = screen.program_stderr();

    // After the warm-up, the first and the last third of the samples.
    std::vector<Sample> steady(samples.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(warm_up), samples.size() - 1)),
                               samples.end());
    const std::size_t third = std::max<std::size_t>(1, steady.size() / 3);
    std::vector<long> first_rss, last_rss;
    for (std::size_t i = 0; i < third; ++i) {
        first_rss.push_back(steady[i].rss_kb);
        last_rss.push_back(steady[steady.size() - 1 - i].rss_kb);
    }
    const long rss_growth = median(last_rss) - median(first_rss);
    long fd_growth = 0;
    for (const Sample& s : steady) fd_growth = std::max(fd_growth, s.fds - steady.front().fds);
    std::error_code e;
    const bool ok = rss_growth <= RSS_SLACK_KB && fd_growth == 0 && err.find("ERROR:") == std::string::npos;
    std::cout << "soak keys=" << sent << " rounds=" << rounds << " samples=" << samples.size()
              << " rss_start_kb=" << steady.front().rss_kb << " rss_end_kb=" << steady.back().rss_kb
              << " rss_growth_kb=" << rss_growth << " fds_start=" << steady.front().fds << " fds_end=" << steady.back().fds
              << " printed_bytes=" << std::filesystem::file_size(folder.printer_file(), e)
              << " status=" << (ok ? "ok" : "grew") << "\n";
    if (!err.empty()) std::cout << "stderr of the program:\n" << err;
    return ok ? 0 : 1;
}
