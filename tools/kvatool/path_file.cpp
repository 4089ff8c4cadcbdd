#include "kvatool/path_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_error.h"
#include "platform/posix_disk.h"
#include "platform/unique_fd.h"

namespace kva::kvatool {

namespace {

using platform::RECORD_BYTES;

[[noreturn]] void fail(int error, const std::string& path) {
    throw platform::DeviceError(platform::error_number_for_errno(error), path + ": " + std::strerror(error));
}

off_t offset_of(int record) { return static_cast<off_t>(record - 1) * RECORD_BYTES; }

class PathRecordFile : public platform::RecordFile {
public:
    PathRecordFile(platform::UniqueFd fd, std::string path, bool read_only)
        : fd_(std::move(fd)), path_(std::move(path)), read_only_(read_only) {}

    void read(int record, platform::RecordBytes& out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                                offset_of(record) + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, path_);
            }
            if (n == 0) break;  // the end of the file: the rest reads as zeros
            done += static_cast<std::size_t>(n);
        }
        std::memset(out.data() + done, 0, out.size() - done);
    }

    void write(int record, const platform::RecordBytes& bytes) override {
        if (read_only_) throw platform::DeviceError(platform::ERR_WRITE_PROTECTED, path_ + ": opened read-only");
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                 offset_of(record) + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, path_);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void sync() override {
        if (::fsync(fd_.get()) != 0) fail(errno, path_);
    }

    std::int64_t size() override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) fail(errno, path_);
        return static_cast<std::int64_t>(st.st_size);
    }

private:
    platform::UniqueFd fd_;
    std::string path_;
    bool read_only_;
};

}  // namespace

std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only) {
    int flags = (read_only ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC;
    platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd.valid()) fail(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, path);
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return std::make_unique<PathRecordFile>(std::move(fd), path, read_only);
}

}  // namespace kva::kvatool
