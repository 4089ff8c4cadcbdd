#pragma once
// End-to-end harness: the built korvella in a detached tmux session of its
// own, keys sent with send-keys, the screen read back with capture-pane.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kva::e2e {

using namespace std::chrono_literals;

// How long a wait for the screen lasts before it counts as failed.
constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = 10s;

// A folder of one test, removed with everything in it at the end. drive()
// is the program's current folder and drive A:, harness() holds what the
// harness itself needs (tmux set-up, the wrapper script, the program's
// stderr), so that a directory listing shows only the test's own files.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view label = "e2e");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path drive() const { return root_ / "drive"; }
    std::filesystem::path harness() const { return root_ / "harness"; }
    // XDG_CONFIG_HOME of the program, so that no test reads or writes the
    // settings of the user who runs the tests.
    std::filesystem::path config() const { return root_ / "config"; }
    // The file KORVELLA_PRINTER names unless a test says otherwise.
    std::filesystem::path printer_file() const { return drive() / "PRINTER.TXT"; }

private:
    std::filesystem::path root_;
};

struct ProgramOptions {
    int cols = 80;
    int rows = 25;
    std::string term = "xterm-256color";
    // KORVELLA_PRINTER; empty: the folder's printer_file().
    std::string printer;
    // More variables for the program, "NAME=value".
    std::vector<std::string> env;
    // A program the binary runs under, with its arguments (strace ...).
    std::vector<std::string> wrapper;
    // The korvella to run; empty: the one of this build.
    std::string binary;
    // Its command line arguments.
    std::vector<std::string> args;
};

// The running program. Destroying it ends the tmux server and so the
// program (it gets SIGHUP), also when a test fails half-way.
class TmuxScreen {
public:
    // The line the wrapper prints after the program ended, e.g.
    // "KVA-EXIT status=0 tty=same" (tty=changed when the terminal modes
    // were not given back). The wrapper then waits for Enter, so that the
    // terminal can still be looked at.
    static constexpr const char* EXIT_MARK = "KVA-EXIT";

    explicit TmuxScreen(const ScratchFolder& folder, ProgramOptions options = {});
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    // Keys by tmux name ("Escape", "F1", "Up", "Enter", "BSpace", "C-c", "a").
    void keys(std::initializer_list<std::string_view> names);
    // Text typed as it is (send-keys -l).
    void type(std::string_view text);

    // The visible screen: one string of UTF-8 text per row, each padded
    // with blanks to the width.
    std::vector<std::string> lines();
    // The visible screen with its colours as terminal escape sequences
    // (capture-pane -e), one string per row.
    std::vector<std::string> lines_with_colours();
    // Characters col .. col+length-1 of a row, both 1-based.
    std::string text_at(int row, int col, int length);
    // Cursor position, 1-based (row, col).
    std::pair<int, int> cursor();
    // A tmux format value of the pane, e.g. "#{cursor_flag}".
    std::string pane_format(std::string_view format);
    // Everything the pane shows and has scrolled away.
    std::string history();

    // Polls the screen every 25 ms until cond holds; false on timeout.
    bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    bool wait_for_text(int row, int col, std::string_view text, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    bool wait_for_cursor(int row, int col, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    // True when the screen has not changed for quiet (it is checked all the while).
    bool stays_unchanged(const std::vector<std::string>& screen, std::chrono::milliseconds quiet);
    // Waits until the program has ended; returns the wrapper's exit line
    // ("KVA-EXIT status=N tty=same"), empty on timeout.
    std::string wait_for_exit(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
    // After the program has ended: lets the wrapper end too; true when the
    // pane's process is gone.
    bool close_wrapper(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

    void resize(int cols, int rows);
    // The process id of korvella itself (also under a wrapper); -1 when it
    // is not running.
    int program_pid();
    // What the program wrote on stderr (sanitizer reports, its last word).
    std::string program_stderr();
    // The screen and stderr, for a failure message.
    std::string dump();

private:
    std::string tmux(const std::vector<std::string>& args);

    const ScratchFolder& folder_;
    std::string socket_;
    int cols_;
};

// Splits UTF-8 text into its characters.
std::vector<std::string> utf8_characters(std::string_view text);

// The libraries the running korvella has mapped (the child of the pane's shell).
std::string mapped_files(TmuxScreen& screen);

}  // namespace kva::e2e
