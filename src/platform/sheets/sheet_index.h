#pragma once
// The sheet index: the label library of a template folder kept as one
// small file under $XDG_CACHE_HOME/korvella (~/.cache/korvella when unset),
// with the size and time of each of the folder's *.xml files as they were
// when it was made. While every file still has them, a look-up is answered
// from the index alone, without the sheets module and libxml2; a missing,
// damaged or stale index is made again from the files.
#include <optional>
#include <string>
#include <vector>

#include "platform/sheets/label_templates.h"

namespace kva::platform {

// Where the index is kept (empty when neither XDG_CACHE_HOME nor HOME is
// set, and no index is kept).
std::string sheet_index_path();

// A file of the folder as the index knows it.
struct FileStamp {
    std::string name;
    long long size = -1;  // -1: it could not be looked at
    long long modified_ns = 0;
    long long changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The folder's *.xml files, by name; nothing when the folder cannot be
// listed.
std::optional<std::vector<FileStamp>> stamp_template_files(const std::string& folder);

// The library the index at path holds for the folder, when it was made
// from the files as they are now (stamps).
std::optional<LabelLibrary> indexed_library(const std::string& path, const std::string& folder,
                                            const std::vector<FileStamp>& stamps);

// The same for a look-up by words (library_holding of it), reading only
// the sheets it takes.
std::optional<LabelLibrary> indexed_library_holding(const std::string& path, const std::string& folder,
                                                    const std::vector<FileStamp>& stamps,
                                                    const std::vector<std::string>& words);

// Writes the index (a file replaced whole); false when it could not be,
// which costs the next look-up time and nothing else.
bool store_sheet_index(const std::string& path, const std::string& folder, const std::vector<FileStamp>& stamps,
                       const LabelLibrary& library);

// What a look-up by words takes from a whole library: the sheets whose
// maker, part, paper or description holds a word (ASCII, any letter
// case), with the sheets they are equivalents of or that are equivalents
// of them; and the templates skipped whose sheet or reason holds one, and
// the files skipped whole whose text holds one or that cannot be read as
// text (not a regular file, too large).
LabelLibrary library_holding(const LabelLibrary& library, const std::vector<std::string>& words);

}  // namespace kva::platform
