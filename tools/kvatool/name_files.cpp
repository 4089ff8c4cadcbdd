/*
 * Answers what a path names, whether an output may replace it, and opens name files, turning
 * failures into kvatool's words. open_name_file does the opening and reports through OpenedFile
 * without printing; opened wraps it and writes the messages to err, and open_for_reading first
 * checks that the path names a regular file. Device errors caught here end as text or as an absent
 * count, while other exceptions pass through to the caller.
 */
#include "kvatool/name_files.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "namefile/name_record.h"
#include "platform/disk/side_files.h"
#include "platform/shared/device_error.h"
#include "text/ascii_case.h"

namespace kva::kvatool {


// Numbers without a case of their own, such as ERR_BAD_FILE_NAME, come out as "disk error".
std::string error_words(int error_number) {
    switch (error_number) {
        case platform::ERR_FILE_NOT_FOUND: return "file not found";
        case platform::ERR_FILE_EXISTS: return "file exists";
        case platform::ERR_DISK_FULL: return "disk full";
        case platform::ERR_WRITE_PROTECTED: return "write-protected or access denied";
        case platform::ERR_NOT_READY: return "drive not ready";
        case platform::ERR_MEDIA: return "disk media error";
        case platform::ERR_IN_USE: return "in use by another program (KORVELLA or kvatool has it open)";
        default: return "disk error";
    }
}

// The system's words for errno, begun in lower case like kvatool's own.
std::string system_words(int errno_value) {
    std::string words = std::strerror(errno_value);
    if (!words.empty()) words[0] = platform::ascii_lower(words[0]);
    return words;
}

PathKind path_kind(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link is judged by its target. Any failure of stat, not
    // only a missing path, gives the all-false PathKind.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), static_cast<long long>(st.st_size)};
}

// Why a path that exists cannot be used as a file.
std::string not_a_file_words(const PathKind& kind) {
    return kind.folder ? "is a folder, not a file" : "not a regular file";
}

// Why a path cannot be opened as an existing file, or "" when it can.
std::string missing_file_words(const PathKind& kind) {
    if (!kind.exists) return system_words(ENOENT);
    return kind.regular ? "" : not_a_file_words(kind);
}

namespace {

// The names a name file holds by its records (deleted ones and free slots
// not counted), or nothing when it cannot be read.
std::optional<int> names_in(const std::string& path) {
    try {
        // Opened read-only, so counting never creates the file; reading in runs fetches up to 100
        // records at once instead of one per slot.
        auto file = read_in_runs(open_path_records(path, true));
        int names = 0;
        platform::RecordBytes record;
        for (int slot = 1, last = namefile::slots_in_file(file->size()); slot <= last; ++slot) {
            file->read(namefile::record_number_of_slot(slot), record);
            if (namefile::slot_content(record.data()) == namefile::SlotContent::name) ++names;
        }
        return names;
    } catch (const platform::DeviceError&) {
        // A read that fails midway drops the count so far, so no partial number is told.
        return std::nullopt;
    }
}

}  // namespace

void tell_output_refused(const std::string& path, platform::OutputBar bar, std::ostream& err) {
    err << "kvatool: " << harmless(path) << ": " << platform::output_bar_words(bar);
    if (bar == platform::OutputBar::name_file) {
        // Without a count the message simply leaves out the brackets.
        if (std::optional<int> names = names_in(path)) err << " (" << *names << (*names == 1 ? " name)" : " names)");
        err << "; give another name, or --force to replace it\n";
    } else {
        // --force is not offered here, because output_may_replace lets it lift the name_file bar
        // only.
        err << "; it is left as it is: give another name\n";
    }
}

bool output_may_replace(const std::string& path, bool force, std::ostream& err) {
    platform::OutputBar bar = platform::check_output(path).bar;
    if (bar == platform::OutputBar::none || (bar == platform::OutputBar::name_file && force)) return true;
    tell_output_refused(path, bar, err);
    return false;
}

NameFile::NameFile(const std::string& path, bool read_only, bool batched) : disk(read_only, batched) {
    // The library's open call is given only the disk and this index, so the path has to be in
    // place before it.
    names.file_name = path;
}

OpenedFile open_name_file(const std::string& path, namefile::OpenMode mode, bool read_only, bool batched,
                          bool without_name) {
    OpenedFile opening;
    auto file = std::make_unique<NameFile>(path, read_only, batched);
    // Must precede the library's open: the first open_records of the disk uses up this request.
    if (without_name) file->disk.open_without_name();
    try {
        opening.outcome = namefile::open_name_file(file->disk, file->names, mode);
    } catch (const platform::DeviceError& e) {
        // outcome still holds its default not_a_name_file here, so callers must test file, not
        // outcome, to tell a device error apart.
        opening.failure = error_words(e.number());
        return opening;
    }
    if (opening.outcome == namefile::OpenOutcome::not_a_name_file) {
        opening.failure = NOT_A_NAME_FILE_WORDS;
        return opening;
    }
    // Side files are removed only for a file just created and writable; beside an existing file
    // they are left alone. A failed removal is recorded but does not fail the opening.
    if (opening.outcome == namefile::OpenOutcome::created && !read_only) {
        for (const platform::SideFileTrouble& t : platform::remove_side_files_of(path))
            opening.side_troubles.push_back(platform::side_file_trouble_words(t));
    }
    opening.file = std::move(file);
    return opening;
}

void tell_side_troubles(const OpenedFile& opening, std::ostream& err) {
    for (const std::string& words : opening.side_troubles) err << "kvatool: " << harmless(words) << "\n";
}

std::unique_ptr<NameFile> opened(const std::string& path, namefile::OpenMode mode, bool read_only, bool batched,
                                 std::ostream& err, bool without_name) {
    OpenedFile opening = open_name_file(path, mode, read_only, batched, without_name);
    if (!opening.file) {
        err << "kvatool: " << harmless(path) << ": " << opening.failure << "\n";
        return nullptr;
    }
    if (opening.outcome == namefile::OpenOutcome::rebuilt)
        err << "kvatool: " << harmless(path) << ": " << INDEX_REBUILT_WORDS << "\n";
    tell_side_troubles(opening, err);
    // The move is needed because file is a member of a local, which a return does not move by
    // itself.
    return std::move(opening.file);
}

std::unique_ptr<NameFile> open_for_reading(const std::string& path, std::ostream& err) {
    // Checked before opening so that a missing path or a folder gets its specific reason; a
    // failure after this check is still told by opened.
    if (std::string why = missing_file_words(path_kind(path)); !why.empty()) {
        err << "kvatool: " << harmless(path) << ": " << why << "\n";
        return nullptr;
    }
    return opened(path, namefile::OPEN_EXISTING, true, false, err);
}

}  // namespace kva::kvatool
