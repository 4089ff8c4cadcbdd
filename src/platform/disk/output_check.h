#pragma once
// What keeps an output (a CSV, a PDF, a printout, the settings) off a
// file: a name file, known by its content whatever its name, and a file
// that an open program holds by a lock (a name file in use, in this
// program or another). Both programs ask this before they write over or
// append to a file that a user named.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/shared/unique_fd.h"

namespace kva::platform {

// A name file carries this tag in bytes 248..254 of its first record (an
// index record, or the out-of-date mark): the program opens any file that
// does as a name file, rebuilding its index when that cannot be trusted.
constexpr std::string_view NAME_FILE_TAG = "NAME1.1";
constexpr std::size_t NAME_FILE_TAG_OFFSET = 247;

// True when the first bytes of a file carry the tag; a file too short to
// hold it (an empty one) is not a name file.
bool has_name_file_tag(std::string_view first_bytes);

enum class OutputBar {
    none,       // the output may go there
    name_file,  // the file is a name file that nobody holds
    held,       // a program holds the file by a lock
};

// The bar and, when the file is there and free, the file itself locked
// (exclusively, on an open file description of its own), so that no
// program can open it until the output has replaced it: drop the check
// after the change. lock is not valid when nothing is there or the path
// names no regular file (a device, a pipe), which holds no name file.
struct OutputCheck {
    OutputBar bar = OutputBar::none;
    UniqueFd lock;
};

// The file at path, following links as an open does. A lock is tested by
// taking one without waiting (flock, as the programs lock their name
// files), and a record lock (fcntl) of another program is looked for.
OutputCheck check_output(const std::string& path);
// The same for an entry of the folder open at dir.
OutputCheck check_output_at(int dir, const std::string& entry);
// The regular file open at fd (any access mode), for an output that is
// already open; a file not regular is never barred.
OutputCheck check_output(int fd);

// Why the output does not go there, as the end of a sentence that begins
// with the file's name ("CLUB: is a name file"); empty for none.
std::string output_bar_words(OutputBar bar);

}  // namespace kva::platform
