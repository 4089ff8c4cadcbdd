#pragma once
// What the commands of kvatool share: the fields of a CSV row, kvatool's
// words for failures, what a path names, and opening a name file.
#include <array>
#include <memory>
#include <ostream>
#include <string>

#include "kvatool/tool_platform.h"
#include "namefile/index_io.h"
#include "platform/disk/output_check.h"

namespace kva::kvatool {

constexpr int CSV_FIELDS = 9;  // NAME to CODE
constexpr std::array<const char*, CSV_FIELDS> FIELD_NAMES = {"name",  "add1",  "add2",  "add3", "dear",
                                                             "phone", "misc1", "misc2", "code"};

// The message of a program error number, in kvatool's words.
std::string error_words(int error_number);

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

// Opens the tool's name file; on failure tells why on err and gives
// nothing. A file whose index had to be rebuilt is said to be.
std::unique_ptr<ToolSession> opened(std::unique_ptr<ToolSession> tool, const std::string& path,
                                    namefile::OpenMode mode, std::ostream& err);

// Opens an existing name file for reading; on failure tells why on err.
std::unique_ptr<ToolSession> open_for_reading(const std::string& path, std::ostream& err);

}  // namespace kva::kvatool
