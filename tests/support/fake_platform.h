#pragma once
// The fake platform the unit tests run on: a cell grid, a scripted
// keyboard, recorded tones and pauses, an in-memory disk with fault
// injection, and a printer that captures bytes and fails on demand.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/shared/device_problems.h"
#include "platform/platform.h"
#include "session.h"

namespace kva::test {

class FakeConsole : public platform::Console {
public:
    struct Cell { std::uint8_t ch = ' '; std::uint8_t attr = 0x07; };

    void put(int row, int col, std::string_view text, std::uint8_t attr) override;
    void clear(std::uint8_t attr) override;
    void set_colours(std::uint8_t attr) override { colours_ = attr; }
    std::uint8_t colours() const override { return colours_; }
    void set_cursor(int row, int col) override { row_ = row; col_ = col; }
    int cursor_row() const override { return row_; }
    int cursor_col() const override { return col_; }
    void show_cursor(bool visible) override { cursor_visible = visible; }
    void set_cursor_shape(int start, int end) override { shape_start = start; shape_end = end; }
    void echo(std::string_view text) override;
    void new_line() override;
    void flush() override { ++flushes; }
    bool monochrome() const override { return mono; }
    void keep_screen_at_exit() override { screen_kept = true; }
    void colours_chosen(bool chosen) override { chosen_colours = chosen; }

    // Reading back.
    std::string row_text(int row) const;             // all 80 cells of the row
    std::string text_at(int row, int col, int n) const;
    std::uint8_t attr_at(int row, int col) const;
    const Cell& cell(int row, int col) const;
    // Number of cells written by put/echo/clear since the last reset.
    long writes = 0;

    bool mono = false;
    bool cursor_visible = false;
    bool screen_kept = false;
    std::optional<bool> chosen_colours;  // what colours_chosen was last told
    int shape_start = -1, shape_end = -1;
    int flushes = 0;

private:
    void scroll();
    std::array<Cell, platform::SCREEN_ROWS * platform::SCREEN_COLS> cells_{};
    std::uint8_t colours_ = 0x07;
    int row_ = 1, col_ = 1;
};

// Thrown when a test's key script runs out: the routine under test was
// still waiting for a key.
struct ScriptEnd : std::runtime_error {
    ScriptEnd() : std::runtime_error("key script ran out") {}
};

class FakeKeyboard : public platform::Keyboard {
public:
    platform::Key read_key() override;
    std::optional<platform::Key> poll_key() override;

    // Queue keys: ordinary text, or special keys by name.
    FakeKeyboard& type(std::string_view text);
    FakeKeyboard& press(platform::Key k) { keys.push_back(k); return *this; }
    FakeKeyboard& scan(std::uint8_t code) { return press(platform::Key::scan(code)); }
    FakeKeyboard& enter() { return press(platform::Key::character(13)); }
    FakeKeyboard& esc() { return press(platform::Key::character(27)); }
    FakeKeyboard& fkey(int n) { return scan(static_cast<std::uint8_t>(58 + n)); }
    // The keys queued after this reach the program only once it waits for
    // a key: a printout's Esc tests (polls) before then find none.
    FakeKeyboard& when_waiting() { return press(WAIT_MARK); }
    static constexpr platform::Key WAIT_MARK{true, 0};

    std::deque<platform::Key> keys;
    int polls = 0;
};

class FakeSound : public platform::Sound {
public:
    void tone(int hz, double ticks) override { tones.emplace_back(hz, ticks); }
    std::vector<std::pair<int, double>> tones;
};

class FakeClock : public platform::Clock {
public:
    void pause_ms(int ms) override { pauses.push_back(ms); }
    std::vector<int> pauses;
};

class FakeMemory : public platform::Memory {
public:
    long long free_text_bytes() override { return free_bytes; }
    long long free_bytes = 1 << 20;
};

// An open record file of the fake disk: the file it holds and whether that
// is still the one under its name.
struct FakeOpenFile {
    std::string key;        // "A:NAMES", following renames
    std::uint64_t id = 0;   // the file's id (FakeDisk::id_of)
    bool read_only = false;
    bool detached = false;  // removed or replaced under it: it holds orphan
    std::string orphan;
};

// An in-memory disk. Files live in a map keyed by "D:NAME" (drive letter
// always given; names without a drive are on drive A). Fault injection:
// fail_after(n, number) makes the (n+1)-th following operation that
// touches a file fail with that error number (n = 0: the next one).
// A record file open here locks its file as on a real disk: it cannot be
// opened again (unless both are read-only) nor removed.
class FakeDisk : public platform::Disk {
public:
    std::unique_ptr<platform::RecordFile> open_records(const std::string& name) override;
    std::optional<platform::FileId> id_of(const std::string& name) override;
    void test_open(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;

    void fail_after(int count, int number) { fail_countdown_ = count; fail_number_ = number; }
    // Every operation fails with number from now on (0: stop failing).
    void fail_always(int number) { always_number_ = number; }

    // Files ("A:NAMES") that can be read but not written: they open for
    // reading only, and their writes fail with 70.
    std::set<std::string> read_only;
    // Records that cannot be read, as on a bad sector: every read of
    // them fails with number (from unreadable_record).
    std::map<std::pair<std::string, int>, int> unreadable;
    void unreadable_record(const std::string& name, int record, int number) { unreadable[{key(name), record}] = number; }
    // Files ("A:NAMES") another program holds open: opening, renaming or
    // removing them fails with 84.
    std::set<std::string> held_elsewhere;
    // Drives that are another drive's folder: same_folder['B'] = 'A' makes
    // B:NAMES the very file A:NAMES.
    std::map<char, char> same_folder;

    // What a program that takes no locks does to a file: removes it, or
    // puts another file under its name. A record file open on it keeps the
    // file it holds, as on a real disk.
    void remove_behind(const std::string& name);
    void replace_behind(const std::string& name, std::string bytes);

    // Direct access for tests: the bytes of a file ("A:NAMES").
    std::string& bytes(const std::string& name) { return files[where(name)]; }
    bool has(const std::string& name) const { return files.count(where(name)) != 0; }
    std::map<std::string, std::string> files;
    std::string drives = "ABCDEFGH";  // drives that are ready
    long operations = 0;              // operations counted (reads, writes, ...)

    // Called by every operation; throws when a fault is due.
    void step();
    static std::string key(const std::string& name);
    // The key of a name on its drive's folder.
    std::string where(const std::string& name) const;

    // The record files open here; an open file follows its rename, as on
    // a real disk.
    std::vector<std::weak_ptr<FakeOpenFile>> open_files;
    // The record file open here on the file under key; nullptr when none.
    std::shared_ptr<FakeOpenFile> open_here(const std::string& key);
    // An open file whose name went puts its bytes back under it (71 when
    // another file holds the name now).
    void put_back(FakeOpenFile& file);

private:
    std::uint64_t id_for(const std::string& key);
    // The file under key goes; files open on it keep its bytes.
    void drop(const std::string& key);

    int fail_countdown_ = -1;
    int fail_number_ = 0;
    int always_number_ = 0;
    std::map<std::string, std::uint64_t> ids_;
    std::uint64_t next_id_ = 1;
};

class FakePrinter : public platform::PrinterPort {
public:
    void open() override;
    bool is_open() const override { return open_; }
    void write(std::string_view bytes) override;
    void end_job() override {
        if (std::exchange(fail_end_job, false)) throw platform::DeviceError(platform::ERR_DEVICE_TIMEOUT, "job lost");
        ++jobs;
    }
    void close() override { open_ = false; }
    bool keeps_cut_off_output() const override { return keeps_cut_off; }
    bool drops_cut_off_jobs() const override { return drops_cut_off; }
    bool closes_up_blank_lines() const override { return closes_up; }

    std::string output;             // every byte that reached the printer
    long fail_at_byte = -1;         // the byte (0-based, over the whole run) that fails
    bool fail_open = false;
    bool fail_writes = false;       // every write fails
    bool fail_end_job = false;      // the next end of a job fails
    bool keeps_cut_off = true;      // false: a failure drops the printout, as a spooler does
    bool drops_cut_off = false;     // true: a failure cancels the whole job, as a CUPS queue does
    bool closes_up = false;         // true: empty address lines close up, as on the PDF printer
    int jobs = 0;

private:
    bool open_ = false;
};

// A complete fake platform and a Session on it.
struct TestRig {
    FakeConsole console;
    FakeKeyboard keyboard;
    FakeSound sound;
    FakeClock clock;
    FakeDisk disk;
    FakePrinter printer;
    FakeMemory memory;
    // The fakes note nothing; a test notes a problem as a real device would.
    platform::DeviceProblems problems;
    platform::Platform platform{console, keyboard, sound, clock, disk, printer, memory, &problems};
    Session session{platform};
};

}  // namespace kva::test
