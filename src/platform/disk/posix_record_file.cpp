#include "platform/disk/posix_record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/posix_disk.h"
#include "platform/shared/unique_file.h"

namespace kva::platform {

namespace {

// Record numbers start at 1; anything less is the DOS "bad record number".
constexpr int ERR_BAD_RECORD_NUMBER = 63;

// Another file holds the name now (a program renamed a new file over this
// one): that file is left alone, and what happened is told.
[[noreturn]] void name_taken(const RecordFileState& st, const std::string& name) {
    if (st.problems != nullptr && !st.dos_name.empty()) {
        const std::string cause = st.dos_name + " was replaced by another program";
        st.problems->note(cause, cause);
    }
    throw DeviceError(ERR_NOT_READY, name + ": another file has taken its name");
}

}  // namespace

PosixRecordFile::PosixRecordFile(UniqueFd fd, std::string name, bool read_only)
    : PosixRecordFile(std::make_shared<RecordFileState>(RecordFileState{std::move(fd), UniqueFd(), "", "", nullptr}),
                      std::move(name), read_only) {}

PosixRecordFile::PosixRecordFile(std::shared_ptr<RecordFileState> state, std::string name, bool read_only)
    : state_(std::move(state)), name_(std::move(name)), read_only_(read_only) {
    if (!lock_file(fd(), read_only_ ? LOCK_SH : LOCK_EX)) {
        throw DeviceError(ERR_IN_USE, name_ + ": in use by another program");
    }
}

std::optional<FileId> PosixRecordFile::id() const {
    struct stat st {};
    if (::fstat(fd(), &st) != 0) return std::nullopt;
    return file_id(st);
}

// A file that another program deleted, or whose name it gave to another
// file, while this one held it (a program that does not lock, or one that
// slipped in before the lock): the names written since would go with it
// when it is closed.
void PosixRecordFile::keep_under_name() {
    const RecordFileState& st = *state_;
    if (!st.folder.valid()) return;
    struct stat held {};
    if (::fstat(fd(), &held) != 0) throw_for_errno(errno, name_);
    struct stat named {};
    if (::fstatat(st.folder.get(), st.entry.c_str(), &named, 0) == 0) {
        if (file_id(named) == file_id(held)) return;
        name_taken(st, name_);
    }
    if (errno != ENOENT) throw_for_errno(errno, name_);
    put_back(held.st_mode & 07777);
}

// Copies the file whole into a new one beside its name, synced, and puts
// the copy under the name without replacing anything; the copy, locked
// before anyone can reach it, is the file from then on.
void PosixRecordFile::put_back(mode_t mode) {
    RecordFileState& st = *state_;
    const int dir = st.folder.get();
    std::string temporary;
    UniqueFd copy = create_temporary(dir, 0600, temporary, name_);
    try {
        lock_file(copy.get(), LOCK_EX);  // no one else knows the file yet
        std::vector<char> buffer(65536);
        for (off_t at = 0;;) {
            ssize_t n = ::pread(fd(), buffer.data(), buffer.size(), at);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_for_errno(errno, name_);
            }
            if (n == 0) break;
            write_all(copy.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), name_);
            at += n;
        }
        if (::fchmod(copy.get(), mode) != 0) throw_for_errno(errno, name_);
        if (::fsync(copy.get()) != 0) throw_for_errno(errno, name_);
        if (int error = rename_without_replacing(dir, temporary, st.entry); error != 0) {
            if (error == EEXIST) name_taken(st, name_);
            throw_for_errno(error, name_);
        }
    } catch (...) {
        ::unlinkat(dir, temporary.c_str(), 0);
        throw;
    }
    st.fd = std::move(copy);  // before anything else can fail: the copy is under the name now
    sync_folder(dir, name_);
}

off_t PosixRecordFile::offset_of(int record) const {
    if (record < 1) throw DeviceError(ERR_BAD_RECORD_NUMBER, name_ + ": bad record number");
    return static_cast<off_t>(record - 1) * RECORD_BYTES;
}

void PosixRecordFile::read(int record, RecordBytes& out) { read_many(record, 1, out.data()); }

// One pread for the whole run of records; whatever lies beyond the end of
// the file reads as zero bytes.
void PosixRecordFile::read_many(int record, int count, std::uint8_t* out) {
    const off_t offset = offset_of(record);
    const std::size_t length = static_cast<std::size_t>(count) * RECORD_BYTES;
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd(), out + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_for_errno(errno, name_);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::memset(out + got, 0, length - got);
}

void PosixRecordFile::write(int record, const RecordBytes& bytes) { write_many(record, 1, bytes.data()); }

// Handed to the operating system at once: no buffering across calls.
void PosixRecordFile::write_many(int record, int count, const std::uint8_t* bytes) {
    if (read_only_) throw DeviceError(ERR_WRITE_PROTECTED, name_ + ": opened read-only");
    keep_under_name();
    const off_t offset = offset_of(record);
    const std::size_t length = static_cast<std::size_t>(count) * RECORD_BYTES;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd(), bytes + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_for_errno(errno, name_);
        }
        if (n == 0) throw DeviceError(ERR_DISK_FULL, name_ + ": disk full");
        done += static_cast<std::size_t>(n);
    }
}

// Checked after the sync, so that a sync that succeeds leaves everything
// written under the file's name. fdatasync: the records and what reading
// them needs (the size, where the file grew) reach the disk; the times of
// the file are left to the system, which saves a journal commit on a file
// whose records were only overwritten.
void PosixRecordFile::sync() {
    if (::fdatasync(fd()) != 0) throw_for_errno(errno, name_);
    if (!read_only_) keep_under_name();
}

std::int64_t PosixRecordFile::size() {
    struct stat st {};
    if (::fstat(fd(), &st) != 0) throw_for_errno(errno, name_);
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kva::platform
