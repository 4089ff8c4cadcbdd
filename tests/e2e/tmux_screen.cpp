/*
 * Drives a program in a detached tmux session and reads its screen back as text. The TmuxScreen
 * constructor writes a tmux configuration and a shell script into the harness folder, then starts
 * a server whose pane runs that script. Later calls go through tmux(), which spawns a tmux client
 * on the same socket and returns its output; the waits poll such calls until a condition holds or
 * time runs out. The script prints a marked line when the program ends, which wait_for_exit looks
 * for, and then waits for the Enter that close_wrapper sends. A ScratchFolder must outlive the
 * screen, which keeps a reference to it.
 */
#include "e2e/tmux_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kva::e2e {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A file that cannot be opened reads as empty, which the /proc look-ups below count on when a
// process ends between two reads.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment for tmux: UTF-8, and not attached to any tmux the tests
// may run inside.
std::vector<std::string> client_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view var(*e);
        // LC_ALL and LANG are dropped here because they are appended below; otherwise the list
        // could hold two values for one name.
        if (var.rfind("TMUX=", 0) == 0 || var.rfind("TMUX_PANE=", 0) == 0 || var.rfind("LC_ALL=", 0) == 0 ||
            var.rfind("LANG=", 0) == 0)
            continue;
        env.emplace_back(var);
    }
    env.emplace_back("LANG=C.UTF-8");
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a program (no shell) and collects its standard output.
CommandResult run_command(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy that dup2 puts on
    // standard output survives there.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Built on the first call and kept, so later changes to this process's environment do not
    // reach tmux.
    static const std::vector<std::string> env_strings = client_environment();
    std::vector<char*> envp;
    for (const std::string& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end, or the read loop would never see end of file.
    close(fds[1]);
    CommandResult result;
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaped only after the output has been read to its end: a child blocked on a full pipe would
    // never exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported the way a shell does it: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The newline that ends the last row adds no empty row, while blank rows in between are kept, so
// an index still matches a screen row.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

int next_id() {
    static std::atomic<int> id{0};
    return ++id;
}

}  // namespace

std::vector<std::string> utf8_characters(std::string_view text) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4
        // is 0xE, so 3. A stray continuation byte counts as one character, so the loop always
        // moves on.
        std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        n = std::min(n, text.size() - i);
        chars.emplace_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

// ---- ScratchFolder

ScratchFolder::ScratchFolder(std::string_view label) {
    fs::path base = fs::path(KVA_BINARY).parent_path() / "e2e-scratch";
    fs::create_directories(base);
    std::string pattern = (base / (std::string(label) + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside pattern itself, so root_ can be taken from pattern only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder in " + base.string());
    root_ = pattern;
    fs::create_directory(drive());
    fs::create_directory(harness());
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// ---- TmuxScreen

TmuxScreen::TmuxScreen(const ScratchFolder& folder, ProgramOptions options)
    : folder_(folder),
      socket_("kva-e2e-" + std::to_string(getpid()) + "-" + std::to_string(next_id())),
      cols_(options.cols) {
    const fs::path conf = folder.harness() / "tmux.conf";
    // The status line is off so that the program gets all the rows asked for. remain-on-exit keeps
    // the pane after its shell ends, without which close_wrapper could not read pane_dead. The
    // temporary stream closes at the end of the statement, so the file is complete before tmux
    // reads it.
    std::ofstream(conf) << "set -g status off\n"
                           "set -g remain-on-exit on\n"
                           "set -g history-limit 2000\n"
                           "set -sg escape-time 0\n";

    std::string printer = options.printer.empty() ? folder.printer_file().string() : options.printer;
    std::string program_env = "TERM=" + shell_quote(options.term) +
                              " LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0"
                              " XDG_CONFIG_HOME=" + shell_quote(folder.config().string()) +
                              // A sheet index of the run's own, made by its first look-up.
                              " XDG_CACHE_HOME=" + shell_quote((folder.harness() / "cache").string()) +
                              " KORVELLA_DRIVE_A=" + shell_quote(folder.drive().string()) +
                              " KORVELLA_PRINTER=" + shell_quote(printer);
    // These follow the fixed variables, and env lets the later assignment win, so a test can
    // override for example TERM.
    for (const std::string& e : options.env) program_env += " " + shell_quote(e);
    std::string wrapper;
    for (const std::string& w : options.wrapper) wrapper += shell_quote(w) + " ";
    std::string args;
    for (const std::string& a : options.args) args += " " + shell_quote(a);

    const fs::path script = folder.harness() / "run.sh";
    // The modes are read before and after the run and compared as text. The mark is printed after
    // a newline because the program may leave the cursor in mid-row and wait_for_exit accepts it
    // only at the start of a line. The last read keeps the shell, and so the final screen, alive.
    std::ofstream(script) << "# Runs korvella, then tells how it ended and whether the terminal modes came back.\n"
                             "cd " << shell_quote(folder.drive().string()) << " || exit 111\n"
                             "before=$(stty -g)\n"
                             "env " << program_env << " " << wrapper
                          << shell_quote(options.binary.empty() ? std::string(KVA_BINARY) : options.binary) << args
                          << " 2>"
                          << shell_quote((folder.harness() / "stderr.txt").string()) << "\n"
                             "status=$?\n"
                             "after=$(stty -g)\n"
                             "if [ \"$before\" = \"$after\" ]; then tty=same; else tty=changed; fi\n"
                             "printf '\\n" << EXIT_MARK << " status=%s tty=%s\\n' \"$status\" \"$tty\"\n"
                             "read -r reply\n";

    tmux({"-f", conf.string(), "new-session", "-d", "-s", "kva", "-x", std::to_string(options.cols), "-y",
          std::to_string(options.rows), "sh " + shell_quote(script.string())});
}

TmuxScreen::~TmuxScreen() {
    try {
        // Calls run_command directly, so a server that is already gone is only an ignored status.
        run_command({"tmux", "-L", socket_, "kill-server"});
    } catch (...) {
    }
}

std::string TmuxScreen::tmux(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"tmux", "-u", "-L", socket_};
    full.insert(full.end(), args.begin(), args.end());
    CommandResult r = run_command(full);
    if (r.status != 0) throw std::runtime_error("tmux " + args.front() + " failed (status " + std::to_string(r.status) + ")");
    return r.out;
}

void TmuxScreen::keys(std::initializer_list<std::string_view> names) {
    std::vector<std::string> args = {"send-keys", "-t", "kva"};
    for (std::string_view n : names) args.emplace_back(n);
    tmux(args);
}

// Without -l tmux would look the text up as a key name: "Up" would move the cursor instead of
// typing two letters.
void TmuxScreen::type(std::string_view text) { tmux({"send-keys", "-t", "kva", "-l", std::string(text)}); }

std::vector<std::string> TmuxScreen::lines() {
    std::vector<std::string> rows = split_lines(tmux({"capture-pane", "-p", "-t", "kva"}));
    for (std::string& row : rows) {
        auto n = static_cast<int>(utf8_characters(row).size());
        // capture-pane leaves out trailing blanks, so "abc" on an 80-column screen gets 77 back.
        // The length is counted in characters, not bytes.
        if (n < cols_) row.append(static_cast<std::size_t>(cols_ - n), ' ');
    }
    return rows;
}

std::vector<std::string> TmuxScreen::lines_with_colours() {
    return split_lines(tmux({"capture-pane", "-p", "-e", "-t", "kva"}));
}

std::string TmuxScreen::text_at(int row, int col, int length) {
    std::vector<std::string> rows = lines();
    if (row < 1 || row > static_cast<int>(rows.size())) return {};
    std::vector<std::string> chars = utf8_characters(rows[static_cast<std::size_t>(row - 1)]);
    std::string out;
    // A range is cut at the right edge: column 79, length 5 on 80 columns gives two characters. A
    // column below 1 gives nothing.
    for (int c = col; c < col + length && c >= 1 && c <= static_cast<int>(chars.size()); ++c)
        out += chars[static_cast<std::size_t>(c - 1)];
    return out;
}

std::string TmuxScreen::pane_format(std::string_view format) {
    std::string out = tmux({"display-message", "-p", "-t", "kva", std::string(format)});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::pair<int, int> TmuxScreen::cursor() {
    std::istringstream in(pane_format("#{cursor_y} #{cursor_x}"));
    int y = -1, x = -1;
    in >> y >> x;
    // tmux counts from 0. An empty answer leaves both at -1 and so gives (0, 0), which is no real
    // position.
    return {y + 1, x + 1};
}

std::string TmuxScreen::history() { return tmux({"capture-pane", "-p", "-t", "kva", "-S", "-", "-E", "-"}); }

bool TmuxScreen::wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so even a zero timeout checks the condition once. An exception
        // from cond, such as a failed tmux call, ends the wait.
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(25ms);
    }
}

bool TmuxScreen::wait_for_text(int row, int col, std::string_view text, std::chrono::milliseconds timeout) {
    const auto length = static_cast<int>(utf8_characters(text).size());
    return wait_until([&] { return text_at(row, col, length) == text; }, timeout);
}

bool TmuxScreen::wait_for_cursor(int row, int col, std::chrono::milliseconds timeout) {
    return wait_until([&] { return cursor() == std::pair{row, col}; }, timeout);
}

bool TmuxScreen::stays_unchanged(const std::vector<std::string>& screen, std::chrono::milliseconds quiet) {
    const auto end = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < end) {
        if (lines() != screen) return false;
        std::this_thread::sleep_for(25ms);
    }
    // One last look after the quiet time. The screen is only sampled, so a change undone between
    // two looks goes unnoticed.
    return lines() == screen;
}

std::string TmuxScreen::wait_for_exit(std::chrono::milliseconds timeout) {
    std::string exit_line;
    wait_until(
        [&] {
            // Searches the scrolled-off lines too, since the mark may no longer be on the visible
            // screen.
            for (const std::string& line : split_lines(history()))
                if (line.rfind(EXIT_MARK, 0) == 0) {
                    exit_line = line.substr(0, line.find_last_not_of(' ') + 1);
                    return true;
                }
            return false;
        },
        timeout);
    return exit_line;
}

bool TmuxScreen::close_wrapper(std::chrono::milliseconds timeout) {
    // Call this after wait_for_exit; while the program still runs, the Enter would go to it
    // instead of the script's read.
    keys({"Enter"});
    return wait_until([&] { return pane_format("#{pane_dead}") == "1"; }, timeout);
}

void TmuxScreen::resize(int cols, int rows) {
    tmux({"resize-window", "-t", "kva", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    // lines() pads to this width, so it changes only once tmux has accepted the new size.
    cols_ = cols;
}

namespace {

// The parent of a process, "" when it is gone.
std::string parent_of(const std::string& pid) {
    std::string stat = read_file(fs::path("/proc") / pid / "stat");
    // The command name in parentheses may itself hold blanks or parentheses, so fields are counted
    // from the last one: "42 (a b) S 7" gives state S and parent 7.
    std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return {};
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    return ppid;
}

}  // namespace

int TmuxScreen::program_pid() {
    const std::string wrapper = pane_format("#{pane_pid}");
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm = read_file(entry.path() / "comm");
        if (comm.rfind("korvella", 0) != 0) continue;
        const std::string ppid = parent_of(name);
        // The program is the shell's child, or its grandchild when a wrapper sits between. The
        // empty check matters because parent_of("") would read /proc/stat.
        if (ppid == wrapper || (!ppid.empty() && parent_of(ppid) == wrapper)) return std::stoi(name);
    }
    return -1;
}

std::string TmuxScreen::program_stderr() { return read_file(folder_.harness() / "stderr.txt"); }

std::string TmuxScreen::dump() {
    std::ostringstream out;
    out << "screen:\n";
    // A dead tmux server must not cost the failure message its stderr part, so the error becomes
    // text.
    try {
        int row = 0;
        for (const std::string& line : lines()) {
            ++row;
            out << (row < 10 ? " " : "") << row << "|" << line << "|\n";
        }
        auto [r, c] = cursor();
        out << "cursor at row " << r << ", column " << c << "\n";
    } catch (const std::exception& e) {
        out << "(no screen: " << e.what() << ")\n";
    }
    std::string err = program_stderr();
    if (!err.empty()) out << "stderr:\n" << err;
    return out.str();
}

std::string mapped_files(TmuxScreen& screen) {
    const std::string shell = screen.pane_format("#{pane_pid}");
    std::string children = read_file("/proc/" + shell + "/task/" + shell + "/children");
    // Takes the shell's first child whatever its name, so under a wrapper these are the wrapper's
    // mappings, unlike program_pid. With no child the result is empty.
    const std::string program = children.substr(0, children.find(' '));
    return read_file("/proc/" + program + "/maps");
}

}  // namespace kva::e2e
