#include "platform/disk/posix_record_file.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/shared/device_error.h"
#include "platform/disk/posix_disk.h"

namespace kva::platform {

namespace {

// Record numbers start at 1; anything less is the DOS "bad record number".
constexpr int ERR_BAD_RECORD_NUMBER = 63;

}  // namespace

PosixRecordFile::PosixRecordFile(UniqueFd fd, std::string name, bool read_only)
    : fd_(std::move(fd)), name_(std::move(name)), read_only_(read_only) {
    while (::flock(fd_.get(), (read_only_ ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw DeviceError(ERR_IN_USE, name_ + ": in use by another program");
        break;  // a file system without locks: the file is used all the same
    }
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
        ssize_t n = ::pread(fd_.get(), out + got, length - got, offset + static_cast<off_t>(got));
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
    const off_t offset = offset_of(record);
    const std::size_t length = static_cast<std::size_t>(count) * RECORD_BYTES;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd_.get(), bytes + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_for_errno(errno, name_);
        }
        if (n == 0) throw DeviceError(ERR_DISK_FULL, name_ + ": disk full");
        done += static_cast<std::size_t>(n);
    }
}

void PosixRecordFile::sync() {
    if (::fsync(fd_.get()) != 0) throw_for_errno(errno, name_);
}

std::int64_t PosixRecordFile::size() {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) throw_for_errno(errno, name_);
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kva::platform
