#include "kvatool/name_files.h"
#include "editing/name_file.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "namefile/name_record.h"
#include "platform/shared/device_error.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "platform/shared/ascii_case.h"

namespace kva::kvatool {


std::string error_words(int error_number) { return message_in_words(shell::message_for_error(error_number)); }

// The system's words for errno, begun in lower case like kvatool's own.
std::string system_words(int errno_value) {
    std::string words = std::strerror(errno_value);
    if (!words.empty()) words[0] = platform::ascii_lower(words[0]);
    return words;
}

PathKind path_kind(const std::string& path) {
    struct stat st {};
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
        auto file = read_in_runs(open_path_records(path, true));
        int names = 0;
        platform::RecordBytes record;
        for (int slot = 1, last = namefile::slots_in_file(file->size()); slot <= last; ++slot) {
            file->read(namefile::record_number_of_slot(slot), record);
            if (namefile::slot_content(record.data()) == namefile::SlotContent::name) ++names;
        }
        return names;
    } catch (const platform::DeviceError&) {
        return std::nullopt;
    }
}

}  // namespace

void tell_output_refused(const std::string& path, platform::OutputBar bar, std::ostream& err) {
    err << "kvatool: " << harmless(path) << ": " << platform::output_bar_words(bar);
    if (bar == platform::OutputBar::name_file) {
        if (std::optional<int> names = names_in(path)) err << " (" << *names << (*names == 1 ? " name)" : " names)");
        err << "; give another name, or --force to replace it\n";
    } else {
        err << "; it is left as it is: give another name\n";
    }
}

bool output_may_replace(const std::string& path, bool force, std::ostream& err) {
    platform::OutputBar bar = platform::check_output(path).bar;
    if (bar == platform::OutputBar::none || (bar == platform::OutputBar::name_file && force)) return true;
    tell_output_refused(path, bar, err);
    return false;
}

// Opens the tool's name file; on failure tells why on err and gives
// nothing. A file whose index had to be rebuilt is said to be.
std::unique_ptr<ToolSession> opened(std::unique_ptr<ToolSession> tool, const std::string& path,
                                    namefile::OpenMode mode, std::ostream& err) {
    Session& s = *tool->session;
    editing::open_name_file(s, mode);
    const int message = tool->take_message();
    if (s.names.file_state == namefile::NO_FILE) {
        err << "kvatool: " << harmless(path) << ": " << message_in_words(message) << "\n";
        return nullptr;
    }
    if (s.names.file_state == namefile::FILE_CHANGED)
        err << "kvatool: " << harmless(path) << ": "
            << message_in_words(shell::number(shell::Message::index_not_current)) << "\n";
    return tool;
}

// Opens an existing name file for reading; on failure tells why on err.
std::unique_ptr<ToolSession> open_for_reading(const std::string& path, std::ostream& err) {
    if (std::string why = missing_file_words(path_kind(path)); !why.empty()) {
        err << "kvatool: " << harmless(path) << ": " << why << "\n";
        return nullptr;
    }
    return opened(std::make_unique<ToolSession>(path, true), path, namefile::OPEN_EXISTING, err);
}

}  // namespace kva::kvatool
