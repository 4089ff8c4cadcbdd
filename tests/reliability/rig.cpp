/*
 * Disk operations are noted in a log and then passed to the fake disk, so an operation that throws
 * still leaves its entry. Files opened for records come back in a wrapper that writes to the same
 * log. The printer keeps its bytes in the fake printer's output and divides them into pieces that
 * follow on from each other, each with the context of its moment. The Rig ties these parts to a
 * Session that can be replaced while the disk, the log and the pieces live on.
 */
#include "reliability/rig.h"

namespace kva::reliability {

namespace {

// A record file whose operations are logged one by one (runs of records
// too, so that every record of a run can be the one that fails).
class LoggingRecordFile : public platform::RecordFile {
public:
    // Keeps a reference to the disk, so the LoggingDisk must outlive the files it opened; the
    // wrapped file is owned.
    LoggingRecordFile(LoggingDisk& disk, std::unique_ptr<platform::RecordFile> file)
        : disk_(disk), file_(std::move(file)) {}

    void read(int record, platform::RecordBytes& out) override {
        // The note comes first because it takes its number from the counter plus one: with 7
        // operations done, this read is logged as 8.
        disk_.note("read " + std::to_string(record));
        file_->read(record, out);
    }
    void read_many(int record, int count, std::uint8_t* out) override {
        platform::RecordBytes one;
        // Three records from 21 are logged as "read 21", "read 22" and "read 23"; if the second
        // throws, the first is already in out.
        for (int i = 0; i < count; ++i) {
            read(record + i, one);
            std::copy(one.begin(), one.end(), out + static_cast<std::size_t>(i) * platform::RECORD_BYTES);
        }
    }
    void write(int record, const platform::RecordBytes& bytes) override {
        disk_.note("write " + std::to_string(record));
        file_->write(record, bytes);
    }
    void write_many(int record, int count, const std::uint8_t* bytes) override {
        platform::RecordBytes one;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* from = bytes + static_cast<std::size_t>(i) * platform::RECORD_BYTES;
            std::copy(from, from + platform::RECORD_BYTES, one.begin());
            // A failure here leaves the earlier records of the run written and the later ones
            // untouched.
            write(record + i, one);
        }
    }
    void sync() override {
        disk_.note("sync");
        file_->sync();
    }
    std::int64_t size() override { return file_->size(); }
    std::optional<platform::FileId> id() const override { return file_->id(); }

private:
    LoggingDisk& disk_;
    std::unique_ptr<platform::RecordFile> file_;
};

}  // namespace

std::unique_ptr<platform::RecordFile> LoggingDisk::open_records(const std::string& name) {
    note("open " + name);
    return std::make_unique<LoggingRecordFile>(*this, disk_.open_records(name));
}

// Not logged: asking which file a name is touches no file.
std::optional<platform::FileId> LoggingDisk::id_of(const std::string& name) { return disk_.id_of(name); }

void LoggingDisk::test_open(const std::string& name) {
    note("test " + name);
    disk_.test_open(name);
}

std::string LoggingDisk::read_file(const std::string& name) {
    note("read file " + name);
    return disk_.read_file(name);
}

void LoggingDisk::write_file(const std::string& name, std::string_view bytes) {
    note("write file " + name);
    disk_.write_file(name, bytes);
}

void LoggingDisk::rename(const std::string& old_name, const std::string& new_name) {
    note("rename " + old_name + " " + new_name);
    disk_.rename(old_name, new_name);
}

void LoggingDisk::remove(const std::string& name) {
    note("remove " + name);
    disk_.remove(name);
}

std::vector<std::string> LoggingDisk::list(char drive) {
    note(std::string("list ") + drive);
    return disk_.list(drive);
}

void PrintoutRecorder::cut_off() {
    // With the last piece ending at 300 and the output now at 420, this records 300 to 420 and the
    // next piece starts at 420.
    pieces.push_back({start_, output.size(), false, describe ? describe() : nullptr});
    start_ = output.size();
}

void PrintoutRecorder::open() {
    FakePrinter::open();
    if (forward) forward->open();
}

void PrintoutRecorder::write(std::string_view bytes) {
    try {
        // The bytes are recorded before they are forwarded, so a piece cut off by the real printer
        // includes the bytes it refused.
        FakePrinter::write(bytes);
        if (forward) forward->write(bytes);
    } catch (const platform::DeviceError&) {
        cut_off();
        throw;
    }
}

void PrintoutRecorder::begin_label_block(int lines) {
    if (!forward) return;
    try {
        forward->begin_label_block(lines);
    } catch (const platform::DeviceError&) {
        cut_off();
        throw;
    }
}

void PrintoutRecorder::end_job() {
    FakePrinter::end_job();
    if (forward) {
        try {
            forward->end_job();
        } catch (const platform::DeviceError&) {
            cut_off();
            // Leaving here keeps the same bytes from being recorded a second time as handed over.
            throw;
        }
    }
    pieces.push_back({start_, output.size(), true, describe ? describe() : nullptr});
    start_ = output.size();
}

Rig::Rig() : session_(std::make_unique<Session>(platform)) {
    printer.describe = [this] { return context(); };
}

// The context is shared by printouts as long as nothing in it changed.
std::shared_ptr<const PrintContext> Rig::context() {
    // A snapshot is never altered, only replaced, so earlier pieces keep the state they were
    // printed from.
    const Session& s = *session_;
    const PrintContext* last = last_context_.get();
    if (!last || last->files != disk.files || last->file_name != s.names.file_name ||
        last->label_setup != s.setups.label_setup || last->letter_setup != s.setups.letter_setup)
        last_context_ = std::make_shared<const PrintContext>(
            PrintContext{disk.files, s.names.file_name, s.setups.label_setup, s.setups.letter_setup});
    return last_context_;
}

// The new session is built before the old one is destroyed; references taken from session()
// earlier are then invalid.
void Rig::restart() { session_ = std::make_unique<Session>(platform); }

}  // namespace kva::reliability
