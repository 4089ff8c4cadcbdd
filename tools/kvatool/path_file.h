#pragma once
// A file of 256-byte records at an ordinary path, for kvatool (which names
// its files by path, not by drive letter).
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/posix_record_file.h"

namespace kva::kvatool {

// True when KORVELLA can open a file of this name: its prompts take DOS
// names only (no drive here, which a name on disk cannot hold), and only a
// name in ASCII is spelled on disk as it is typed.
bool typeable(std::string_view name);

// The name file that path names as KORVELLA finds it: a file of a
// typeable name is looked up in its folder whatever its letter case, and
// one that is not there yet is named in capitals, as the program creates
// it, when it is to be created (path as it is otherwise). Any other path
// is taken as it is.
std::string name_file_path(const std::string& path, bool to_create);

// name_file_path, with a warning on err when path itself spells another
// file, one that KORVELLA does not reach under this name.
std::string resolve_name_file(const std::string& path, std::ostream& err, bool to_create = false);

// True when both paths lead to the same file (device and inode).
bool same_file(const std::string& a, const std::string& b);

// Opens path for records. Read-only files refuse writes with error 70;
// otherwise a missing file is created empty. Failures throw DeviceError
// with the program's error number.
std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only);

// Opens the text file at path for reading as it goes. Failures throw
// DeviceError with the program's error number (a folder is not a file).
std::unique_ptr<platform::TextFile> open_path_text(const std::string& path);

// Wraps a record file so that written records are handed to the operating
// system together, in runs, at the next sync (and at the end). An import
// writes up to 1800 name records and syncs once when it stores the index:
// one system call per run of records instead of one per record. The file
// is marked out of date (and synced) before the first name is written, so
// an import cut short still leaves a file that opens. Reads see the
// records not yet handed over.
std::unique_ptr<platform::RecordFile> batch_writes(std::unique_ptr<platform::RecordFile> file);

// Wraps a record file so that records are read a run of 100 at a time and
// kept: an export or check of a full file reads it in 19 system calls, not
// one per record. Writes go through at once and update what is kept.
std::unique_ptr<platform::RecordFile> read_in_runs(std::unique_ptr<platform::RecordFile> file);

// The disk the name-file library opens a name file on: record files at
// ordinary paths, read in runs (see read_in_runs), and letters at paths.
// Nothing else of a drive is used; the rest refuses with a bad file name.
class PathDisk : public platform::Disk {
public:
    // batched: written records are handed over at each sync (see batch_writes).
    PathDisk(bool read_only, bool batched) : read_only_(read_only), batched_(batched) {}
    ~PathDisk() override;
    // The next record file opened is a new one made in the folder of its
    // name without a name of its own (where the system can), and takes
    // its name only at take_name: a process stopped before then leaves
    // nothing behind, and until then the file needs no sync (no one can
    // reach it after a crash), so the one sync is take_name's.
    void open_without_name() { without_name_ = true; }
    // Syncs the file opened without a name and gives it its name, not
    // replacing a file that took the name meanwhile, then syncs the folder;
    // 0, or the errno (EEXIST: the name is taken). 0 and nothing done when
    // the file was opened under its name. The file may be closed already.
    int take_name();
    std::unique_ptr<platform::RecordFile> open_records(const std::string& name) override;
    void test_open(const std::string& name) override;
    std::unique_ptr<platform::TextFile> open_text(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;

private:
    bool read_only_;
    bool batched_;
    bool without_name_ = false;
    // The file opened without a name, its folder and the name it takes.
    std::shared_ptr<platform::RecordFileState> unnamed_;
    platform::UniqueFd folder_;
    std::string entry_;
};

}  // namespace kva::kvatool
