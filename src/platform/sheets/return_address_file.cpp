/*
 * Reads the start of a return address file and passes the bytes to return_address_lines. On
 * failure the reason goes into problem, which is otherwise left untouched.
 */
#include "platform/sheets/return_address_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paper/envelope.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {

std::optional<std::vector<std::string>> read_return_address(const std::string& path, std::string& problem) {
    auto failed = [&](const std::string& why) -> std::optional<std::vector<std::string>> {
        problem = why;
        return std::nullopt;
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The type is then tested on
    // the open descriptor, not on the path.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return failed(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    std::string bytes(MAX_RETURN_ADDRESS_BYTES, '\0');
    std::size_t got = 0;
    // One read may return less than was asked for.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return return_address_lines(bytes);
}

}  // namespace kva::platform
