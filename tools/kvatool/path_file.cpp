#include "kvatool/path_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <ostream>
#include <vector>

#include "kvatool/text_convert.h"
#include "namefile/name_record.h"
#include "platform/shared/device_error.h"
#include "platform/disk/dos_name.h"
#include "text/cp437.h"
#include "platform/disk/posix_disk.h"
#include "platform/disk/posix_record_file.h"
#include "platform/shared/unique_fd.h"
#include "platform/shared/unique_file.h"

namespace kva::kvatool {

namespace {

class BatchedRecordFile : public platform::RecordFile {
public:
    explicit BatchedRecordFile(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}
    ~BatchedRecordFile() override {
        // A destructor must not let an exception out, so a failed hand-over ends here. A caller
        // that has to know of the failure calls sync before.
        try {
            hand_over();
        } catch (const platform::DeviceError&) {
            // The file is marked out of date; what was handed over is rebuilt.
        }
    }

    void read(int record, platform::RecordBytes& out) override {
        if (is_pending(record)) {
            const std::uint8_t* bytes = at(record);
            std::copy(bytes, bytes + platform::RECORD_BYTES, out.begin());
            return;
        }
        file_->read(record, out);
    }
    void read_many(int record, int count, std::uint8_t* out) override {
        hand_over();
        file_->read_many(record, count, out);
    }
    void write(int record, const platform::RecordBytes& bytes) override {
        if (record < 1 || record > KEPT_RECORDS) return file_->write(record, bytes);  // no record of a name file
        if (!kept_) kept_ = std::make_unique_for_overwrite<std::uint8_t[]>(KEPT_BYTES);
        pending_.set(static_cast<std::size_t>(record));
        first_ = first_ == 0 ? record : std::min(first_, record);
        last_ = std::max(last_, record);
        std::copy(bytes.begin(), bytes.end(), at(record));
    }
    void sync() override {
        hand_over();
        file_->sync();
    }
    // The size the file has once the pending records are handed over: they
    // stay pending, so that the index records written after the names
    // (when an import stores its index) join their runs.
    std::int64_t size() override {
        return std::max(file_->size(), static_cast<std::int64_t>(last_) * platform::RECORD_BYTES);
    }

private:
    // The records of a name file (95 blocks of 20) are kept where they
    // stand in the file, in memory that is touched only as they come,
    // until they are handed over: a run of them is handed over as it lies.
    static constexpr int KEPT_RECORDS = namefile::MAX_INDEX_RECORDS * namefile::BLOCK_RECORDS;
    static constexpr std::size_t KEPT_BYTES = static_cast<std::size_t>(KEPT_RECORDS) * platform::RECORD_BYTES;
    bool is_pending(int record) const {
        return record >= 1 && record <= KEPT_RECORDS && pending_.test(static_cast<std::size_t>(record));
    }
    std::uint8_t* at(int record) const {
        return kept_.get() + static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
    }

    // Writes the pending records in record order, each run of consecutive
    // ones in one call, straight from where they are kept.
    void hand_over() {
        if (first_ == 0) return;
        for (int record = first_; record <= last_;) {
            if (!is_pending(record)) {
                ++record;
                continue;
            }
            int end = record;
            while (end <= last_ && is_pending(end)) ++end;
            file_->write_many(record, end - record, at(record));
            for (int r = record; r < end; ++r) pending_.reset(static_cast<std::size_t>(r));
            first_ = record = end;
        }
        first_ = last_ = 0;
    }

    std::unique_ptr<platform::RecordFile> file_;
    std::unique_ptr<std::uint8_t[]> kept_;      // by record number; made at the first write
    std::bitset<KEPT_RECORDS + 1> pending_;     // by record number
    int first_ = 0, last_ = 0;                  // the lowest and highest pending record; 0 for none
};

// Reads a run of records at a time and keeps what it read, all runs in one
// buffer; writes go through at once and update what is kept.
class RunReadRecordFile : public platform::RecordFile {
public:
    static constexpr int RUN_RECORDS = 100;  // five blocks of 20: 19 runs for a full file

    explicit RunReadRecordFile(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}

    void read(int record, platform::RecordBytes& out) override {
        if (!is_kept(record)) return file_->read(record, out);  // the file tells what is wrong
        const std::uint8_t* bytes = kept(record);
        std::copy(bytes, bytes + platform::RECORD_BYTES, out.begin());
    }
    void read_many(int record, int count, std::uint8_t* out) override {
        if (!is_kept(record) || !is_kept(record + count - 1)) return file_->read_many(record, count, out);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* bytes = kept(record + i);
            std::copy(bytes, bytes + platform::RECORD_BYTES,
                      out + static_cast<std::size_t>(i) * platform::RECORD_BYTES);
        }
    }
    void write(int record, const platform::RecordBytes& bytes) override {
        size_ = -1;  // a write grows the file, or may have when it fails
        file_->write(record, bytes);
        update(record, 1, bytes.data());
    }
    void write_many(int record, int count, const std::uint8_t* bytes) override {
        size_ = -1;  // a write grows the file, or may have when it fails
        file_->write_many(record, count, bytes);
        update(record, count, bytes);
    }
    void sync() override { file_->sync(); }
    // Told by the file once, and again only after a write: the file is
    // locked, so no other program that keeps to the lock changes it.
    std::int64_t size() override {
        if (size_ < 0) size_ = file_->size();
        return size_;
    }

private:
    // The records of a full name file (95 blocks of 20) are kept; any
    // other record is read from the file each time.
    static constexpr int KEPT_RECORDS = namefile::MAX_INDEX_RECORDS * namefile::BLOCK_RECORDS;
    static constexpr int RUNS = (KEPT_RECORDS + RUN_RECORDS - 1) / RUN_RECORDS;

    static bool is_kept(int record) { return record >= 1 && record <= KEPT_RECORDS; }
    static std::size_t offset_of(int record) {
        return static_cast<std::size_t>(record - 1) * platform::RECORD_BYTES;
    }

    // The bytes of record, reading its run when it is not kept yet. The
    // buffer is made at the first read and not cleared: a page of it is
    // touched only when a run is read into it.
    const std::uint8_t* kept(int record) {
        const auto run = static_cast<std::size_t>((record - 1) / RUN_RECORDS);
        if (!kept_)
            kept_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(RUNS) * RUN_RECORDS *
                                                                   platform::RECORD_BYTES);
        if (!read_.test(run)) {
            const int first = static_cast<int>(run) * RUN_RECORDS + 1;
            file_->read_many(first, RUN_RECORDS, kept_.get() + offset_of(first));
            read_.set(run);
        }
        return kept_.get() + offset_of(record);
    }

    void update(int record, int count, const std::uint8_t* bytes) {
        for (int i = 0; i < count; ++i) {
            const int r = record + i;
            if (!is_kept(r) || !read_.test(static_cast<std::size_t>((r - 1) / RUN_RECORDS))) continue;
            std::copy(bytes + static_cast<std::size_t>(i) * platform::RECORD_BYTES,
                      bytes + static_cast<std::size_t>(i + 1) * platform::RECORD_BYTES, kept_.get() + offset_of(r));
        }
    }

    std::unique_ptr<platform::RecordFile> file_;
    std::unique_ptr<std::uint8_t[]> kept_;  // RUNS runs, by record number; made at the first read
    std::bitset<RUNS> read_;                // the runs read into kept_
    std::int64_t size_ = -1;                // -1: to be asked of the file
};

// A file that has no name yet: no one can reach it after a crash, so it
// needs no sync before it takes its name (PathDisk::take_name syncs it
// then). Everything else is the file's own.
class UnnamedRecordFile : public platform::RecordFile {
public:
    explicit UnnamedRecordFile(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}

    void read(int record, platform::RecordBytes& out) override { file_->read(record, out); }
    void read_many(int record, int count, std::uint8_t* out) override { file_->read_many(record, count, out); }
    void write(int record, const platform::RecordBytes& bytes) override { file_->write(record, bytes); }
    void write_many(int record, int count, const std::uint8_t* bytes) override {
        file_->write_many(record, count, bytes);
    }
    void sync() override {}
    std::int64_t size() override { return file_->size(); }

private:
    std::unique_ptr<platform::RecordFile> file_;
};

// A new file without a name in the folder of path (O_TMPFILE), which can
// be given its name later through /proc/self/fd; nothing (errno set) where
// the file system or the system cannot do it.
platform::UniqueFd unnamed_file_in(int folder) {
    platform::UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (fd.valid() && ::access(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), F_OK) != 0) fd.reset();
    return fd;
}

}  // namespace

bool typeable(std::string_view name) { return platform::dos_spelling(std::string(name)).has_value(); }

std::string name_file_path(const std::string& path, bool to_create) {
    const std::size_t slash = path.rfind('/');
    // The folder keeps its slash, so folder plus name gives a path again: "data/names" splits into
    // "data/" and "names".
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const auto dos = platform::dos_spelling(path.substr(folder.size()));
    if (!dos) return path;
    // As the program looks a name up, and as it would make a new one.
    if (auto entry = platform::find_dos_entry(folder.empty() ? "." : folder, *dos)) return folder + *entry;
    return to_create ? folder + platform::cp437_as_utf8(*dos) : path;
}

std::string resolve_name_file(const std::string& path, std::ostream& err, bool to_create) {
    std::string found = name_file_path(path, to_create);
    struct stat st {};
    // Said only when path is itself a regular file and another one than found. Where the file
    // system ignores letter case both lead to one inode, and nothing is said.
    if (found != path && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !same_file(path, found))
        err << "kvatool: warning: " << harmless(path) << ": KORVELLA opens " << harmless(found)
            << " under this name, and so does kvatool; this file is not used\n";
    return found;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::unique_ptr<platform::RecordFile> read_in_runs(std::unique_ptr<platform::RecordFile> file) {
    return std::make_unique<RunReadRecordFile>(std::move(file));
}

std::unique_ptr<platform::RecordFile> batch_writes(std::unique_ptr<platform::RecordFile> file) {
    return std::make_unique<BatchedRecordFile>(std::move(file));
}

std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only) {
    // Only opening for writing creates the file; for reading, a missing one is an error.
    int flags = (read_only ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC;
    // A new file gets what the umask leaves of 0666, as other programs' files do.
    platform::UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd.valid()) platform::throw_for_errno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) platform::throw_for_errno(errno, path);
    // The type is asked of the open descriptor, so it belongs to the very file that will be used,
    // even if the path changes meanwhile.
    if (!S_ISREG(st.st_mode)) platform::throw_for_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
    return std::make_unique<platform::PosixRecordFile>(std::move(fd), path, read_only);
}

std::unique_ptr<platform::TextFile> open_path_text(const std::string& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) platform::throw_for_errno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) platform::throw_for_errno(errno, path);
    if (S_ISDIR(st.st_mode)) platform::throw_for_errno(EISDIR, path);
    return platform::text_file_of(std::move(fd), path);
}

namespace {

[[noreturn]] void not_on_a_path_disk() {
    throw platform::DeviceError(platform::ERR_BAD_FILE_NAME, "not available in kvatool");
}

}  // namespace

PathDisk::~PathDisk() = default;

std::unique_ptr<platform::RecordFile> PathDisk::open_records(const std::string& name) {
    std::unique_ptr<platform::RecordFile> opened;
    if (std::exchange(without_name_, false) && !read_only_) {
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        platform::UniqueFd fd = dir.valid() ? unnamed_file_in(dir.get()) : platform::UniqueFd();
        if (fd.valid()) {
            auto file = std::make_unique<platform::PosixRecordFile>(std::move(fd), name, false);
            unnamed_ = file->state();
            folder_ = std::move(dir);
            entry_ = slash == std::string::npos ? name : name.substr(slash + 1);
            opened = std::make_unique<UnnamedRecordFile>(std::move(file));
        }
    }
    // Anywhere else the file is made under its name at once.
    if (!opened) opened = open_path_records(name, read_only_);
    auto file = read_in_runs(std::move(opened));
    return batched_ ? batch_writes(std::move(file)) : std::move(file);
}

int PathDisk::take_name() {
    if (!unnamed_) return 0;
    const int fd = unnamed_->fd.get();
    if (::fsync(fd) != 0) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), entry_.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    unnamed_.reset();
    if (::fsync(folder_.get()) != 0 && errno != EINVAL) return errno;
    return 0;
}
void PathDisk::test_open(const std::string& name) { open_path_records(name, true); }
std::unique_ptr<platform::TextFile> PathDisk::open_text(const std::string& name) { return open_path_text(name); }
std::string PathDisk::read_file(const std::string&) { not_on_a_path_disk(); }
void PathDisk::write_file(const std::string&, std::string_view) { not_on_a_path_disk(); }
void PathDisk::rename(const std::string&, const std::string&) { not_on_a_path_disk(); }
void PathDisk::remove(const std::string&) { not_on_a_path_disk(); }
std::vector<std::string> PathDisk::list(char) { not_on_a_path_disk(); }

}  // namespace kva::kvatool
