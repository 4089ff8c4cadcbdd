/*
 * Removes or renames the files that sit beside a name file, one suffix at a time. A failure does
 * not stop the loop: it is collected as a trouble with its errno, while an absent file counts as
 * done. Both the move and the removal by path go through remove_side_files, which works relative
 * to an open folder.
 */
#include "platform/disk/side_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/shared/unique_fd.h"
#include "platform/shared/unique_file.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

// Removes one entry; false (errno set) on a failure other than its absence.
bool remove_entry(int dir, const std::string& entry) { return ::unlinkat(dir, entry.c_str(), 0) == 0 || errno == ENOENT; }

}  // namespace

std::vector<SideFileTrouble> remove_side_files(int dir, const std::string& entry) {
    std::vector<SideFileTrouble> troubles;
    for (std::string_view suffix : SIDE_FILE_SUFFIXES) {
        const std::string side = entry + std::string(suffix);
        if (!remove_entry(dir, side)) troubles.push_back({side, errno, false});
    }
    return troubles;
}

std::vector<SideFileTrouble> move_side_files(int dir, const std::string& from, const std::string& to) {
    // Whatever the new name had beside it belonged to no file of that name.
    std::vector<SideFileTrouble> troubles = remove_side_files(dir, to);
    for (std::string_view suffix : SIDE_FILE_SUFFIXES) {
        const std::string old_side = from + std::string(suffix), new_side = to + std::string(suffix);
        const int error = rename_without_replacing(dir, old_side, new_side);
        // ENOENT means from had no side file with this suffix, so there is nothing to carry over.
        if (error == 0 || error == ENOENT) continue;
        // The trouble keeps the rename's error when the removal succeeds, but the removal's own
        // errno when that fails too and the old file stays.
        if (remove_entry(dir, old_side))
            troubles.push_back({old_side, error, true});
        else
            troubles.push_back({old_side, errno, false});
    }
    return troubles;
}

std::vector<SideFileTrouble> remove_side_files_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "NAMES" gives ".", "/NAMES" gives "/" and "a/b/NAMES" gives "a/b"; without the middle case
    // the root would become an empty path.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return {};  // nothing in it can be reached
    std::vector<SideFileTrouble> troubles = remove_side_files(dir.get(), entry);
    // The prefix keeps its slash: for "a/NAMES" it is the first 7 - 5 = 2 characters, "a/"; for a
    // bare name it is empty.
    const std::string prefix = path.substr(0, path.size() - entry.size());
    for (SideFileTrouble& t : troubles) t.entry = prefix + t.entry;
    return troubles;
}

std::string side_file_trouble_words(const SideFileTrouble& trouble) {
    std::string reason = std::strerror(trouble.error);
    // The reason stands in brackets within a sentence, so its first letter is lowered.
    if (!reason.empty()) reason[0] = ascii_lower(reason[0]);
    return trouble.entry + (trouble.removed ? ": could not take the new name (" : ": could not be removed (") +
           reason + (trouble.removed ? "); it was removed" : ")");
}

}  // namespace kva::platform
