#pragma once
// A Session for kvatool: the name-file code runs on it unchanged. The
// screen, keyboard, sound and printer do nothing; the disk opens the path
// it is given. What the shared code would show on the screen is left in
// the session (areas.message_showing, names.file_state) for kvatool to
// tell in plain words.
#include <memory>
#include <string>

#include "platform/platform.h"
#include "session.h"

namespace kva::kvatool {

class NullConsole : public platform::Console {
public:
    void put(int, int, std::string_view, std::uint8_t) override {}
    void clear(std::uint8_t) override {}
    void set_colours(std::uint8_t attr) override { colours_ = attr; }
    std::uint8_t colours() const override { return colours_; }
    void set_cursor(int row, int col) override { row_ = row; col_ = col; }
    int cursor_row() const override { return row_; }
    int cursor_col() const override { return col_; }
    void show_cursor(bool) override {}
    void set_cursor_shape(int, int) override {}
    void echo(std::string_view) override {}
    void new_line() override {}
    void flush() override {}
    bool monochrome() const override { return false; }

private:
    std::uint8_t colours_ = 0x07;
    int row_ = 1, col_ = 1;
};

class NullKeyboard : public platform::Keyboard {
public:
    platform::Key read_key() override { return platform::Key::character(platform::CHAR_ESC); }
    std::optional<platform::Key> poll_key() override { return std::nullopt; }
};

class NullSound : public platform::Sound {
public:
    void tone(int, double) override {}
};

class NullClock : public platform::Clock {
public:
    void pause_ms(int) override {}
};

class NullPrinter : public platform::PrinterPort {
public:
    void open() override {}
    bool is_open() const override { return false; }
    void write(std::string_view) override {}
    void end_job() override {}
    void close() override {}
};

class AmpleMemory : public platform::Memory {
public:
    long long free_text_bytes() override { return 1LL << 30; }
};

// Record files at ordinary paths, read in runs (see read_in_runs); nothing
// else of a drive is used.
class PathDisk : public platform::Disk {
public:
    // batched: written records are handed over at each sync (see batch_writes).
    PathDisk(bool read_only, bool batched) : read_only_(read_only), batched_(batched) {}
    std::unique_ptr<platform::RecordFile> open_records(const std::string& name) override;
    void test_open(const std::string& name) override;
    // A text file (a letter) at a path, read as it goes.
    std::unique_ptr<platform::TextFile> open_text(const std::string& name) override;
    std::string read_file(const std::string& name) override;
    void write_file(const std::string& name, std::string_view bytes) override;
    void rename(const std::string& old_name, const std::string& new_name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> list(char drive) override;

private:
    bool read_only_;
    bool batched_;
};

// A session whose name file in memory is the file at path. Its printer
// does nothing unless one is given (it must outlive the session).
struct ToolSession {
    ToolSession(const std::string& path, bool read_only, bool batched = false,
                platform::PrinterPort* printer_port = nullptr);
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    NullConsole console;
    NullKeyboard keyboard;
    NullSound sound;
    NullClock clock;
    PathDisk disk;
    NullPrinter printer;
    AmpleMemory memory;
    platform::Platform platform;
    std::unique_ptr<Session> session;

    // The message the shared code showed since the last call (0: none),
    // and forgets it.
    int take_message();
};

// A message of the program in plain words for the command line.
std::string message_in_words(int message);

}  // namespace kva::kvatool
