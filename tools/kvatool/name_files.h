#pragma once
// What the commands of kvatool share: the fields of a CSV row, kvatool's
// words for failures, what a path names, and opening a name file.
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kvatool/path_file.h"
#include "namefile/index_io.h"
#include "platform/disk/output_check.h"

namespace kva::kvatool {

constexpr int CSV_FIELDS = 9;  // NAME to CODE
constexpr std::array<const char*, CSV_FIELDS> FIELD_NAMES = {"name",  "add1",  "add2",  "add3", "dear",
                                                             "phone", "misc1", "misc2", "code"};

// The failure of a device error number, in kvatool's words.
std::string error_words(int error_number);

// kvatool's words for what the name-file library tells.
constexpr const char* INDEX_REBUILT_WORDS =
    "the stored index was out of date or damaged; it was rebuilt from the name records";
constexpr const char* NOT_A_NAME_FILE_WORDS = "not a name file";
constexpr const char* INDEX_FULL_WORDS = "the name file is full (1800 names)";
constexpr const char* INDEX_STORED_WORDS = "index stored";

// The system's words for errno, begun in lower case like kvatool's own.
std::string system_words(int errno_value);

// What the path names: nothing, a regular file (with its size), a folder,
// or something else.
struct PathKind {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    long long size = 0;
};
PathKind path_kind(const std::string& path);

// Why a path that exists cannot be used as a file.
std::string not_a_file_words(const PathKind& kind);

// Why a path cannot be opened as an existing file, or "" when it can.
std::string missing_file_words(const PathKind& kind);

// True when an output (a CSV, a vCard, a PDF) may replace what is at
// path; else tells why on err. A name file (known by its content) is
// replaced only with force, a file a program holds by a lock never.
bool output_may_replace(const std::string& path, bool force, std::ostream& err);

// Tells on err why the output does not replace path (bar is not none).
void tell_output_refused(const std::string& path, platform::OutputBar bar, std::ostream& err);

// A name file at a path as the name-file library has it in memory, on
// the disk that opens the path.
struct NameFile {
    // batched: written records are handed over at each sync (see batch_writes).
    NameFile(const std::string& path, bool read_only, bool batched = false);
    NameFile(const NameFile&) = delete;
    NameFile& operator=(const NameFile&) = delete;

    PathDisk disk;
    namefile::NameIndex names;
};

// What opening a name file came to: the file in memory (nothing when it
// did not open) and the library's outcome, or why it did not open.
struct OpenedFile {
    std::unique_ptr<NameFile> file;
    namefile::OpenOutcome outcome = namefile::OpenOutcome::not_a_name_file;
    std::string failure;  // in kvatool's words, when there is no file
    // A file made anew starts without the files kept beside one of its
    // name before (platform/disk/side_files.h); those that could not be
    // removed, in words.
    std::vector<std::string> side_troubles;
};
// without_name: a new file is made without a name, which it takes at
// PathDisk::take_name (see PathDisk::open_without_name).
OpenedFile open_name_file(const std::string& path, namefile::OpenMode mode, bool read_only, bool batched = false,
                          bool without_name = false);
// Tells on err the side files a file made anew could not be rid of.
void tell_side_troubles(const OpenedFile& opening, std::ostream& err);

// Opens the name file at path; on failure tells why on err and gives
// nothing. A file whose index had to be rebuilt is said to be.
std::unique_ptr<NameFile> opened(const std::string& path, namefile::OpenMode mode, bool read_only, bool batched,
                                 std::ostream& err, bool without_name = false);

// Opens an existing name file for reading; on failure tells why on err.
std::unique_ptr<NameFile> open_for_reading(const std::string& path, std::ostream& err);

}  // namespace kva::kvatool
