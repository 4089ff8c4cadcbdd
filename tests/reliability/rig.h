#pragma once
// The whole program on the fake platform, for the reliability harnesses:
// keys come from a driver as the program asks for them, every disk
// operation is logged by kind, and the printer remembers where each
// printout ended (handed over, or cut off by a failure).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace kva::reliability {

// Asks its driver for each key when the program waits for one.
class DrivenKeyboard : public platform::Keyboard {
public:
    // The next key; throws test::ScriptEnd to end the run.
    std::function<platform::Key()> next;
    // A key waiting while the program prints (nothing by default).
    std::function<std::optional<platform::Key>()> waiting;

    platform::Key read_key() override { return next(); }
    std::optional<platform::Key> poll_key() override { return waiting ? waiting() : std::nullopt; }
};

// A disk operation as the harness names it: "open A:NAMES", "read 21",
// "write 2", "sync", "test A:OTHER", ...
struct DiskOperation {
    std::string what;
    long number = 0;  // FakeDisk::operations once it ran (1, 2, ...)
};

// The fake disk behind a layer that logs each operation before the fake
// counts it (and fails it, when a fault is due). One logged operation is
// one step of the fake disk, so fault N of FakeDisk::fail_after is the
// operation logged as number N + 1 after it was set.
class LoggingDisk : public platform::Disk {
public:
    explicit LoggingDisk(test::FakeDisk& disk) : disk_(disk) {}

    std::unique_ptr<platform::RecordFile> open_records(const std::string& name) override;
    std::optional<platform::FileId> id_of(const std::string& name) override;
    void test_open(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;

    void note(std::string what) { log.push_back({std::move(what), disk_.operations + 1}); }
    test::FakeDisk& fake() { return disk_; }

    std::vector<DiskOperation> log;

private:
    test::FakeDisk& disk_;
};

using Files = std::map<std::string, std::string>;  // FakeDisk::files

// What the program had been asked for when a printout was handed over:
// the files on the disk, the name file in memory, the set-up entries.
struct PrintContext {
    Files files;
    std::string file_name;
    std::array<std::string, 8> label_setup;
    std::array<std::string, 7> letter_setup;
};

// The fake printer, cut into printouts: each piece of output ends where a
// printout was handed over (end_job) or where a write failed.
class PrintoutRecorder : public test::FakePrinter {
public:
    struct Piece {
        std::size_t begin = 0, end = 0;  // bytes of output
        bool handed_over = false;        // false: cut off by a failure
        std::shared_ptr<const PrintContext> context;
    };

    void open() override;
    void write(std::string_view bytes) override;
    void end_job() override;
    void begin_label_block(int lines) override;
    bool places_labels() const override { return forward ? forward->places_labels() : false; }
    bool keeps_cut_off_output() const override {
        return forward ? forward->keeps_cut_off_output() : FakePrinter::keeps_cut_off_output();
    }

    std::vector<Piece> pieces;
    // A real printer the bytes go on to (the PDF printer); its failures
    // are the printer's, and it decides about label sheets and cut-off
    // output.
    platform::PrinterPort* forward = nullptr;
    // Tells the context of a printout as it ends.
    std::function<std::shared_ptr<const PrintContext>()> describe;

private:
    void cut_off();

    std::size_t start_ = 0;
};

// A complete platform and a session on it. restart() begins a new run of
// the program on the same disk (as after X and starting it again).
struct Rig {
    Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Session& session() { return *session_; }
    void restart();

    test::FakeConsole console;
    DrivenKeyboard keyboard;
    test::FakeSound sound;
    test::FakeClock clock;
    test::FakeDisk disk;
    LoggingDisk logged{disk};
    PrintoutRecorder printer;
    test::FakeMemory memory;
    platform::Platform platform{console, keyboard, sound, clock, logged, printer, memory};
    // Files the harness put on the disk that the program did not write.
    std::set<std::string> foreign_files;

private:
    std::shared_ptr<const PrintContext> context();

    std::unique_ptr<Session> session_;
    std::shared_ptr<const PrintContext> last_context_;
};

}  // namespace kva::reliability
