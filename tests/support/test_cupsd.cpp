/*
 * Runs a private cupsd for a test, points libcups at it through CUPS_SERVER and reads back what
 * its backend script kept. The constructor calls start(), which writes the configuration, spawns
 * the scheduler and waits for its socket; an exception there becomes skip_reason_ and leads to the
 * same stop() the destructor uses. The script leaves each job's title, options and data as files
 * in out_, where jobs() finds them. A pid_ above zero means a child still to be ended and reaped,
 * and a non-empty folder_ means files still to be removed, so stop() can run after a partial start
 * and more than once.
 */
#include "support/test_cupsd.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace kva::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* CUPSD = "/usr/sbin/cupsd";

// Keeps each job: the title and options first, then the data under its
// final name, so a job whose data is there is complete.
constexpr const char* BACKEND = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
dir=${DEVICE_URI#kvakeep:}
printf '%s\n' "$3" > "$dir/job-$1.title"
printf '%s\n' "$5" > "$dir/job-$1.options"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$dir/job-$1.part" || exit 1
mv "$dir/job-$1.part" "$dir/job-$1.data"
)";

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a real connection and drops it, since a socket file may exist before anyone listens on it.
bool accepts_connections(const std::string& socket_path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left out of the copy, so the path always ends with a
    // zero byte.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TestCupsd::TestCupsd() {
    // Copied before start() replaces the variable, because setenv may invalidate the pointer
    // getenv gave; stop() puts this value back.
    if (const char* server = std::getenv("CUPS_SERVER")) old_server_ = server;
    try {
        start();
    } catch (const std::exception& e) {
        // The exception ends here, so the object counts as built and its destructor runs too:
        // after a failed start stop() is called twice.
        skip_reason_ = e.what();
        stop();
    }
}

TestCupsd::~TestCupsd() { stop(); }

void TestCupsd::start() {
    if (::access(CUPSD, X_OK) != 0) throw std::runtime_error(std::string(CUPSD) + " is not installed");
    char pattern[] = "/tmp/kvacupsd-XXXXXX";  // short: a socket path has a small limit
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    // Noted as soon as the folder exists, so that stop() removes it when a later step throws.
    folder_ = pattern;
    const fs::path root = folder_ / "root", bin = folder_ / "bin";
    out_ = folder_ / "out";
    for (const char* f : {"root", "bin/backend", "spool", "cache", "state", "log", "out", "tmp"})
        fs::create_directories(folder_ / f);
    // cupsd runs backends through its own helper.
    fs::create_directory_symlink("/usr/lib/cups/daemon", bin / "daemon");
    write_file(bin / "backend" / "kvakeep", BACKEND);
    ::chmod((bin / "backend" / "kvakeep").c_str(), 0700);  // run as the scheduler's own user
    socket_ = (folder_ / "cups.sock").string();
    const std::string d = folder_.string();
    write_file(root / "cupsd.conf", "Listen " + socket_ +
                                        "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                        "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                        "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    // Spool, cache, state, temporary files and logs all go below the test's folder, away from a
    // scheduler the machine itself may run.
    write_file(root / "cups-files.conf", "ServerRoot " + d + "/root\nServerBin " + d + "/bin\nRequestRoot " + d +
                                             "/spool\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nTempDir " +
                                             d + "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                                             "/log/access_log\nPageLog " + d + "/log/page_log\nPrintcap " + d +
                                             "/printcap\nFileDevice Yes\n");
    // The scheme before the colon names the backend program in bin/backend; the script strips it
    // off and takes the rest as the folder to keep jobs in. Both queues share that folder.
    const std::string device = "DeviceURI kvakeep:" + out_.string() + "\nState Idle\n";
    write_file(root / "printers.conf", "<DefaultPrinter kvapdf>\n" + device + "Accepting Yes\n</DefaultPrinter>\n" +
                                           "<Printer closed>\n" + device + "Accepting No\n</Printer>\n");

    const std::string conf = (root / "cupsd.conf").string(), files = (root / "cups-files.conf").string();
    const std::string log = (folder_ / "log" / "cupsd.out").string();
    // With -f cupsd stays in the foreground, so pid_ is the scheduler itself and can be signalled
    // and waited for. argv points into these strings, so the vector must not change until the
    // spawn is done.
    std::vector<std::string> words = {CUPSD, "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = ::posix_spawn(&pid_, CUPSD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. The process id is not to be
    // relied on then, so it goes back to -1.
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cupsd could not be started: ") + std::strerror(error));
    }
    // 200 tries with 50 ms between them make the 10 seconds of the message below.
    for (int i = 0; i < 200 && !accepts_connections(socket_); ++i) {
        int status = 0;
        // A scheduler that ended early is reaped here; without resetting pid_, stop() would signal
        // a number that may belong to another process by then. Its output and error log become the
        // reason to skip.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("cupsd did not start: " + read_file(log) +
                                     read_file(folder_ / "log" / "error_log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!accepts_connections(socket_)) throw std::runtime_error("cupsd did not listen within 10 seconds");
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(nullptr);  // libcups reads CUPS_SERVER afresh
}

void TestCupsd::freeze() {
    // The test for a running child matters: kill() with -1 would signal every process it may
    // reach.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void TestCupsd::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void TestCupsd::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);  // a frozen one could not end
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Allows 100 waits of 50 ms, 5 seconds, for an orderly end. The loop also stops when the
        // child has been reaped.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the loop reaped the child, this call returns -1 and not 0, so SIGKILL goes only to a
        // scheduler that is still running.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (old_server_) {
        ::setenv("CUPS_SERVER", old_server_->c_str(), 1);
    } else {
        ::unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
    if (!folder_.empty()) {
        std::error_code ignored;
        // Comes after the scheduler's end, so that it cannot write new files meanwhile. The link
        // to the system's daemon folder is removed itself, not followed, and the error code keeps
        // the destructor from throwing.
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }
}

int TestCupsd::jobs_given() const {
    cups_job_t* jobs = nullptr;
    // No queue name and 0 for "my jobs" mean every queue and every user. A failed query gives -1,
    // which the caller gets as it is.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

int TestCupsd::jobs_to_print(std::chrono::milliseconds time_out) const {
    const auto until = std::chrono::steady_clock::now() + time_out;
    for (;;) {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(count, jobs);
        // A failed query (-1) ends the wait like an empty list and is returned as 0; at the
        // time-out the number still active is returned.
        if (count <= 0 || std::chrono::steady_clock::now() >= until) return std::max(count, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<KeptJob> TestCupsd::jobs(std::size_t count, std::chrono::milliseconds time_out) const {
    const auto until = std::chrono::steady_clock::now() + time_out;
    for (;;) {
        // Built anew on each round, so a job seen in two rounds is not listed twice.
        std::vector<KeptJob> kept;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(out_, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("job-") || !name.ends_with(".data")) continue;
            KeptJob job;
            // stoi stops at the first character that is no digit: "12.data" gives 12.
            job.id = std::stoi(name.substr(4));
            const fs::path base = out_ / ("job-" + std::to_string(job.id));
            job.title = read_file(base.string() + ".title");
            job.options = read_file(base.string() + ".options");
            // Takes off the line end that the script's printf added.
            if (!job.title.empty()) job.title.pop_back();
            if (!job.options.empty()) job.options.pop_back();
            job.data_path = entry.path().string();
            job.data = read_file(entry.path());
            kept.push_back(std::move(job));
        }
        // A folder is read in no fixed order; comparing the ids as numbers puts job 10 after job
        // 9.
        std::sort(kept.begin(), kept.end(), [](const KeptJob& a, const KeptJob& b) { return a.id < b.id; });
        // With a count of 0 the first look is returned at once. At the time-out the list may be
        // shorter than asked, so a test has to check its size.
        if (kept.size() >= count || std::chrono::steady_clock::now() >= until) return kept;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kva::test
