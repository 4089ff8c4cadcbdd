#include "platform/printers/printer_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/disk/output_check.h"
#include "platform/shared/device_error.h"

extern char** environ;

namespace kva::platform {

namespace {

[[noreturn]] void fail(int number, const std::string& what) { throw DeviceError(number, what); }

// The error is passed in, not read from errno here, because posix_spawnp returns its error number
// and start_job cleans up before it reports.
[[noreturn]] void fail_errno(int error, const std::string& what) {
    fail(ERR_DEVICE_FAULT, what + ": " + std::strerror(error));
}

// A printer that went away (a closed pipe, a fifo without reader) must be a
// failed write, not the end of the program.
void ignore_broken_pipes() {
    // This holds for the whole process: a write to a broken pipe then fails with EPIPE, which
    // write_all turns into a DeviceError. An ignored signal stays ignored across exec, so
    // start_job has to set it back for the spooler.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Writes every byte to a non-blocking descriptor; a wait of time_out_ms
// without progress is a time-out. sent counts the bytes written so far.
void write_all(int fd, std::string_view bytes, int time_out_ms, const std::string& what, std::size_t& sent) {
    sent = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            // Counted after each partial write, so that a caller that catches the error still
            // knows how far the printout got.
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail_errno(errno, what);
        // The printer takes nothing just now. The time-out starts afresh with each wait, so a slow
        // printer that takes a few bytes every 9 seconds never reaches a limit of 10000 ms. An
        // error or hang-up also ends the wait, and the next write then reports the cause.
        pollfd ready{fd, POLLOUT, 0};
        int r = ::poll(&ready, 1, time_out_ms);
        if (r < 0 && errno != EINTR) fail_errno(errno, what);
        if (r == 0) fail(ERR_DEVICE_TIMEOUT, what + ": printer time-out");
    }
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where posix_spawnp will find the program, as it searches.
bool program_found(const std::string& program) {
    if (program.find('/') != std::string::npos) return is_executable_file(program);
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    for (;;) {
        std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry in PATH, as in "/bin::/usr/bin", means the current folder.
        std::string candidate = folder.empty() ? program : std::string(folder) + "/" + program;
        if (is_executable_file(candidate)) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

// Waits for the process; a process still running after time_out_ms is
// killed. Returns its wait status, or nullopt on a time-out.
std::optional<int> wait_for_exit(pid_t pid, int time_out_ms) {
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when the process ends, so poll can wait for it with a time-out,
    // which waitpid does not offer.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        UniqueFd owner(pidfd);
        pollfd ready{pidfd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&ready, 1, time_out_ms);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            // The killed process must still be reaped, or it would stay behind as a zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return std::nullopt;
        }
    }
#else
    (void)time_out_ms;
#endif
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;  // Reaped elsewhere: nothing to tell.
    }
    return status;
}

}  // namespace

std::vector<std::string> split_spooler_command(std::string_view command) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && is_blank(command[i])) ++i;
        if (i == command.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < command.size() && (quoted || !is_blank(command[i])); ++i) {
            // A quote only switches the grouping and is not kept, so a"b c"d is the one word ab cd
            // and "" is an empty word. A quote left open runs to the end of the command.
            if (command[i] == '"') {
                quoted = !quoted;
            } else {
                word += command[i];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

FilePrinterPort::FilePrinterPort(std::string path, int time_out_ms)
    : path_(std::move(path)), time_out_ms_(time_out_ms) {
    ignore_broken_pipes();
}

namespace {

// Appending puts each write at the current end of the file, O_NOCTTY keeps a terminal device from
// becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of started programs.
// Without O_NONBLOCK a write could block and write_all's time-out would never come into play.
constexpr int PRINTER_OPEN_FLAGS = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The folder a path's file is in ("." for a bare name).
std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/out.txt" the part before the slash is empty, so the root is named outright.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void FilePrinterPort::open() {
    if (is_open()) return;
    int fd = ::open(path_.c_str(), PRINTER_OPEN_FLAGS);
    if (fd >= 0) {
        fd_.reset(fd);
        try {
            check_printer_file();
        } catch (const DeviceError&) {
            fd_.reset();
            throw;
        }
        return;
    }
    int error = errno;
    if (error != ENOENT || path_.empty() || path_.back() == '/') fail_errno(error, path_);
    // Not there yet: the folder must exist and take new files.
    const std::string folder = folder_of(path_);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) fail_errno(errno, path_);
    if (!S_ISDIR(st.st_mode)) fail_errno(ENOTDIR, path_);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) fail_errno(errno, path_);
    create_on_write_ = true;
}

void FilePrinterPort::write(std::string_view bytes) {
    std::size_t sent = 0;
    write_counted(bytes, sent);
}

void FilePrinterPort::write_counted(std::string_view bytes, std::size_t& sent) {
    sent = 0;
    if (!is_open()) fail(ERR_DEVICE_FAULT, path_ + ": printer not open");
    // The file is made by the first printout, not at start-up.
    if (!fd_.valid()) {
        int fd = ::open(path_.c_str(), PRINTER_OPEN_FLAGS | O_CREAT, 0666);
        if (fd < 0) fail_errno(errno, path_);
        fd_.reset(fd);
        create_on_write_ = false;
        checked_ = false;
    }
    // Each printout looks again: the file may have become a name file
    // (or been taken by one) since the last.
    if (!checked_) check_printer_file();
    checked_ = true;
    try {
        write_all(fd_.get(), bytes, time_out_ms_, path_, sent);
    } catch (const DeviceError&) {
        checked_ = false;
        throw;
    }
}

// A name file, or a file a program holds by a lock (the name file in
// memory among them), takes no printout: appended to, its records would
// get bytes that are no names, past the lock of the program that holds it.
void FilePrinterPort::check_printer_file() {
    const OutputBar bar = check_output(fd_.get()).bar;
    if (bar != OutputBar::none)
        fail(ERR_DEVICE_FAULT, path_ + ": " + output_bar_words(bar) + ": nothing is printed into it");
}

SpoolerPrinterPort::SpoolerPrinterPort(std::vector<std::string> command, int time_out_ms)
    : command_(std::move(command)), time_out_ms_(time_out_ms) {
    ignore_broken_pipes();
}

SpoolerPrinterPort::~SpoolerPrinterPort() {
    try {
        // This may have to wait for a spooler still at work, and its failure must not leave the
        // destructor, as that would end the program.
        close();
    } catch (const DeviceError&) {
        // Nobody is left to tell.
    }
}

void SpoolerPrinterPort::open() {
    if (command_.empty()) fail(ERR_DEVICE_FAULT, "no spooler program given");
    if (!program_found(command_.front())) fail(ERR_DEVICE_FAULT, command_.front() + ": program not found");
    open_ = true;
}

void SpoolerPrinterPort::start_job() {
    int fds[2];
    // Close-on-exec matters for the write end: a spooler holding its own copy would never see the
    // end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail_errno(errno, command_.front());
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end is copied to 0 first, as it may itself be number 1 or 2, which the next two
    // actions overwrite. The copy does not inherit close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    // The spooler gets SIGPIPE back as usual and no blocked signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The attributes keep a copy of the still empty set, so the same variable can take SIGPIPE
    // next for the other setting.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& word : command_) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The program's environment: this one's, with the job's title.
    const std::string title_entry = std::string(JOB_TITLE_VARIABLE) + "=" + title_;
    // An inherited title is left out, so that a job without a title does not carry a stale one.
    // The entries are bare pointers, so title_entry must live until the spawn is done.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with(std::string(JOB_TITLE_VARIABLE) + "=")) envp.push_back(*e);
    }
    if (!title_.empty()) envp.push_back(const_cast<char*>(title_entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) fail_errno(error, command_.front());

    pid_ = pid;
    pipe_ = std::move(write_end);
    // Set on the write end alone and only now: asking pipe2 for it would make the spooler's
    // standard input non-blocking too.
    if (::fcntl(pipe_.get(), F_SETFL, O_NONBLOCK) != 0) {
        // Saved first, as the calls in abandon_job can change errno.
        error = errno;
        abandon_job();
        fail_errno(error, command_.front());
    }
}

void SpoolerPrinterPort::abandon_job() {
    pipe_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    pid_ = -1;
}

void SpoolerPrinterPort::hand_over_failed_job() {
    // Closing comes before the wait, since a program that reads to the end of its input would not
    // finish otherwise.
    pipe_.reset();
    if (pid_ > 0) wait_for_exit(pid_, time_out_ms_);
    pid_ = -1;
}

void SpoolerPrinterPort::write(std::string_view bytes) {
    std::size_t sent = 0;
    write_counted(bytes, sent);
}

void SpoolerPrinterPort::write_counted(std::string_view bytes, std::size_t& sent) {
    sent = 0;
    if (!open_) fail(ERR_DEVICE_FAULT, "spooler not open");
    if (bytes.empty()) return;
    // A pid_ of -1 means that no job is running. Both ways of ending a failed job set it back, so
    // the next write starts a new one while the port stays open.
    if (pid_ < 0) start_job();
    try {
        write_all(pipe_.get(), bytes, time_out_ms_, command_.front(), sent);
    } catch (const DeviceError&) {
        if (drop_cut_off_) {
            abandon_job();
        } else {
            hand_over_failed_job();
        }
        throw;
    }
}

void SpoolerPrinterPort::end_job() {
    if (pid_ < 0) return;  // Nothing was printed.
    pipe_.reset();
    // Cleared before the checks below can throw, so that a later close or the destructor does not
    // wait for the same process again.
    pid_t pid = std::exchange(pid_, -1);
    std::optional<int> status = wait_for_exit(pid, time_out_ms_);
    if (!status) fail(ERR_DEVICE_TIMEOUT, command_.front() + ": did not finish");
    if (WIFSIGNALED(*status)) {
        fail(ERR_DEVICE_FAULT, command_.front() + ": killed by signal " + std::to_string(WTERMSIG(*status)));
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
        fail(ERR_DEVICE_FAULT, command_.front() + ": failed with status " +
                                   std::to_string(WEXITSTATUS(*status)));
    }
}

void SpoolerPrinterPort::close() {
    // Cleared first, so the port counts as closed even when end_job throws.
    open_ = false;
    end_job();
}

}  // namespace kva::platform
