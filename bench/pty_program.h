#pragma once
// korvella in a real pseudo-terminal of 80 x 25 (TERM=xterm-256color),
// its drive A: and printer file in a folder, for the benchmarks that
// measure the program as a user runs it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kva::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto QUIET = 150ms;  // no output for this long: the screen is settled

class PtyProgram {
public:
    // korvella, or another program (argv, its path first) for a peer run
    // in the same terminal.
    explicit PtyProgram(const std::filesystem::path& folder, const std::vector<std::string>& argv = {}) {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) {
            std::perror("forkpty");
            std::exit(2);
        }
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("KORVELLA_DRIVE_A", folder.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
            setenv("KORVELLA_PRINTER", (folder / "PRINTER.TXT").c_str(), 1);
            if (argv.empty()) execl(KVA_BINARY, KVA_BINARY, static_cast<char*>(nullptr));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }

    ~PtyProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    int pid() const { return pid_; }

    // Reads what arrives within timeout; returns the bytes read.
    std::size_t read_for(std::chrono::milliseconds timeout) {
        std::size_t got = 0;
        const auto end = Clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return got;
            got += read_some(static_cast<int>(left));
        }
    }

    // Reads until the output has been quiet for QUIET; returns the bytes.
    std::size_t read_until_quiet(std::chrono::milliseconds limit = 10s) {
        std::size_t got = 0;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            std::size_t n = read_some(static_cast<int>(QUIET.count()));
            if (n == 0) break;
            got += n;
        }
        return got;
    }

    // Reads until the output has been quiet for QUIET; returns how long
    // after the call the last byte came.
    std::chrono::duration<double, std::milli> time_until_quiet(std::chrono::milliseconds limit = 10s) {
        const auto start = Clock::now();
        auto last = start;
        while (Clock::now() - start < limit) {
            if (read_some(static_cast<int>(QUIET.count())) == 0) break;
            last = Clock::now();
        }
        return last - start;
    }

    // Reads until the first byte arrives; returns how long that took.
    std::chrono::duration<double, std::milli> time_to_output(std::chrono::milliseconds limit = 5s) {
        const auto start = Clock::now();
        while (Clock::now() - start < limit)
            if (read_some(10) > 0) break;
        return Clock::now() - start;
    }

    // Reads until the output holds text (or limit passes).
    bool read_until_text(std::string_view text, std::chrono::milliseconds limit = 15s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (output_.find(text) != std::string::npos) return true;
            read_some(50);
        }
        return output_.find(text) != std::string::npos;
    }

    void send(std::string_view bytes) {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::perror("write");
    }

    bool wait_exit(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            read_some(20);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
        }
        return false;
    }

    void forget_output() { output_.clear(); }

private:
    std::size_t read_some(int timeout_ms) {
        struct pollfd pfd {master_, POLLIN, 0};
        if (poll(&pfd, 1, timeout_ms) <= 0) return 0;
        char buffer[8192];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return 0;
        output_.append(buffer, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

// utime + stime of a process, in seconds.
inline double cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident memory of a process (VmHWM), in KB; -1 unknown.
inline long peak_memory_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// CPU time a process has run, in nanoseconds (0 when it cannot be read).
inline long long cpu_nanoseconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

}  // namespace kva::bench
