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
#include <thread>

#include <gtest/gtest.h>

#include "namefile/sorting.h"
#include "editing/name_file.h"
#include "kvatool/path_file.h"
#include "namefile/index_io.h"
#include "session.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

// An editing session whose name file is the real file at path.
struct PathRig {
    PathRig(const std::string& path, bool read_only) : disk(read_only, false) { session.names.file_name = path; }
    test::FakeConsole console;
    test::FakeKeyboard keyboard;
    test::FakeSound sound;
    test::FakeClock clock;
    kvatool::PathDisk disk;
    test::FakePrinter printer;
    test::FakeMemory memory;
    platform::Platform platform{console, keyboard, sound, clock, disk, printer, memory};
    Session session{platform};
};

// What the child tells the parent, one message each.
struct Report {
    char kind;  // 'R' ready, 'A' name saved, 'D' deletion about to start
    int id;
};

std::string name_of(int id) { return "Person " + std::to_string(id); }

void send(int fd, char kind, int id) {
    Report r{kind, id};
    if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(3);
}

// The child: an editing session that never ends by itself.
[[noreturn]] void edit_until_killed(const std::string& path, int fd, unsigned seed) {
    PathRig rig(path, false);
    Session& s = rig.session;
    kva::editing::open_name_file(s, OPEN_NEW);
    if (s.names.file_state != FILE_STORED) ::_exit(2);
    send(fd, 'R', 0);
    std::mt19937 random(seed);
    std::vector<int> live;
    for (int id = 1; id <= 3000; ++id) {
        if (new_name_position(s.names) <= MAX_NAMES) {
            s.areas.message_showing = 0;
            s.error_code = 0;
            test::add_name(s, name_of(id), "P" + std::to_string(10000 + (id * 7919) % 9000).substr(1), "000000");
            if (s.areas.message_showing != 0) ::_exit(4);
            send(fd, 'A', id);
            live.push_back(id);
        }
        if (random() % 5 == 0 && !live.empty()) {  // delete a name, as the editor does
            std::size_t k = random() % live.size();
            int victim = live[k];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            send(fd, 'D', victim);
            for (int p = 1; p <= s.names.entry_count; ++p) {
                s.editor.current_pos = p;
                if (s.names.at(p).alpha_key == DELETED_MARK) continue;
                kva::editing::read_current_record(s);
                if (s.editor.current_record[F_NAME].starts_with(name_of(victim) + " ")) {
                    test::delete_at(s, p);
                    break;
                }
            }
        }
        if (random() % 4 == 0) editing::sort_alpha(s);  // paging after adding
        if (random() % 9 == 0) {                        // the S command
            editing::sort_alpha(s);
            s.areas.message_showing = 0;
            s.error_code = 0;
            kva::editing::store_index(s);
            if (s.areas.message_showing != 8) ::_exit(5);
        }
    }
    for (;;) ::pause();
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

        PathRig rig(path, true);
        Session& s = rig.session;
        kva::editing::open_name_file(s, OPEN_EXISTING);
        if (expected.empty() && s.names.file_state == NO_FILE) continue;  // killed before the first name
        ASSERT_NE(s.names.file_state, NO_FILE) << "round " << round;
        std::vector<std::string> listed = test::names_listed(s);
        std::set<std::string> found(listed.begin(), listed.end());
        EXPECT_EQ(found.size(), listed.size()) << "a name listed twice, round " << round;
        for (const std::string& name : expected) EXPECT_TRUE(found.count(name)) << "lost " << name << ", round " << round;
        EXPECT_TRUE(test::slots_distinct(s)) << "round " << round;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kva::namefile
