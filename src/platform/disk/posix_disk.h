#pragma once
// Drives A: to H: as folders of the file system. Every drive letter names a
// folder (KORVELLA_DRIVE_A ... KORVELLA_DRIVE_H); a name without a drive
// means the process's working directory. Names are DOS names, looked up
// case-insensitively and created in capitals. The files kvatool keeps
// beside a file (side_files.h) follow its rename and removal, and a file
// created here starts without them.
#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/output_check.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {

class DeviceProblems;

constexpr int DRIVE_COUNT = 8;
using DriveFolders = std::array<std::optional<std::string>, DRIVE_COUNT>;

// The program's error number for an errno value of a file operation.
int error_number_for_errno(int error);

// Throws the DeviceError for an errno value; what names the file.
[[noreturn]] void throw_for_errno(int error, const std::string& what);

// Steps the disk and its record files share.
FileId file_id(const struct stat& st);
// Takes a flock (LOCK_EX or LOCK_SH) without waiting: false when another
// open file holds one that conflicts. A file system without locks gives
// true: the file is used all the same.
bool lock_file(int fd, int how);
// A new temporary file in the folder dir (its name starts with a point,
// which no DOS name does), mode less the umask; name is set to its name.
// Throws the DeviceError for what when none can be made.
UniqueFd create_temporary(int dir, mode_t mode, std::string& name, const std::string& what);
// Writes all of bytes: 0, or the errno of the failure (ENOSPC when the
// system takes none).
int write_bytes(int fd, std::string_view bytes);
// The same, throwing the DeviceError for what.
void write_all(int fd, std::string_view bytes, const std::string& what);
// Makes the folder's entries last; file systems that cannot sync a folder
// say EINVAL, which is no failure.
void sync_folder(int dir, const std::string& what);

// A text file read from its open descriptor as it goes; failures throw
// the DeviceError for what.
std::unique_ptr<TextFile> text_file_of(UniqueFd fd, std::string what);

// Replaces entry of the folder open at dir (a regular file, or none yet)
// with bytes: they go to a new file beside it, which keeps the old one's
// permissions, is synced and then renamed over the old one, so a failure
// (a full disk) leaves the old file as it was and no new one. Just before
// the rename the old file is checked (and locked until it is replaced): a
// name file (unless may_replace_name_file), or a file a program holds, is
// left as it was, with bar set and -1 returned. Else 0, or the errno of
// the failure.
int replace_entry(int dir, const std::string& entry, std::string_view bytes, bool may_replace_name_file,
                  OutputBar& bar);

// replace_entry for a path, as programs that take paths (kvatool) name
// their outputs: through a link, the file it leads to is replaced; a path
// that leads to a terminal, a pipe or a device is written to directly.
int replace_file(const std::string& path, std::string_view bytes, bool may_replace_name_file, OutputBar& bar);

struct RecordFileState;

class PosixDisk : public Disk {
public:
    // folders[0] is A:, folders[7] is H:; a drive without a folder is not
    // ready (71). A drive whose folder is not set or cannot be opened is
    // noted in problems (when given), with the variable that sets it.
    // program_folder holds the files that come with the program (the
    // owner's manual), looked for when the current folder has none.
    // settings_folder keeps the settings file when the current folder has
    // none (the user's settings folder, made when it is first written).
    explicit PosixDisk(DriveFolders folders, DeviceProblems* problems = nullptr,
                       std::optional<std::string> program_folder = std::nullopt,
                       std::optional<std::string> settings_folder = std::nullopt);

    // A: is the current folder unless KORVELLA_DRIVE_A says otherwise; the
    // other drives are set up only by their variables. The program folder
    // is the one the program was built to be installed with; the settings
    // folder is settings_folder_from_environment().
    static PosixDisk from_environment(DeviceProblems* problems = nullptr);

    std::unique_ptr<RecordFile> open_records(const std::string& name) override;
    std::optional<FileId> id_of(const std::string& name) override;
    void test_open(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    std::unique_ptr<TextFile> open_text(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;
    std::string read_program_file(const std::string& name) override;
    // A settings file found in the current folder is read and replaced
    // there; without one, it is the one in the settings folder.
    std::string read_settings_file(const std::string& name) override;
    void write_settings_file(const std::string& name, std::string_view bytes) override;

private:
    // The folder of a drive letter ('A'..'H', or 0 for the current folder);
    // nullopt when the drive is not set up.
    std::optional<std::string> folder_of(char drive) const;

    // The live state of a record file open here that is the file id;
    // nullptr when there is none.
    std::shared_ptr<RecordFileState> open_here(const FileId& id);

    DriveFolders folders_;
    DeviceProblems* problems_;
    std::optional<std::string> program_folder_;
    std::optional<std::string> settings_folder_;

    // True when the current folder holds the file (any letter case).
    bool in_current_folder(const std::string& name) const;
    // The record files this disk opened (their own lock covers a rename).
    std::vector<std::weak_ptr<RecordFileState>> open_files_;
};

// The user's settings folder: $XDG_CONFIG_HOME/korvella, else
// $HOME/.config/korvella; nothing when neither is set to an absolute path.
std::optional<std::string> settings_folder_from_environment();

// Names as the disk spells them, for programs that take paths (kvatool):
// the DOS name (CP437, in capitals) that a file name in UTF-8 spells, when
// it is one without a drive (cp437_as_utf8 of cp437.h writes it back);
std::optional<std::string> dos_spelling(const std::string& entry);
// the entry of folder that the program opens under the DOS name (the
// regular file that spells it; else whatever else spells it, which then
// refuses to be opened), nothing when none spells it.
std::optional<std::string> find_dos_entry(const std::string& folder, const std::string& dos_name);

// Text files bigger than this are refused with error 72.
constexpr std::size_t MAX_TEXT_FILE_BYTES = 16u * 1024u * 1024u;

}  // namespace kva::platform
