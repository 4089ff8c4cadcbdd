#pragma once
// Drives A: to H: as folders of the file system. Every drive letter names a
// folder (KORVELLA_DRIVE_A ... KORVELLA_DRIVE_H); a name without a drive
// means the process's working directory. Names are DOS names, looked up
// case-insensitively and created in capitals.
#include <array>
#include <optional>
#include <string>

#include "platform/disk/disk.h"

namespace kva::platform {

class DeviceProblems;

constexpr int DRIVE_COUNT = 8;
using DriveFolders = std::array<std::optional<std::string>, DRIVE_COUNT>;

// The program's error number for an errno value of a file operation.
int error_number_for_errno(int error);

// Throws the DeviceError for an errno value; what names the file.
[[noreturn]] void throw_for_errno(int error, const std::string& what);

class PosixDisk : public Disk {
public:
    // folders[0] is A:, folders[7] is H:; a drive without a folder is not
    // ready (71). A drive whose folder is not set or cannot be opened is
    // noted in problems (when given), with the variable that sets it.
    // program_folder holds the files that come with the program (the
    // owner's manual), looked for when the current folder has none.
    explicit PosixDisk(DriveFolders folders, DeviceProblems* problems = nullptr,
                       std::optional<std::string> program_folder = std::nullopt);

    // A: is the current folder unless KORVELLA_DRIVE_A says otherwise; the
    // other drives are set up only by their variables. The program folder
    // is the one the program was built to be installed with.
    static PosixDisk from_environment(DeviceProblems* problems = nullptr);

    std::unique_ptr<RecordFile> open_records(const std::string& name) override;
    void test_open(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    std::unique_ptr<TextFile> open_text(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;
    std::string read_program_file(const std::string& name) override;

private:
    // The folder of a drive letter ('A'..'H', or 0 for the current folder);
    // nullopt when the drive is not set up.
    std::optional<std::string> folder_of(char drive) const;

    DriveFolders folders_;
    DeviceProblems* problems_;
    std::optional<std::string> program_folder_;
};

// Text files bigger than this are refused with error 72.
constexpr std::size_t MAX_TEXT_FILE_BYTES = 16u * 1024u * 1024u;

}  // namespace kva::platform
