/*
 * Lets the program's own Session run inside a command-line tool, with name files opened by path
 * through PathDisk. ToolSession puts the devices together, builds the Session on them and gives it
 * the file's path. Afterwards take_message fetches the message number the session left, and
 * message_in_words turns it into text.
 */
#include "kvatool/tool_platform.h"

#include "kvatool/path_file.h"

namespace kva::kvatool {

namespace {

// Being noreturn, it lets read_file and list end without a return value; the caller gets a
// DeviceError instead.
[[noreturn]] void unsupported() {
    throw platform::DeviceError(platform::ERR_BAD_FILE_NAME, "not available in kvatool");
}

}  // namespace

// Reads go through read_in_runs in either mode; batch_writes is wrapped around that only when the
// disk was made batched.
std::unique_ptr<platform::RecordFile> PathDisk::open_records(const std::string& name) {
    auto file = read_in_runs(open_path_records(name, read_only_));
    return batched_ ? batch_writes(std::move(file)) : std::move(file);
}
// Opens read-only whatever read_only_ says, and drops the opened file at once.
void PathDisk::test_open(const std::string& name) { open_path_records(name, true); }
std::unique_ptr<platform::TextFile> PathDisk::open_text(const std::string& name) { return open_path_text(name); }
std::string PathDisk::read_file(const std::string&) { unsupported(); }
void PathDisk::write_file(const std::string&, std::string_view) { unsupported(); }
void PathDisk::rename(const std::string&, const std::string&) { unsupported(); }
void PathDisk::remove(const std::string&) { unsupported(); }
std::vector<std::string> PathDisk::list(char) { unsupported(); }

// A null printer_port selects the session's own printer. A port passed in stays the caller's
// property.
ToolSession::ToolSession(const std::string& path, bool read_only, bool batched, platform::PrinterPort* printer_port)
    : disk(read_only, batched),
      platform{console, keyboard, sound, clock, disk, printer_port != nullptr ? *printer_port : printer, memory},
      session(std::make_unique<Session>(platform)) {
    session->settings.beeps_off = 1;
    session->names.file_name = path;
}

// Reading clears both the message and error_code, so a second call gives 0 and an old error is not
// taken for one from the next step. Read error_code before calling this if it is needed.
int ToolSession::take_message() {
    int shown = session->areas.message_showing;
    session->areas.message_showing = 0;
    session->error_code = 0;
    return shown;
}

std::string message_in_words(int message) {
    switch (message) {
        case 8: return "index stored";
        case 12: return "the stored index was out of date or damaged; it was rebuilt from the name records";
        case 60: return "file not found";
        case 61: return "disk full";
        case 62: return "write-protected or access denied";
        case 63: return "drive not ready";
        case 64: return "disk media error";
        case 65: return "disk error";
        case 66: return "file exists";
        case 70: return "not a name file";
        case 74: return "in use by another program (KORVELLA or kvatool has it open)";
        case 76: return "the name file is full (1800 names)";
        // A number without words here is still shown, so 75 gives "message 75".
        default: return "message " + std::to_string(message);
    }
}

}  // namespace kva::kvatool
