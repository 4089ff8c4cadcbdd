#include "platform/disk/posix_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "text/cp437.h"
#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/dos_name.h"
#include "platform/disk/output_check.h"
#include "platform/disk/posix_record_file.h"
#include "platform/disk/side_files.h"
#include "platform/shared/unique_fd.h"
#include "platform/shared/unique_file.h"
#include "version.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

[[noreturn]] void fail(int number, const std::string& what) { throw DeviceError(number, what); }

// True when a folder entry holds a letter outside ASCII written in UTF-8,
// as other programs name files.
bool holds_utf8_letters(std::string_view entry) {
    for (std::size_t at = 0; at < entry.size();) {
        const Utf8Char c = utf8_char_at(entry, at);
        if (c.ch && c.length > 1) return true;
        at += c.length;
    }
    return false;
}

// A folder entry as the program spells names, in code page 437. Names are
// written in UTF-8, so that other programs read them: each character is
// taken back to its CP437 byte. A name that is not UTF-8 (code page 437
// bytes as such, as older versions wrote them) is taken byte for byte.
// Nothing for a UTF-8 name with a character that CP437 lacks: it cannot
// be typed.
std::optional<std::string> entry_spelling(const char* entry) {
    std::string_view name(entry);
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(name);
    if (auto cp437 = exact_cp437_of(name)) return cp437;
    if (holds_utf8_letters(entry)) return std::nullopt;
    return std::string(name);
}

// True when a folder entry spells the capitals name in any mix of cases.
bool same_name_ignoring_case(const char* entry, const std::string& capitals) {
    std::size_t i = 0;
    for (; entry[i] != '\0'; ++i) {
        if (static_cast<unsigned char>(entry[i]) >= 0x80) break;
        if (i >= capitals.size() || ascii_upper(entry[i]) != capitals[i]) return false;
    }
    if (entry[i] == '\0') return i == capitals.size();
    // Letters beyond ASCII: compared as CP437.
    auto spelling = entry_spelling(entry);
    if (!spelling || spelling->size() != capitals.size()) return false;
    for (std::size_t k = 0; k < capitals.size(); ++k)
        if (ascii_upper((*spelling)[k]) != capitals[k]) return false;
    return true;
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
    // Likewise an entry of another kind (a folder, a fifo, a dangling link).
    std::optional<std::string> other;
    // Some entry spells the name.
    bool taken() const { return file || other; }
};

Lookup look_up(const Drive& drive, const std::string& capitals) {
    Lookup out;
    for_each_entry(drive.dir.get(), drive.folder, [&](const char* entry) {
        if (!same_name_ignoring_case(entry, capitals)) return;
        std::optional<std::string>& best = is_regular_file(drive.dir.get(), entry) ? out.file : out.other;
        if (!best || std::strcmp(entry, best->c_str()) < 0) best = entry;
    });
    return out;
}

const std::string& existing_file(const Lookup& found, const std::string& name) {
    if (!found.file) fail(ERR_FILE_NOT_FOUND, name + ": file not found");
    return *found.file;
}

// The id of what a folder entry names (following a link, as an open
// does); nullopt when nothing is there.
std::optional<FileId> entry_id(int dir, const std::string& entry) {
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, 0) != 0) return std::nullopt;
    return file_id(st);
}

}  // namespace

FileId file_id(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool lock_file(int fd, int how) {
    while (::flock(fd, how | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

UniqueFd create_temporary(int dir, mode_t mode, std::string& name, const std::string& what) {
    UniqueFd fd = create_unique_file(dir, ".KVA-tmp-", "", mode, name);
    if (fd.valid()) return fd;
    if (errno == EEXIST) fail(ERR_DEVICE_IO, what + ": no temporary name free");
    throw_for_errno(errno, what);
}

int write_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
    if (int failed = write_bytes(fd, bytes); failed != 0) {
        if (failed == ENOSPC) fail(ERR_DISK_FULL, what + ": disk full");
        throw_for_errno(failed, what);
    }
}

void sync_folder(int dir, const std::string& what) {
    if (::fsync(dir) != 0 && errno != EINVAL) throw_for_errno(errno, what);
}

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

std::unique_ptr<TextFile> text_file_of(UniqueFd fd, std::string what) {
    return std::make_unique<PosixTextFile>(std::move(fd), std::move(what));
}

int replace_entry(int dir, const std::string& entry, std::string_view bytes, bool may_replace_name_file,
                  OutputBar& bar) {
    bar = OutputBar::none;
    // The replacement keeps the old file's permissions.
    struct stat st {};
    const bool exists = ::fstatat(dir, entry.c_str(), &st, 0) == 0;

    // The temporary's name starts with a point, which no DOS name does, so
    // the program never lists it.
    std::string temporary;
    UniqueFd file = create_unique_file(dir, ".KVA-tmp-", "", 0666, temporary);
    if (!file.valid()) return errno;
    int failed = write_bytes(file.get(), bytes);
    if (failed == 0 && exists && ::fchmod(file.get(), st.st_mode & 07777) != 0) failed = errno;
    if (failed == 0 && ::fsync(file.get()) != 0) failed = errno;
    if (failed == 0 && ::close(file.release()) != 0) failed = errno;
    // Checked just before the rename, and held locked until it: no program
    // opens the old file in between, and one that became a name file or was
    // taken meanwhile is kept.
    OutputCheck check;
    if (failed == 0) {
        check = check_output_at(dir, entry);
        if (check.bar == OutputBar::held || (check.bar == OutputBar::name_file && !may_replace_name_file)) {
            bar = check.bar;
            failed = -1;
        }
    }
    if (failed == 0 && ::renameat(dir, temporary.c_str(), dir, entry.c_str()) != 0) failed = errno;
    if (failed != 0) {
        file.reset();
        ::unlinkat(dir, temporary.c_str(), 0);
        return failed;
    }
    // Makes the new name last; file systems that cannot sync a folder say EINVAL.
    if (::fsync(dir) != 0 && errno != EINVAL) return errno;
    return 0;
}

namespace {

// A terminal, a pipe or a device takes the bytes as they come.
int write_through(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.valid()) return errno;
    if (int failed = write_bytes(fd.get(), bytes); failed != 0) return failed;
    return ::close(fd.release()) == 0 ? 0 : errno;
}

}  // namespace

int replace_file(const std::string& path, std::string_view bytes, bool may_replace_name_file, OutputBar& bar) {
    bar = OutputBar::none;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : write_through(path, bytes);

    // Through a link, the file it leads to is replaced, not the link.
    std::string target = path;
    if (exists) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return errno;
        target = real.get();
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    return replace_entry(dir.get(), name, bytes, may_replace_name_file, bar);
}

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

PosixDisk::PosixDisk(DriveFolders folders, DeviceProblems* problems, std::optional<std::string> program_folder,
                     std::optional<std::string> settings_folder)
    : folders_(std::move(folders)),
      problems_(problems),
      program_folder_(std::move(program_folder)),
      settings_folder_(std::move(settings_folder)) {}

std::optional<std::string> settings_folder_from_environment() {
    // Relative values are ignored, as the XDG rules ask.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/korvella";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/korvella";
    return std::nullopt;
}

PosixDisk PosixDisk::from_environment(DeviceProblems* problems) {
    DriveFolders folders;
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        std::string variable = "KORVELLA_DRIVE_";
        variable += static_cast<char>('A' + i);
        const char* value = std::getenv(variable.c_str());
        if (value != nullptr && *value != '\0') folders[static_cast<std::size_t>(i)] = value;
    }
    if (!folders[0]) folders[0] = ".";
    return PosixDisk(std::move(folders), problems, std::string(KVA_DATA_DIR), settings_folder_from_environment());
}

std::optional<std::string> PosixDisk::folder_of(char drive) const {
    if (drive == 0) return std::string(".");
    drive = ascii_upper(drive);
    if (drive < 'A' || drive >= 'A' + DRIVE_COUNT) return std::nullopt;
    return folders_[static_cast<std::size_t>(drive - 'A')];
}

namespace {

std::string drive_variable(char drive) { return std::string("KORVELLA_DRIVE_") + drive; }

Drive open_drive(const std::optional<std::string>& folder, char drive, DeviceProblems* problems) {
    std::string label = drive == 0 ? std::string("current folder") : std::string(1, drive) + ":";
    // The screen's cause leads with the variable to change, as the
    // message area has room for one short line.
    if (!folder) {
        if (problems != nullptr) {
            problems->note("drive " + label + " is not set up: set " + drive_variable(drive) + " to its folder",
                           drive_variable(drive) + ": not set, " + label + " has no folder");
        }
        fail(ERR_NOT_READY, label + " not ready");
    }
    int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (problems != nullptr) {
            const std::string reason = std::strerror(error);
            if (drive == 0) {
                problems->note("the current folder cannot be opened: " + reason, "current folder: " + reason);
            } else {
                problems->note("drive " + label + " folder " + *folder + " (" + drive_variable(drive) + "): " + reason,
                               drive_variable(drive) + ": " + reason + ": " + *folder);
            }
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

// A file found under its DOS name for a rename or a removal, locked so
// that no program opens it while it changes.
struct LockedFile {
    std::string entry;  // its name in the folder
    FileId id;
    UniqueFd fd;        // holds the lock; not valid when none was taken
};

// held_here tells a file this process holds open, whose own lock covers
// the change. Fails with 84 when another program holds the file. A file
// this user may not open at all is open in no program of theirs; it is
// changed without a lock.
template <class HeldHere>
LockedFile lock_for_change(const Drive& drive, const std::string& capitals, const std::string& name,
                           HeldHere held_here) {
    const int dir = drive.dir.get();
    for (int attempt = 0; attempt < 3; ++attempt) {
        LockedFile out;
        out.entry = existing_file(look_up(drive, capitals), name);
        std::optional<FileId> id = entry_id(dir, out.entry);
        if (!id) continue;  // gone since the look-up
        out.id = *id;
        if (held_here(out.id)) return out;
        int fd = ::openat(dir, out.entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == EACCES) fd = ::openat(dir, out.entry.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == EACCES) return out;
            throw_for_errno(errno, name);
        }
        out.fd.reset(fd);
        if (!lock_file(fd, LOCK_EX)) fail(ERR_IN_USE, name + ": in use by another program");
        // Still the file under the name, now that it is locked?
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw_for_errno(errno, name);
        if (file_id(st) == out.id && entry_id(dir, out.entry) == out.id) return out;
    }
    fail(ERR_IN_USE, name + ": changed by another program meanwhile");
}

// Side files that did not follow their name file: noted, each with its
// cause for the screen. The name file's own change stands.
void note_side_troubles(DeviceProblems* problems, const std::vector<SideFileTrouble>& troubles) {
    if (problems == nullptr) return;
    for (const SideFileTrouble& t : troubles) {
        const std::string words = side_file_trouble_words(t);
        problems->note(words, words);
    }
}

}  // namespace

std::shared_ptr<RecordFileState> PosixDisk::open_here(const FileId& id) {
    std::erase_if(open_files_, [](const auto& file) { return file.expired(); });
    for (const auto& file : open_files_) {
        auto state = file.lock();
        struct stat st {};
        if (state && ::fstat(state->fd.get(), &st) == 0 && file_id(st) == id) return state;
    }
    return nullptr;
}

std::unique_ptr<RecordFile> PosixDisk::open_records(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    // A program that opened the file just before another removed or renamed
    // it gets the lock only after that change: then the name no longer
    // names the file it holds, and the name is looked up again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Lookup found = look_up(drive, dos.name);
        if (attempt > 0 && !found.file) fail(ERR_FILE_NOT_FOUND, name + ": file not found");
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
            fd = ::openat(drive.dir.get(), cp437_as_utf8(dos.name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) throw_for_errno(errno, name);
        }
        UniqueFd file(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw_for_errno(errno, name);
        if (!S_ISREG(st.st_mode)) fail(ERR_FILE_EXISTS, name + ": not a file");
        const std::string entry = found.file ? *found.file : cp437_as_utf8(dos.name);
        auto state = std::make_shared<RecordFileState>(
            RecordFileState{std::move(file), UniqueFd(), entry, cp437_as_utf8(name), problems_});
        auto opened = std::make_unique<PosixRecordFile>(state, name, read_only);  // locked, or 84
        if (entry_id(drive.dir.get(), entry) != file_id(st)) continue;
        // A file made anew starts without what was kept beside an old one.
        if (!found.file) note_side_troubles(problems_, remove_side_files(drive.dir.get(), entry));
        state->folder = std::move(drive.dir);
        open_files_.push_back(state);
        return opened;
    }
    fail(ERR_IN_USE, name + ": changed by another program while it was opened");
}

std::optional<FileId> PosixDisk::id_of(const std::string& name) {
    try {
        DosName dos = parse_dos_name(name);
        Drive drive = open_drive(folder_of(dos.drive), dos.drive, nullptr);
        Lookup found = look_up(drive, dos.name);
        if (!found.file) return std::nullopt;
        return entry_id(drive.dir.get(), *found.file);
    } catch (const DeviceError&) {
        return std::nullopt;
    }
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

std::unique_ptr<TextFile> PosixDisk::open_text(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    UniqueFd file = open_for_reading(drive, existing_file(look_up(drive, dos.name), name), name);
    return text_file_of(std::move(file), name);
}

void PosixDisk::write_file(const std::string& name, std::string_view bytes) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    Lookup found = look_up(drive, dos.name);
    if (!found.file) {
        // Something that is not a file (a folder, a link to nowhere) may hold
        // the name in capitals: it is not replaced.
        struct stat st {};
        if (::fstatat(drive.dir.get(), cp437_as_utf8(dos.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            fail(ERR_FILE_EXISTS, name + ": not a file");
        }
    }
    const std::string target = found.file ? *found.file : cp437_as_utf8(dos.name);
    // A text never replaces a name file or a file a program holds (the
    // name file in memory among them).
    OutputBar bar = OutputBar::none;
    const int failed = replace_entry(drive.dir.get(), target, bytes, false, bar);
    if (failed < 0) fail(ERR_IN_USE, name + ": " + output_bar_words(bar));
    if (failed == EEXIST) fail(ERR_DEVICE_IO, name + ": no temporary name free");
    if (failed == ENOSPC) fail(ERR_DISK_FULL, name + ": disk full");
    if (failed != 0) throw_for_errno(failed, name);
}

// The lock is held from the test for other programs to the change, so
// that none can open the file in between.
void PosixDisk::rename(const std::string& old_name, const std::string& new_name) {
    DosName from = parse_dos_name(old_name);
    DosName to = parse_dos_name(new_name);
    Drive drive = open_drive(folder_of(from.drive), from.drive, problems_);
    const LockedFile file =
        lock_for_change(drive, from.name, old_name, [&](const FileId& id) { return open_here(id) != nullptr; });

    // The file stays on its own drive; a new name with another drive must
    // still be free there.
    if (to.drive != 0 && to.drive != from.drive) {
        Drive other = open_drive(folder_of(to.drive), to.drive, problems_);
        if (look_up(other, to.name).taken()) fail(ERR_FILE_EXISTS, new_name + ": file exists");
    }
    if (look_up(drive, to.name).taken()) fail(ERR_FILE_EXISTS, new_name + ": file exists");
    if (int error = rename_without_replacing(drive.dir.get(), file.entry, cp437_as_utf8(to.name)); error != 0) {
        throw_for_errno(error, old_name);
    }
    note_side_troubles(problems_, move_side_files(drive.dir.get(), file.entry, cp437_as_utf8(to.name)));
    // A record file open here goes on under its new name.
    if (auto state = open_here(file.id)) {
        state->folder = std::move(drive.dir);
        state->entry = cp437_as_utf8(to.name);
        state->dos_name = from.drive != 0 ? std::string(1, from.drive) + ":" + state->entry : state->entry;
    }
}

void PosixDisk::remove(const std::string& name) {
    DosName dos = parse_dos_name(name);
    Drive drive = open_drive(folder_of(dos.drive), dos.drive, problems_);
    // A file open here counts as held too: its own lock stands in the way.
    const LockedFile file = lock_for_change(drive, dos.name, name, [](const FileId&) { return false; });
    if (::unlinkat(drive.dir.get(), file.entry.c_str(), 0) != 0) throw_for_errno(errno, name);
    note_side_troubles(problems_, remove_side_files(drive.dir.get(), file.entry));
}

std::vector<std::string> PosixDisk::list(char drive_letter) {
    drive_letter = ascii_upper(drive_letter);
    if (drive_letter < 'A' || drive_letter >= 'A' + DRIVE_COUNT) {
        fail(ERR_NOT_READY, std::string(1, drive_letter) + ": no such drive");
    }
    Drive drive = open_drive(folder_of(drive_letter), drive_letter, problems_);
    std::set<std::string> names;
    for_each_entry(drive.dir.get(), drive.folder, [&](const char* entry) {
        if (entry[0] == '.' || std::strchr(entry, ':') != nullptr) return;
        const auto spelling = entry_spelling(entry);
        if (!spelling) return;
        DosName dos;
        try {
            dos = parse_dos_name(*spelling);
        } catch (const DeviceError&) {
            return;
        }
        if (is_regular_file(drive.dir.get(), entry)) names.insert(dos.name);
    });
    if (names.empty()) fail(ERR_FILE_NOT_FOUND, std::string(1, drive_letter) + ": no files");
    return {names.begin(), names.end()};
}

namespace {

// A file of a folder that is no drive (the program's, the settings'), read
// as a drive of its own: only its DOS name is looked up there, so nothing
// outside the folder is ever read. A missing folder holds no file.
std::string read_in_folder(const std::string& folder, const std::string& name) {
    try {
        return PosixDisk(DriveFolders{folder}).read_file("A:" + parse_dos_name(name).name);
    } catch (const DeviceError& e) {
        if (e.number() == ERR_NOT_READY) fail(ERR_FILE_NOT_FOUND, name + ": file not found");
        throw;
    }
}

}  // namespace

std::string PosixDisk::read_program_file(const std::string& name) {
    try {
        return read_file(name);
    } catch (const DeviceError& e) {
        if (e.number() != ERR_FILE_NOT_FOUND || !program_folder_) throw;
    }
    return read_in_folder(*program_folder_, name);
}

bool PosixDisk::in_current_folder(const std::string& name) const {
    try {
        Drive here = open_drive(folder_of(0), 0, nullptr);
        return look_up(here, parse_dos_name(name).name).file.has_value();
    } catch (const DeviceError&) {
        return false;
    }
}

namespace {

// Makes a folder and those above it that are missing, for the user alone
// (0700, as settings folders are made).
void make_folders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw_for_errno(errno, part);
    }
}

}  // namespace

std::string PosixDisk::read_settings_file(const std::string& name) {
    if (!settings_folder_ || in_current_folder(name)) return read_file(name);
    return read_in_folder(*settings_folder_, name);
}

void PosixDisk::write_settings_file(const std::string& name, std::string_view bytes) {
    if (!settings_folder_ || in_current_folder(name)) return write_file(name, bytes);
    const std::string dos = parse_dos_name(name).name;
    make_folders(*settings_folder_);
    PosixDisk(DriveFolders{*settings_folder_}).write_file("A:" + dos, bytes);
}

std::optional<std::string> dos_spelling(const std::string& entry) {
    const auto spelling = entry_spelling(entry.c_str());
    if (!spelling) return std::nullopt;
    try {
        DosName dos = parse_dos_name(*spelling);
        if (dos.drive != 0) return std::nullopt;
        return dos.name;
    } catch (const DeviceError&) {
        return std::nullopt;
    }
}

std::string dos_name_cp437_as_utf8(const std::string& dos_name) { return cp437_as_utf8(dos_name); }

std::optional<std::string> find_dos_entry(const std::string& folder, const std::string& dos_name) {
    std::optional<std::string> file, other;
    try {
        Drive drive = open_drive(folder, 'A', nullptr);
        for_each_entry(drive.dir.get(), drive.folder, [&](const char* entry) {
            if (!same_name_ignoring_case(entry, dos_name)) return;
            std::optional<std::string>& best = is_regular_file(drive.dir.get(), entry) ? file : other;
            if (!best || std::strcmp(entry, best->c_str()) < 0) best = entry;
        });
    } catch (const DeviceError&) {
        return std::nullopt;
    }
    return file ? file : other;
}

}  // namespace kva::platform
