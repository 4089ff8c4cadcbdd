#pragma once
// Files on drives A: to H:. Every failure throws DeviceError with the
// program's error number.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kva::platform {

constexpr int RECORD_BYTES = 256;
using RecordBytes = std::array<std::uint8_t, RECORD_BYTES>;

// Which file a name or an open file is, whatever drive and name lead to
// it (device and inode on a real disk): two drives on one folder reach
// the same file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file of 256-byte records, numbered from 1, open for reading and
// writing, or for reading only. Closing is destroying.
class RecordFile {
public:
    virtual ~RecordFile() = default;
    // A record beyond the end of the file reads as 256 zero bytes.
    virtual void read(int record, RecordBytes& out) = 0;
    // Reads count consecutive records from record on into out (count * 256
    // bytes), as read would one by one; a file may do it in one go.
    virtual void read_many(int record, int count, std::uint8_t* out) {
        RecordBytes one;
        for (int i = 0; i < count; ++i) {
            read(record + i, one);
            std::copy(one.begin(), one.end(), out + static_cast<std::size_t>(i) * RECORD_BYTES);
        }
    }
    // Hands the bytes to the operating system at once (no buffering across
    // calls); writing past the end grows the file. A file that is no
    // longer the one its name names (deleted or replaced by another
    // program) is first put back under its name whole; when another file
    // holds the name now, the write fails (71) and that file is left alone.
    virtual void write(int record, const RecordBytes& bytes) = 0;
    // Writes count consecutive records from record on (count * 256 bytes),
    // as write would one by one; a file may do it in one go.
    virtual void write_many(int record, int count, const std::uint8_t* bytes) {
        RecordBytes one;
        for (int i = 0; i < count; ++i) {
            std::copy(bytes + static_cast<std::size_t>(i) * RECORD_BYTES,
                      bytes + static_cast<std::size_t>(i + 1) * RECORD_BYTES, one.begin());
            write(record + i, one);
        }
    }
    // Forces what was written onto the disk, under the file's name: a file
    // no longer under its name is put back as write does, or the sync fails.
    virtual void sync() = 0;
    // Size of the file in bytes.
    virtual std::int64_t size() = 0;
    // True when the file was opened for reading only: every write fails
    // with the write-protect error (70).
    virtual bool read_only() const { return false; }
    // Which file is open; nullopt when it cannot be told.
    virtual std::optional<FileId> id() const { return std::nullopt; }
};

// A text file open for reading, read from the start in pieces.
class TextFile {
public:
    virtual ~TextFile() = default;
    // Up to size bytes into out; 0 at the end of the file.
    virtual std::size_t read(char* out, std::size_t size) = 0;
    // Back to the first byte.
    virtual void rewind() = 0;
};

// A text file already read whole.
class TextInMemory : public TextFile {
public:
    explicit TextInMemory(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(char* out, std::size_t size) override {
        std::size_t n = std::min(size, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, n, out);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

class Disk {
public:
    virtual ~Disk() = default;

    // Names are "D:NAME.EXT" or "NAME.EXT" (the current folder): up to 8
    // characters, an optional point and up to 3 more; anything else is
    // error 64.

    // Opens for records; a missing file is created empty. A file that can
    // be read but not written is opened for reading only. A file open in
    // another program fails with 84 (it is in use). The file stays locked
    // until it is closed.
    virtual std::unique_ptr<RecordFile> open_records(const std::string& name) = 0;
    // Succeeds when the file exists and can be opened for reading
    // (53 when it does not exist).
    virtual void test_open(const std::string& name) = 0;
    // The whole content of a text file (53 when missing).
    virtual std::string read_file(const std::string& name) = 0;
    // Opens a text file for reading (53 when missing), however big it is.
    // This one reads it whole; a disk may read it as it goes.
    virtual std::unique_ptr<TextFile> open_text(const std::string& name) {
        return std::make_unique<TextInMemory>(read_file(name));
    }
    // Replaces the content of a file (safely: a failure leaves the old one).
    // A name file, or a file a program holds, is not replaced (84).
    virtual void write_file(const std::string& name, std::string_view bytes) = 0;
    // Which file a name names; nullopt when there is none or the name is
    // refused. Never fails.
    virtual std::optional<FileId> id_of(const std::string& /*name*/) { return std::nullopt; }
    // 53 when old does not exist, 58 when new exists, 84 when another
    // program holds the file open. The file stays on the drive of its old
    // name; a drive in the new name only has to be free of the name too. A
    // record file open here keeps working under the new name.
    virtual void rename(const std::string& old_name, const std::string& new_name) = 0;
    // 53 when the file does not exist, 84 when a program holds it open
    // (this one too: the file in memory is closed first). The file stays
    // locked from the test to its removal.
    virtual void remove(const std::string& name) = 0;
    // Ordinary files of the drive ('A'..'H') as "NAME.EXT" or "NAME",
    // sorted; 53 when there are none, 71 when the drive is not set up.
    virtual std::vector<std::string> list(char drive) = 0;

    // The settings file (a name without a drive): read and replaced where
    // the disk keeps it. This one keeps it in the current folder.
    virtual std::string read_settings_file(const std::string& name) { return read_file(name); }
    virtual void write_settings_file(const std::string& name, std::string_view bytes) { write_file(name, bytes); }

    // A text file that comes with the program ("KVAOWN.MAN"): from the
    // current folder, else from where the program was installed (53 when
    // it is in neither).
    virtual std::string read_program_file(const std::string& name) { return read_file(name); }
};

}  // namespace kva::platform
