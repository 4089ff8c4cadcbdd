#pragma once
// The files kvatool keeps beside a name file, named as the name file's
// entry with a suffix: the UIDs of the cards imported into it (NAMES.uid)
// and the state of its sync with a vdir (NAMES.sync). They tell of that
// one file: they go when it goes, take its new name when it is renamed,
// and a file made anew under the name starts without them. Both programs
// keep them so.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

constexpr std::string_view UID_FILE_SUFFIX = ".uid";
constexpr std::string_view SYNC_STATE_SUFFIX = ".sync";
constexpr std::array<std::string_view, 2> SIDE_FILE_SUFFIXES = {UID_FILE_SUFFIX, SYNC_STATE_SUFFIX};

// A side file that did not follow its name file as it should have.
struct SideFileTrouble {
    std::string entry;     // its name in the folder
    int error = 0;         // the errno of the step that failed
    bool removed = false;  // it could not be renamed and was removed instead
};

// Removes the side files of entry in the folder open at dir; one that is
// not there is no trouble. What could not be removed is returned.
std::vector<SideFileTrouble> remove_side_files(int dir, const std::string& entry);

// Once entry from has been renamed to: the side files to has (left by a
// file gone before) are removed and those of from take to's names. One
// that cannot be renamed is removed, so that no stale one stays under
// either name; the troubles are returned. The name file itself is never
// touched.
std::vector<SideFileTrouble> move_side_files(int dir, const std::string& from, const std::string& to);

// remove_side_files for the name file at a path (kvatool's way of naming
// it); the troubles' entries are paths.
std::vector<SideFileTrouble> remove_side_files_of(const std::string& path);

// A trouble in words, begun with the side file's name: "NAMES.sync: could
// not be removed (permission denied)".
std::string side_file_trouble_words(const SideFileTrouble& trouble);

}  // namespace kva::platform
