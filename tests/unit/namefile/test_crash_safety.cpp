// A process killed at a random moment while it saves, deletes and stores
// names leaves a real file that opens with every name it had saved.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/path_file.h"
#include "namefile/index_io.h"
#include "namefile/sorting.h"
#include "support/kvatool_run.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

// The name file at path, through the library.
struct PathFile {
    PathFile(const std::string& path, bool read_only) : disk(read_only, false) { names.file_name = path; }
    kvatool::PathDisk disk;
    NameIndex names;
};

// What the child tells the parent, one message each.
struct Report {
    char kind;  // 'R' ready, 'A' name saved, 'D' deletion about to start
    int id;
};

std::string name_of(int id) { return "Person " + std::to_string(id); }

// A report is far smaller than PIPE_BUF, so it enters the pipe whole and the parent never reads
// half of one, even when the kill falls here. _exit leaves without running the exit handlers
// inherited from the test program.
void send(int fd, char kind, int id) {
    Report r{kind, id};
    if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(3);
}

// Saves r as a new name (pos: its position) or as the name at pos; the
// child ends when the library says anything but written.
void write_or_exit(NameIndex& names, int pos, const NameRecord& r, NewName new_name) {
    if (write_name(names, pos, r, new_name) != WriteOutcome::written) ::_exit(4);
}

// The child: saves, deletes, sorts and stores names as the editor and the
// S command do, and never ends by itself.
[[noreturn]] void edit_until_killed(const std::string& path, int fd, unsigned seed) try {
    PathFile file(path, false);
    NameIndex& names = file.names;
    if (open_name_file(file.disk, names, OPEN_NEW) != OpenOutcome::created) ::_exit(2);
    send(fd, 'R', 0);
    std::mt19937 random(seed);
    std::vector<int> live;
    for (int id = 1; id <= 3000; ++id) {
        if (new_name_position(names) <= MAX_NAMES) {
            NameRecord r;
            r[F_NAME] = name_of(id);
            r[F_ALPHA_KEY] = "P" + std::to_string(10000 + (id * 7919) % 9000).substr(1);
            r[F_ZIP_KEY] = "000000";
            write_or_exit(names, 0, r, NewName::plain);
            send(fd, 'A', id);
            live.push_back(id);
        }
        if (random() % 5 == 0 && !live.empty()) {  // delete a name, as the editor does
            std::size_t k = random() % live.size();
            int victim = live[k];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            send(fd, 'D', victim);
            for (int p = 1; p <= names.entry_count; ++p) {
                NameRecord r;
                if (names.at(p).alpha_key == DELETED_MARK || !read_name(names, p, r)) continue;
                if (r[F_NAME].starts_with(name_of(victim) + " ")) {
                    r[F_NAME] = r[F_ALPHA_KEY] = r[F_ZIP_KEY] = "|DEL|";
                    write_or_exit(names, p, r, NewName::none);
                    break;
                }
            }
        }
        int pos = 1;
        if (random() % 4 == 0) sort_alpha(names, pos);  // paging after adding
        if (random() % 9 == 0) {                        // the S command
            sort_alpha(names, pos);
            if (store_index(names) != StoreOutcome::stored) ::_exit(5);
        }
    }
    for (;;) ::pause();
} catch (...) {
    ::_exit(6);
}

TEST(CrashSafety, AKilledProcessLosesNoSavedName) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kva_crash_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(20240601);
    for (int round = 0; round < 12; ++round) {
        const std::string path = (dir / ("NAMES" + std::to_string(round))).string();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        unsigned seed = static_cast<unsigned>(random());
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            edit_until_killed(path, fds[1], seed);
        }
        ::close(fds[1]);
        Report ready{};
        ASSERT_EQ(::read(fds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;

        std::set<std::string> expected;
        Report r{};
        while (::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
            if (r.kind == 'A') expected.insert(name_of(r.id));
            if (r.kind == 'D') expected.erase(name_of(r.id));
        }
        ::close(fds[0]);

        PathFile file(path, true);
        const OpenOutcome opened = open_name_file(file.disk, file.names, OPEN_EXISTING);
        if (expected.empty() && opened == OpenOutcome::not_a_name_file) continue;  // killed before the first name
        ASSERT_NE(opened, OpenOutcome::not_a_name_file) << "round " << round;
        std::vector<std::string> listed = test::names_listed(file.names);
        std::set<std::string> found(listed.begin(), listed.end());
        EXPECT_EQ(found.size(), listed.size()) << "a name listed twice, round " << round;
        for (const std::string& name : expected) EXPECT_TRUE(found.count(name)) << "lost " << name << ", round " << round;
        EXPECT_TRUE(test::slots_distinct(file.names)) << "round " << round;
    }
    std::filesystem::remove_all(dir);
}


// An import into a new file killed at a random moment leaves no file, or
// the whole file with every name of the CSV: never a part of the names,
// and nothing else in the folder.
TEST(CrashSafety, AKilledImportIntoANewFileLeavesAllOrNothing) {
    test::TempDir dir;
    const std::string csv = dir.file("in.csv");
    std::string text = "name,add1\r\n";
    std::set<std::string> all;
    for (int i = 1; i <= 600; ++i) {
        all.insert(name_of(i));
        text += name_of(i) + "," + std::to_string(i) + " Main Street\r\n";
    }
    test::write_file(csv, text);
    std::mt19937 random(20270104);
    for (int round = 0; round < 12; ++round) {
        const std::filesystem::path folder = dir.file("round" + std::to_string(round));
        std::filesystem::create_directory(folder);
        const std::string names = (folder / "NAMES").string();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ostringstream out, err;
            ::_exit(kvatool::run({"import", csv, names}, out, err));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "round " << round;

        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
        if (left.empty()) continue;  // killed before the file was whole
        ASSERT_EQ(left, std::vector<std::string>{"NAMES"}) << "round " << round;
        PathFile file(names, true);
        ASSERT_EQ(open_name_file(file.disk, file.names, OPEN_EXISTING), OpenOutcome::loaded) << "round " << round;
        std::vector<std::string> listed = test::names_listed(file.names);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), all) << "round " << round;
        EXPECT_EQ(listed.size(), all.size()) << "round " << round;
    }
}

}  // namespace
}  // namespace kva::namefile
