#include "platform/disk/posix_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/dos_name.h"
#include "platform/disk/posix_record_file.h"
#include "platform/shared/unique_fd.h"
#include "version.h"

namespace kva::platform {

namespace {

[[noreturn]] void fail(int number, const std::string& what) { throw DeviceError(number, what); }


char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when a folder entry spells the capitals name in any mix of cases.
bool same_name_ignoring_case(const char* entry, const std::string& capitals) {
    std::size_t i = 0;
    for (; entry[i] != '\0'; ++i) {
        if (i >= capitals.size() || upper(entry[i]) != capitals[i]) return false;
    }
    return i == capitals.size();
}

bool is_regular_file(int dir, const char* entry) {
    struct stat st {};
    return ::fstatat(dir, entry, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Calls fn for every entry of the folder except "." and "..".
template <class Fn>
void for_each_entry(int dir, const std::string& folder, Fn&& fn) {
    int copy = ::dup(dir);
    if (copy < 0) throw_for_errno(errno, folder);
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        int error = errno;
        ::close(copy);
        throw_for_errno(error, folder);
    }
    ::rewinddir(stream);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            int error = errno;
            ::closedir(stream);
            if (error != 0) throw_for_errno(error, folder);
            return;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        fn(entry->d_name);
    }
}

// An open drive folder.
struct Drive {
    UniqueFd dir;
    std::string folder;
};

// What a folder holds under one DOS name.
struct Lookup {
    // The regular file's actual name; of several spellings the first by byte
    // order, which is the one in capitals when there is one (capitals sort
    // before small letters).
    std::optional<std::string> file;
    // Some entry (of any kind) spells the name.
    bool taken = false;
};

Lookup look_up(const Drive& drive, const std::string& capitals) {
    Lookup out;
    for_each_entry(drive.dir.get(), drive.folder, [&](const char* entry) {
        if (!same_name_ignoring_case(entry, capitals)) return;
        out.taken = true;
        if (!is_regular_file(drive.dir.get(), entry)) return;
        if (!out.file || std::strcmp(entry, out.file->c_str()) < 0) out.file = entry;
    });
    return out;
}

const std::string& existing_file(const Lookup& found, const std::string& name) {
    if (!found.file) fail(ERR_FILE_NOT_FOUND, name + ": file not found");
    return *found.file;
}

// True when a folder entry holds a letter outside ASCII written in UTF-8,
// as other programs name files. Typed keys arrive in code page 437, so
// such a name cannot be typed as it reads.
bool holds_utf8_letters(const char* entry) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(entry); *p != 0; ++p) {
        int follow = 0;  // continuation bytes a lead byte asks for
        if (*p >= 0xC2 && *p <= 0xDF) follow = 1;
        else if (*p >= 0xE0 && *p <= 0xEF) follow = 2;
        else if (*p >= 0xF0 && *p <= 0xF4) follow = 3;
        if (follow == 0) continue;
        int i = 1;
        while (i <= follow && p[i] >= 0x80 && p[i] <= 0xBF) ++i;
        if (i > follow) return true;
    }
    return false;
}

// The temporary's name starts with a point, which no DOS name does.
std::string temporary_name() {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    std::string name = ".KVA-tmp-";
    for (int i = 0; i < 6; ++i) name += LETTERS[pick(generator)];
    return name;
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_for_errno(errno, what);
        }
        if (n == 0) fail(ERR_DISK_FULL, what + ": disk full");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}


}  // namespace

int error_number_for_errno(int error) {
    switch (error) {
        case ENOENT: return ERR_FILE_NOT_FOUND;
        case EEXIST: return ERR_FILE_EXISTS;
        case ENOSPC: case EDQUOT: case EFBIG: return ERR_DISK_FULL;
        case EROFS: case EACCES: case EPERM: return ERR_WRITE_PROTECTED;
        case ENXIO: case ENODEV: case ENOMEDIUM: case ENOTDIR: return ERR_NOT_READY;
        case EIO: return ERR_MEDIA;
        case ENAMETOOLONG: case EINVAL: return ERR_BAD_FILE_NAME;
        default: return ERR_DEVICE_IO;
    }
}

void throw_for_errno(int error, const std::string& what) {
    throw DeviceError(error_number_for_errno(error), what + ": " + std::strerror(error));
}

PosixDisk::PosixDisk(DriveFolders folders, DeviceProblems* problems, std::optional<std::string> program_folder)
    : folders_(std::move(folders)), problems_(problems), program_folder_(std::move(program_folder)) {}

PosixDisk PosixDisk::from_environment(DeviceProblems* problems) {
    DriveFolders folders;
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        std::string variable = "KORVELLA_DRIVE_";
        variable += static_cast<char>('A' + i);
        const char* value = std::getenv(variable.c_str());
        if (value != nullptr && *value != '\0') folders[static_cast<std::size_t>(i)] = value;
    }
    if (!folders[0]) folders[0] = ".";
    return PosixDisk(std::move(folders), problems, std::string(KVA_DATA_DIR));
}

std::optional<std::string> PosixDisk::folder_of(char drive) const {
    if (drive == 0) return std::string(".");
    drive = upper(drive);
    if (drive < 'A' || drive >= 'A' + DRIVE_COUNT) return std::nullopt;
    return folders_[static_cast<std::size_t>(drive - 'A')];
}

namespace {

std::string drive_variable(char drive) { return std::string("KORVELLA_DRIVE_") + drive; }

Drive open_drive(const std::optional<std::string>& folder, char drive, DeviceProblems* problems) {
    std::string label = drive == 0 ? std::string("current folder") : std::string(1, drive) + ":";
    if (!folder) {
        if (problems != nullptr) {
            problems->note("drive " + label + " is not set up: set " + drive_variable(drive) + " to its folder");
        }
        fail(ERR_NOT_READY, label + " not ready");
    }
    int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (problems != nullptr) {
            problems->note(drive == 0 ? "the current folder cannot be opened: " + std::string(std::strerror(error))
                                      : "drive " + label + " folder " + *folder + " (" + drive_variable(drive) +
                                            "): " + std::strerror(error));
        }
        // A folder that is missing, or is not a folder, is a drive without a disk.
        if (error == ENOENT || error == ENOTDIR) fail(ERR_NOT_READY, label + " not ready: " + *folder);
        throw_for_errno(error, *folder);
    }
    return Drive{UniqueFd(fd), *folder};
}

// Opens an existing regular file for reading.
UniqueFd open_for_reading(const Drive& drive, const std::string& actual, const std::string& name) {
    // O_NONBLOCK: should the entry have turned into a fifo since the lookup,
    // the open must not hang.
    int fd = ::openat(drive.dir.get(), actual.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw_for_errno(errno, name);
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_for_errno(errno, name);
    if (!S_ISREG(st.st_mode)) fail(ERR_FILE_NOT_FOUND, name + ": not a file");
    return file;
}

}  // namespace

std::unique_ptr<RecordFile> PosixDisk::open_records(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    Lookup found = look_up(drive, dos.name);
    int fd;
    bool read_only = false;
    if (found.file) {
        fd = ::openat(drive.dir.get(), found.file->c_str(), O_RDWR | O_CLOEXEC);
        // A file that may be read but not written (a read-only share, no
        // write permission) is opened for reading only.
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            const int refused = errno;
            fd = ::openat(drive.dir.get(), found.file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) throw_for_errno(refused, name);
            read_only = true;
        }
        if (fd < 0) throw_for_errno(errno, name);
    } else {
        // O_EXCL: never open through whatever else holds the name (a folder,
        // a fifo, a dangling link).
        fd = ::openat(drive.dir.get(), dos.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) throw_for_errno(errno, name);
    }
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_for_errno(errno, name);
    if (!S_ISREG(st.st_mode)) fail(ERR_FILE_EXISTS, name + ": not a file");
    return std::make_unique<PosixRecordFile>(std::move(file), name, read_only);
}

void PosixDisk::test_open(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    open_for_reading(drive, existing_file(look_up(drive, dos.name), name), name);
}

std::string PosixDisk::read_file(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    UniqueFd file = open_for_reading(drive, existing_file(look_up(drive, dos.name), name), name);
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_for_errno(errno, name);
        }
        if (n == 0) break;
        if (content.size() + static_cast<std::size_t>(n) > MAX_TEXT_FILE_BYTES) {
            fail(ERR_MEDIA, name + ": file too big");
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

namespace {

// A text file read from its descriptor as it goes.
class PosixTextFile : public TextFile {
public:
    PosixTextFile(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

    std::size_t read(char* out, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_.get(), out, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw_for_errno(errno, name_);
        }
    }

    void rewind() override {
        if (::lseek(fd_.get(), 0, SEEK_SET) < 0) throw_for_errno(errno, name_);
    }

private:
    UniqueFd fd_;
    std::string name_;
};

}  // namespace

std::unique_ptr<TextFile> PosixDisk::open_text(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    UniqueFd file = open_for_reading(drive, existing_file(look_up(drive, dos.name), name), name);
    return std::make_unique<PosixTextFile>(std::move(file), name);
}

void PosixDisk::write_file(const std::string& name, std::string_view bytes) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    Lookup found = look_up(drive, dos.name);
    if (!found.file) {
        // Something that is not a file (a folder, a link to nowhere) may hold
        // the name in capitals: it is not replaced.
        struct stat st {};
        if (::fstatat(drive.dir.get(), dos.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            fail(ERR_FILE_EXISTS, name + ": not a file");
        }
    }
    const std::string target = found.file ? *found.file : dos.name;

    // The replacement keeps the old file's permissions.
    std::optional<mode_t> mode;
    if (found.file) {
        struct stat st {};
        if (::fstatat(drive.dir.get(), target.c_str(), &st, 0) == 0) mode = st.st_mode & 07777;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name();
        fd = ::openat(drive.dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) throw_for_errno(errno, name);
    }
    if (fd < 0) fail(ERR_DEVICE_IO, name + ": no temporary name free");
    UniqueFd file(fd);
    try {
        write_all(fd, bytes, name);
        if (mode && ::fchmod(fd, *mode) != 0) throw_for_errno(errno, name);
        if (::fsync(fd) != 0) throw_for_errno(errno, name);
        if (::close(file.release()) != 0) throw_for_errno(errno, name);
        if (::renameat(drive.dir.get(), temporary.c_str(), drive.dir.get(), target.c_str()) != 0) {
            throw_for_errno(errno, name);
        }
    } catch (...) {
        file.reset();
        ::unlinkat(drive.dir.get(), temporary.c_str(), 0);
        throw;
    }
    // Makes the new name last; file systems that cannot sync a folder say EINVAL.
    if (::fsync(drive.dir.get()) != 0 && errno != EINVAL) throw_for_errno(errno, name);
}

void PosixDisk::rename(const std::string& old_name, const std::string& new_name) {
    DosName from = parse_dos_name(old_name);
    DosName to = parse_dos_name(new_name);
    Drive drive = open_drive(folder_of(from.drive), from.drive, problems_);
    const std::string actual = existing_file(look_up(drive, from.name), old_name);

    // The file stays on its own drive; a new name with another drive must
    // still be free there.
    if (to.drive != 0 && to.drive != from.drive) {
        Drive other = open_drive(folder_of(to.drive), to.drive, problems_);
        if (look_up(other, to.name).taken) fail(ERR_FILE_EXISTS, new_name + ": file exists");
    }
    if (look_up(drive, to.name).taken) fail(ERR_FILE_EXISTS, new_name + ": file exists");

    int dir = drive.dir.get();
    if (::renameat2(dir, actual.c_str(), dir, to.name.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) throw_for_errno(error, old_name);
    // No RENAME_NOREPLACE here: a hard link cannot overwrite either.
    if (::linkat(dir, actual.c_str(), dir, to.name.c_str(), 0) == 0) {
        if (::unlinkat(dir, actual.c_str(), 0) != 0) {
            error = errno;
            ::unlinkat(dir, to.name.c_str(), 0);
            throw_for_errno(error, old_name);
        }
        return;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP) throw_for_errno(error, old_name);
    // Nor hard links: the name was found free just above.
    if (::renameat(dir, actual.c_str(), dir, to.name.c_str()) != 0) throw_for_errno(errno, old_name);
}

void PosixDisk::remove(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    const std::string actual = existing_file(look_up(drive, dos.name), name);
    if (::unlinkat(drive.dir.get(), actual.c_str(), 0) != 0) throw_for_errno(errno, name);
}

std::vector<std::string> PosixDisk::list(char drive_letter) {
    drive_letter = upper(drive_letter);
    if (drive_letter < 'A' || drive_letter >= 'A' + DRIVE_COUNT) {
        fail(ERR_NOT_READY, std::string(1, drive_letter) + ": no such drive");
    }
    Drive drive = open_drive(folder_of(drive_letter), drive_letter, problems_);
    std::set<std::string> names;
    for_each_entry(drive.dir.get(), drive.folder, [&](const char* entry) {
        if (entry[0] == '.' || std::strchr(entry, ':') != nullptr || holds_utf8_letters(entry)) return;
        DosName dos;
        try {
            dos = parse_dos_name(entry);
        } catch (const DeviceError&) {
            return;
        }
        if (is_regular_file(drive.dir.get(), entry)) names.insert(dos.name);
    });
    if (names.empty()) fail(ERR_FILE_NOT_FOUND, std::string(1, drive_letter) + ": no files");
    return {names.begin(), names.end()};
}

std::string PosixDisk::read_program_file(const std::string& name) {
    try {
        return read_file(name);
    } catch (const DeviceError& e) {
        if (e.number() != ERR_FILE_NOT_FOUND || !program_folder_) throw;
    }
    // The program's folder read as a drive of its own: only a DOS name is
    // looked up there, so nothing outside it is ever read.
    DosName dos = parse_dos_name(name);
    PosixDisk installed(DriveFolders{*program_folder_});
    try {
        return installed.read_file("A:" + dos.name);
    } catch (const DeviceError& e) {
        if (e.number() == ERR_NOT_READY) fail(ERR_FILE_NOT_FOUND, name + ": file not found");
        throw;
    }
}

}  // namespace kva::platform
