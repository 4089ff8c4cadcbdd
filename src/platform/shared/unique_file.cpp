#include "platform/shared/unique_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace kva::platform {

UniqueFd create_unique_file(int dir, const std::string& prefix, const std::string& suffix, mode_t mode,
                            std::string& name) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    // O_EXCL: a name that is taken (by a file, a link, anything) is passed by.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += LETTERS[pick(generator)];
        name += suffix;
        UniqueFd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

int rename_without_replacing(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // No RENAME_NOREPLACE here: a hard link cannot overwrite either.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        if (::unlinkat(dir, from.c_str(), 0) != 0) {
            error = errno;
            ::unlinkat(dir, to.c_str(), 0);
            return error;
        }
        return 0;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP) return error;
    // Nor hard links: the name is tested to be free just before.
    struct stat st {};
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}


}  // namespace kva::platform
