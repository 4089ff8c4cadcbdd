#include "platform/disk/output_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace kva::platform {

namespace {

constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Takes an exclusive flock without waiting: false when another open file
// description holds a lock (shared or exclusive). A file system without
// flock counts as free.
bool lock_now(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

// True when a record lock of another program covers any byte of the file.
bool record_locked(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool tagged(int fd) {
    std::array<char, NAME_FILE_TAG_OFFSET + NAME_FILE_TAG.size()> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return has_name_file_tag(std::string_view(head.data(), got));
}

// The check on a descriptor of its own open on the file.
OutputCheck check_own(UniqueFd fd, bool readable) {
    OutputCheck out;
    if (!lock_now(fd.get()) || record_locked(fd.get())) {
        out.bar = OutputBar::held;
        return out;
    }
    if (readable && tagged(fd.get())) out.bar = OutputBar::name_file;
    out.lock = std::move(fd);
    return out;
}

// A file that may be written but not read is opened for writing (without
// truncating: nothing changes) so that its locks can still be tested; it
// holds no name file the program could read.
OutputCheck check_regular(int dir, const std::string& entry) {
    UniqueFd fd(::openat(dir, entry.c_str(), READ_FLAGS));
    if (fd.valid()) return check_own(std::move(fd), true);
    if (errno != EACCES) return {};
    fd.reset(::openat(dir, entry.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return {};
    return check_own(std::move(fd), false);
}

}  // namespace

bool has_name_file_tag(std::string_view first_bytes) {
    return first_bytes.size() >= NAME_FILE_TAG_OFFSET + NAME_FILE_TAG.size() &&
           first_bytes.substr(NAME_FILE_TAG_OFFSET, NAME_FILE_TAG.size()) == NAME_FILE_TAG;
}

OutputCheck check_output(const std::string& path) { return check_output_at(AT_FDCWD, path); }

OutputCheck check_output_at(int dir, const std::string& entry) {
    struct stat st {};
    // Only a regular file is opened: opening a device may do something.
    if (::fstatat(dir, entry.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return {};
    return check_regular(dir, entry);
}

OutputCheck check_output(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The same file again, on a description of its own: a lock taken on
    // fd itself would stay with the output.
    UniqueFd again(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), READ_FLAGS));
    if (again.valid()) return check_own(std::move(again), true);
    // Without /proc, or without leave to read the file, fd itself is
    // looked at; the lock it takes is let go at once.
    OutputCheck out;
    if (!lock_now(fd)) {
        out.bar = OutputBar::held;
        return out;
    }
    ::flock(fd, LOCK_UN);
    if (record_locked(fd)) {
        out.bar = OutputBar::held;
    } else if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY && tagged(fd)) {
        out.bar = OutputBar::name_file;
    }
    return out;
}

std::string output_bar_words(OutputBar bar) {
    switch (bar) {
    case OutputBar::none:
        break;
    case OutputBar::name_file:
        return "is a name file";
    case OutputBar::held:
        return "is held by a program that has it open (a name file in use)";
    }
    return "";
}

}  // namespace kva::platform
