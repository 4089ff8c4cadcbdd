#pragma once
// A file of 256-byte records over a file descriptor: the record file of the
// real disk, and of kvatool, which names its files by path.
#include <memory>
#include <string>

#include "platform/disk/disk.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {

class DeviceProblems;

// The descriptor of an open record file and, for a file on a drive, where
// it lies: the drive's folder and its name there. The disk that opened the
// file shares it, so that a rename moves the name along.
struct RecordFileState {
    UniqueFd fd;
    UniqueFd folder;  // not valid for a file named by its path
    std::string entry;
    // The file's DOS name ("A:DEMO", UTF-8), following renames, and where
    // a file that lost its name to another one is told; none for a file
    // named by its path.
    std::string dos_name;
    DeviceProblems* problems = nullptr;
};

class PosixRecordFile : public RecordFile {
public:
    // name is used in failure texts; a read-only file refuses writes (70).
    // The file is locked while it is open (shared when read-only), so that
    // a second program (KORVELLA or kvatool) cannot write into a name file
    // behind the first one's index: opening a file in use fails with 84.
    PosixRecordFile(UniqueFd fd, std::string name, bool read_only = false);
    // A file at its place on a drive: writes and syncs keep it under its
    // name (see RecordFile::write).
    PosixRecordFile(std::shared_ptr<RecordFileState> state, std::string name, bool read_only);

    void read(int record, RecordBytes& out) override;
    void read_many(int record, int count, std::uint8_t* out) override;
    void write(int record, const RecordBytes& bytes) override;
    void write_many(int record, int count, const std::uint8_t* bytes) override;
    void sync() override;
    std::int64_t size() override;
    bool read_only() const override { return read_only_; }
    std::optional<FileId> id() const override;

    const std::shared_ptr<RecordFileState>& state() const { return state_; }

private:
    off_t offset_of(int record) const;
    int fd() const { return state_->fd.get(); }
    // Puts the file back under its name when it is no longer there.
    void keep_under_name();
    void put_back(mode_t mode);

    std::shared_ptr<RecordFileState> state_;
    std::string name_;
    bool read_only_;
};

}  // namespace kva::platform
