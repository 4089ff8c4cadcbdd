#include "kvatool/path_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_error.h"
#include "platform/posix_disk.h"
#include "platform/posix_record_file.h"
#include "platform/unique_fd.h"

namespace kva::kvatool {

namespace {

[[noreturn]] void fail(int error, const std::string& path) {
    throw platform::DeviceError(platform::error_number_for_errno(error), path + ": " + std::strerror(error));
}

}  // namespace

std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only) {
    int flags = (read_only ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC;
    platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd.valid()) fail(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, path);
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return std::make_unique<platform::PosixRecordFile>(std::move(fd), path, read_only);
}

}  // namespace kva::kvatool
