// Kill trials: the real korvella in a real pseudo-terminal (tmux), editing
// a name file at random, killed with SIGKILL: at a random moment, or at
// each write and sync it makes (strace strikes the Nth pwrite64, fsync,
// rename ... of a session). The file is then opened again (kvatool export,
// and now and then the program itself) and compared with what was
// confirmed saved.
//
// A name counts as confirmed saved once the editor has left it and the
// screen shows the next form (a blank form after F1): the program draws
// that form only after the name's record was handed to the system, with
// the out-of-date mark synced before it. A name confirmed deleted (the
// form no longer shows it after F3 and Y) counts as gone. A name whose
// keys were sent but not confirmed when the program died may be either.
// After a kill, every confirmed name must be in the file, no confirmed
// deletion may come back, no name may be listed twice or be one never
// typed, and the file must open. A saved name whose change or deletion
// was under way may be there or not.
//
//   kill_trials [--random N] [--crash-sessions N] [--max-points N]
//               [--actions N] [--seed S] [--reopen-every N] [--only-trial K]
//
// The last line of its output is the figures line; the exit status is 1
// when any trial lost a name or broke a rule.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_screen.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using kva::e2e::ProgramOptions;
using kva::e2e::ScratchFolder;
using kva::e2e::TmuxScreen;

// The system calls that are crash points: every way the program changes a
// file. Text files are written with write() to a temporary file (like the
// terminal, so not counted) and then synced and renamed: their crash
// points are the fsync and the rename.
const std::vector<std::string> CRASH_CALLS = {"pwrite64", "pwritev", "fsync",  "fdatasync", "rename",
                                              "renameat", "renameat2", "unlink", "unlinkat", "ftruncate"};

constexpr int FORM_ROW = 8, FORM_COL = 14, NAME_WIDTH = 30;
constexpr int START_NAMES = 20;

std::string trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

std::string name_of(int id) {
    static const char* const SURNAMES[] = {"Abbot", "Baker", "Carey", "Dunne", "Ellis", "Frost", "Grant", "Hardy", "Irwin", "Jones"};
    char buf[16];
    std::snprintf(buf, sizeof buf, "N%05d ", id);
    return buf + std::string(SURNAMES[id % 10]);
}

struct Run {
    int status = -1;
    std::string out;
};

Run run(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Run r;
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (rc == 0 && ::waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

// The settings line KVA.DEF holds: nine numbers in zones of 14 characters
// (a blank or minus sign, the digits, blanks), the drive, the line end.
std::string settings_line(int beeps_off, int text, int background) {
    std::string line;
    for (int v : {beeps_off, text, background, 0, 0, 0, 0, 0, 0}) {
        std::string zone = (v < 0 ? "-" : " ") + std::to_string(std::abs(v));
        zone.resize(14, ' ');
        line += zone;
    }
    return line + "A:\r\n";
}

struct Settings {
    int beeps_off = 0, text = 7, background = 0;
    std::string line() const { return settings_line(beeps_off, text, background); }
};

// What the screen confirmed.
struct Model {
    std::set<std::string> saved;    // confirmed in the file
    std::set<std::string> gone;     // confirmed deleted (or renamed away)
    std::set<std::string> typed;    // every name ever typed or imported
    // A saved name being changed or deleted, not yet confirmed: a kill may
    // leave it or take it (then the new name, or nothing, is there).
    std::string leaving;
    std::string replaced_by;  // the new name of a change under way

    long confirmed = 0;
    // The settings confirmed written (none: KVA.DEF may be missing), and
    // the ones being written, which a kill may or may not have let through.
    std::optional<Settings> settings_written;
    std::optional<Settings> settings_pending;
    Settings settings;  // as the program holds them
    void save(const std::string& n) {
        saved.insert(n);
        gone.erase(n);
        ++confirmed;
    }
    void drop(const std::string& n) {
        saved.erase(n);
        gone.insert(n);
        if (leaving == n) {
            leaving.clear();
            replaced_by.clear();
        }
    }
};

enum class Action { add, change, remove, page, store, retrieve, labels, letters, colours, beeps };

// How often each action comes in a session.
const std::vector<std::pair<Action, int>> ACTION_WEIGHTS = {
    {Action::add, 10},   {Action::change, 3},  {Action::remove, 3},  {Action::page, 2},    {Action::store, 2},
    {Action::retrieve, 1}, {Action::labels, 2}, {Action::letters, 2}, {Action::colours, 2}, {Action::beeps, 2},
};

// The letter F prints: five placeholders, as LINES TO USE starts.
constexpr const char* LETTER_TEXT = "BLANK\r\nBLANK\r\nBLANK\r\nBLANK\r\n\r\nDear BLANK,\r\n\r\nOur news.\r\n";

std::vector<Action> session_actions(unsigned seed, int count) {
    std::mt19937 r(seed);
    int total = 0;
    for (auto& [a, w] : ACTION_WEIGHTS) total += w;
    std::vector<Action> out;
    for (int i = 0; i < count; ++i) {
        int pick = static_cast<int>(r() % static_cast<unsigned>(total));
        for (auto& [a, w] : ACTION_WEIGHTS) {
            if (pick < w) {
                out.push_back(a);
                break;
            }
            pick -= w;
        }
    }
    return out;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ProgramGone {};
struct NoAnswer {
    std::string what;
};

// One running program and the keys a user types into it.
class Editing {
public:
    Editing(TmuxScreen& screen, Model& model, std::function<void()> after_send)
        : screen_(screen), model_(model), after_send_(std::move(after_send)) {}

    // The settings file the program writes: the starting folder holds
    // none, so it is the one in the settings folder.
    void on_settings_file(std::filesystem::path path) { settings_file_ = std::move(path); }

    void attach() {
        screen_.wait_until([&] { return (pid_ = screen_.program_pid()) > 0; }, 10s);
        if (pid_ <= 0) throw NoAnswer{"the program did not start"};
    }
    int pid() const { return pid_; }

    // Running, and not a zombie. /proc is read with read(2): a process that
    // goes away meanwhile makes the read fail, which streams would throw.
    bool alive() const {
        if (::kill(pid_, 0) != 0) return false;
        const int fd = ::open(("/proc/" + std::to_string(pid_) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) return false;
        const std::string all(buf, static_cast<std::size_t>(n));
        std::size_t p = all.rfind(')');
        return p != std::string::npos && p + 2 < all.size() && all[p + 2] != 'Z';
    }

    void wait(const std::function<bool()>& cond, const std::string& what) {
        bool ok = screen_.wait_until([&] { return !alive() || cond(); }, 15s);
        if (!alive()) throw ProgramGone{};
        if (!ok) throw NoAnswer{what + "\n" + screen_.dump()};
    }
    void keys(std::initializer_list<std::string_view> k) {
        screen_.keys(k);
        after_send_();
    }
    void type(const std::string& t) {
        screen_.type(t);
        after_send_();
    }
    std::string form_name() { return trimmed(screen_.text_at(FORM_ROW, FORM_COL, NAME_WIDTH)); }
    bool blank_form() { return form_name().empty() && screen_.cursor() == std::pair{FORM_ROW, FORM_COL}; }
    bool at_menu() { return screen_.text_at(23, 49, 17) == "SELECT BY LETTER:"; }

    void to_blank_form() {
        keys({"F1"});
        wait([&] { return blank_form(); }, "F1 gives a blank form");
    }
    void edit_from_menu() {
        type("E");
        wait([&] { return screen_.cursor().first == FORM_ROW; }, "E shows the form");
        to_blank_form();
    }
    void store_from_editor() {
        keys({"F6"});
        wait([&] { return at_menu(); }, "F6 goes back to the menu");
        type("S");
        wait([&] { return screen_.text_at(22, 14, 17) == "File Index Stored"; }, "S stores the index");
    }

    void start() {
        wait([&] { return at_menu(); }, "the menu at start");
        type("R");
        wait([&] { return screen_.text_at(23, 50, 8) == "EXISTING"; }, "R asks for the file");
        type("NAMES");
        keys({"Enter"});
        wait([&] { return screen_.text_at(22, 8, 29) == "File Loaded - Press E to Edit"; }, "R loads the file");
        edit_from_menu();
    }

    void add(int id) {
        const std::string name = name_of(id);
        model_.typed.insert(name);
        type(name);
        wait([&] { return form_name() == name; }, "the typed name shows");
        keys({"F1"});
        wait([&] { return blank_form(); }, "F1 after a new name gives a blank form");
        model_.save(name);
    }

    // The name before the blank form, or "" when there is none.
    std::string show_a_name() {
        keys({"PgUp"});
        wait([&] { return screen_.cursor() == std::pair{FORM_ROW, FORM_COL}; }, "PgUp shows a name");
        screen_.wait_until([&] { return !form_name().empty(); }, 300ms);
        return form_name();
    }

    void change(int id) {
        const std::string old = show_a_name();
        if (old.empty()) return;
        const std::string name = name_of(id);
        model_.typed.insert(name);
        model_.leaving = old;
        model_.replaced_by = name;
        type(name);
        wait([&] { return form_name() == name; }, "the changed name shows");
        keys({"F1"});
        wait([&] { return blank_form(); }, "F1 after a change gives a blank form");
        model_.drop(old);
        model_.save(name);
    }

    void remove() {
        const std::string old = show_a_name();
        if (old.empty()) return;
        model_.leaving = old;
        keys({"F3"});
        wait([&] { return screen_.text_at(21, 6, 25) == "Press Y to confirm Delete"; }, "F3 asks");
        type("y");
        wait([&] { return form_name() != old; }, "Y deletes the name");
        model_.drop(old);
        to_blank_form();
    }

    void page() {
        keys({"PgUp", "PgUp", "PgDn"});
        std::this_thread::sleep_for(30ms);
        to_blank_form();
    }

    void store() {
        store_from_editor();
        edit_from_menu();
    }

    void retrieve() {
        store_from_editor();
        type("R");
        wait([&] { return screen_.text_at(23, 50, 8) == "EXISTING"; }, "R asks for the file");
        type("NAMES");
        keys({"Enter"});
        wait([&] { return screen_.text_at(22, 8, 29) == "File Loaded - Press E to Edit"; }, "R loads the file");
        edit_from_menu();
    }

    // The main menu's command list is back after a command that covered it.
    bool menu_list() { return screen_.text_at(8, 49, 11) == "D - DISPLAY"; }

    // M or F after S: every name, non-stop, back at the menu.
    void print_all(bool letters) {
        store_from_editor();
        type(letters ? "F" : "M");
        wait([&] { return screen_.text_at(8, letters ? 53 : 56, 5) == (letters ? "FORM " : "LABEL"); }, "the set-up");
        keys({"Enter"});  // the file in memory
        type("Y");
        keys({"Enter"});  // all names
        type("N");
        keys({"Enter"});  // in the order they are in
        if (letters) {
            keys({"Enter"});  // lines to use
            type("LETTER");
            keys({"Enter", "Enter"});
        } else {
            keys({"Enter", "Enter", "Enter", "Enter"});
        }
        wait([&] { return screen_.text_at(24, 53, 17) == "SELECT BY LETTER:"; }, "the print menu");
        type("N");
        wait([&] { return menu_list(); }, "printing ends at the menu");
        edit_from_menu();
    }

    // K: a new text and background colour, written to KVA.DEF.
    void colours(std::mt19937& r) {
        keys({"F6"});
        wait([&] { return at_menu(); }, "F6 goes back to the menu");
        Settings next = model_.settings;
        do {
            next.text = static_cast<int>(r() % 16);
            next.background = static_cast<int>(r() % 8);
        } while (next.text == next.background);
        model_.settings_pending = next;
        type("K");
        wait([&] { return screen_.text_at(23, 49, 17) == "     TEXT (0-15):"; }, "K asks");
        type((std::to_string(next.text) + "  ").substr(0, 2));
        keys({"Enter"});
        type((std::to_string(next.background) + " ").substr(0, 2));
        keys({"Enter"});
        wait([&] { return menu_list() && at_menu(); }, "K ends at the menu");
        confirm_settings(next);
        edit_from_menu();
    }

    // B: the beeps switched, written to KVA.DEF.
    void beeps() {
        keys({"F6"});
        wait([&] { return at_menu(); }, "F6 goes back to the menu");
        Settings next = model_.settings;
        next.beeps_off = next.beeps_off ? 0 : 1;
        model_.settings_pending = next;
        type("B");
        // B's message is written over by the menu prompt at once: the
        // settings count as confirmed when KVA.DEF holds them.
        wait([&] { return file_text(settings_file_) == next.line(); }, "B writes the settings");
        confirm_settings(next);
        edit_from_menu();
    }

    void confirm_settings(const Settings& next) {
        model_.settings = next;
        model_.settings_written = next;
        model_.settings_pending.reset();
    }

    void finish() {
        store_from_editor();
        model_.settings_pending = model_.settings;  // X writes them once more
        type("X");
        wait([&] { return screen_.text_at(20, 27, 28) == "PRESS <Space> FOR DOS PROMPT"; }, "X shows the farewell");
        type(" ");
        wait([&] { return false; }, "a key on the farewell ends the program");
    }

private:
    TmuxScreen& screen_;
    Model& model_;
    std::function<void()> after_send_;
    std::filesystem::path settings_file_;
    int pid_ = -1;
};

struct Figures {
    long trials = 0, random = 0, crash_points = 0, sessions = 0, confirmed = 0;
    long lost = 0, came_back = 0, twice = 0, unknown = 0, not_opened = 0, program_opened = 0;
    long settings_checked = 0, settings_broken = 0;  // KVA.DEF after a kill
    long failures = 0;  // trials that could not be run as planned
};

// Where the program keeps its settings: the starting folder has no KVA.DEF,
// so they go to the settings folder under XDG_CONFIG_HOME.
std::filesystem::path settings_file(const ScratchFolder& folder) { return folder.config() / "korvella" / "KVA.DEF"; }

// A folder with NAMES holding START_NAMES names (made by kvatool import).
void prepare(const ScratchFolder& folder, Model& model) {
    std::ofstream csv(folder.harness() / "start.csv");
    csv << "name\n";
    for (int id = 1; id <= START_NAMES; ++id) {
        csv << name_of(id) << "\n";
        model.typed.insert(name_of(id));
        model.saved.insert(name_of(id));
    }
    csv.close();
    std::ofstream(folder.drive() / "LETTER", std::ios::binary) << LETTER_TEXT;
    run({KVA_TOOL_BINARY, "import", (folder.harness() / "start.csv").string(), (folder.drive() / "NAMES").string()});
}

// The file after the kill, against the model. Returns what is wrong.
std::vector<std::string> compare(const ScratchFolder& folder, const Model& model, Figures& f, bool with_program) {
    std::vector<std::string> problems;
    // KVA.DEF is whole: the settings line last confirmed written, or the
    // one being written; missing only when none was confirmed.
    {
        ++f.settings_checked;
        std::ifstream in(settings_file(folder), std::ios::binary);
        const std::string bytes = file_text(settings_file(folder));
        std::vector<std::string> allowed;
        if (model.settings_written) allowed.push_back(model.settings_written->line());
        if (model.settings_pending) allowed.push_back(model.settings_pending->line());
        const bool missing_allowed = !model.settings_written;
        const bool ok = (!in.is_open() && missing_allowed) ||
                        (in.is_open() && std::find(allowed.begin(), allowed.end(), bytes) != allowed.end());
        if (!ok) {
            ++f.settings_broken;
            problems.push_back("KVA.DEF is not the settings line confirmed (" + std::to_string(bytes.size()) +
                               " bytes): " + bytes);
        }
    }
    Run exported = run({KVA_TOOL_BINARY, "export", (folder.drive() / "NAMES").string()});
    if (exported.status != 0) {
        ++f.not_opened;
        problems.push_back("kvatool export cannot open the file (status " + std::to_string(exported.status) + ")");
        return problems;
    }
    std::map<std::string, int> listed;
    std::istringstream lines(exported.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) ++listed[line.substr(0, line.find(','))];
    for (const std::string& n : model.saved)
        if (!listed.count(n) && n != model.leaving) {
            ++f.lost;
            problems.push_back("lost " + n);
        }
    // A name whose change was under way is there, old or new.
    if (!model.leaving.empty() && !model.replaced_by.empty() && !listed.count(model.leaving) &&
        !listed.count(model.replaced_by)) {
        ++f.lost;
        problems.push_back("lost " + model.leaving + ", which was being changed to " + model.replaced_by);
    }
    for (const std::string& n : model.gone)
        if (listed.count(n)) {
            ++f.came_back;
            problems.push_back("deleted, yet back: " + n);
        }
    for (const auto& [n, times] : listed) {
        if (times > 1) {
            ++f.twice;
            problems.push_back("listed " + std::to_string(times) + " times: " + n);
        }
        if (!model.typed.count(n)) {
            ++f.unknown;
            problems.push_back("a name never typed: " + n);
        }
    }
    if (with_program) {
        // The program itself opens the file.
        TmuxScreen again(folder);
        bool ok = again.wait_for_text(23, 49, "SELECT BY LETTER:");
        if (ok) {
            again.type("R");
            ok = again.wait_for_text(23, 50, "EXISTING");
        }
        if (ok) {
            again.type("NAMES");
            again.keys({"Enter"});
            ok = again.wait_for_text(22, 8, "File Loaded - Press E to Edit");
        }
        if (ok) ++f.program_opened;
        else problems.push_back("the program does not load the file:\n" + again.dump());
    }
    return problems;
}

struct Trial {
    unsigned seed = 1;
    int actions = 0;
    // Random kill: after this many key sends, wait kill_delay and kill.
    long kill_after_sends = -1;
    int kill_delay_ms = 0;
    // Crash point: strace strikes the when-th call of this name.
    std::string call;
    long when = 0;
    // Tracing run: strace writes the calls to this file.
    std::string trace_to;
};

// Plays one session; returns the problems (empty: all well).
std::vector<std::string> play(const Trial& t, Figures& f, bool with_program) {
    ScratchFolder folder("kill");
    Model model;
    prepare(folder, model);
    ProgramOptions options;
    if (!t.call.empty() || !t.trace_to.empty()) {
        std::string set;
        for (const std::string& c : CRASH_CALLS) set += (set.empty() ? "" : ",") + c;
        options.wrapper = {"strace", "-qq", "-o", t.trace_to.empty() ? "/dev/null" : t.trace_to, "-e", "trace=" + set};
        if (!t.call.empty()) {
            options.wrapper.push_back("-e");
            options.wrapper.push_back("inject=" + t.call + ":signal=KILL:when=" + std::to_string(t.when));
        }
    }
    TmuxScreen screen(folder, options);
    long sends = 0;
    int pid = -1;
    bool kill_sent = false;
    Editing editing(screen, model, [&] {
        if (t.kill_after_sends >= 0 && ++sends == t.kill_after_sends) {
            std::this_thread::sleep_for(std::chrono::milliseconds(t.kill_delay_ms));
            ::kill(pid, SIGKILL);
            kill_sent = true;
        }
    });
    std::vector<std::string> problems;
    bool killed = false;
    editing.on_settings_file(settings_file(folder));
    try {
        editing.attach();
        pid = editing.pid();
        editing.start();
        std::mt19937 r(t.seed);
        int next_id = 1000 * static_cast<int>(t.seed % 1000) + START_NAMES + 1;
        for (Action a : session_actions(t.seed, t.actions)) {
            switch (a) {
                case Action::add: editing.add(next_id++); break;
                case Action::change: editing.change(next_id++); break;
                case Action::remove: editing.remove(); break;
                case Action::page: editing.page(); break;
                case Action::store: editing.store(); break;
                case Action::retrieve: editing.retrieve(); break;
                case Action::labels: editing.print_all(false); break;
                case Action::letters: editing.print_all(true); break;
                case Action::colours: editing.colours(r); break;
                case Action::beeps: editing.beeps(); break;
            }
        }
        editing.finish();
    } catch (const ProgramGone&) {
        killed = true;
    } catch (const NoAnswer& e) {
        if (!editing.alive()) {
            killed = true;
        } else {
            ++f.failures;
            problems.push_back("no answer: " + e.what);
        }
    } catch (const std::exception& e) {
        // The harness itself (tmux, /proc): the trial is told, and the
        // program and its terminal are still ended by the destructors.
        ++f.failures;
        problems.push_back(std::string("the trial could not go on: ") + e.what());
        return problems;
    }
    f.confirmed += model.confirmed;
    if (t.kill_after_sends >= 0 && !kill_sent) {
        ++f.failures;
        problems.push_back("the session ended before the kill");
    }
    if (!killed && !t.call.empty()) {
        ++f.failures;
        problems.push_back("strace did not strike " + t.call + " #" + std::to_string(t.when));
    }
    std::string err = screen.program_stderr();
    if (err.find("ERROR: AddressSanitizer") != std::string::npos || err.find("runtime error") != std::string::npos)
        problems.push_back("sanitizer report:\n" + err);
    if (t.trace_to.empty() || killed) {
        auto more = compare(folder, model, f, with_program);
        problems.insert(problems.end(), more.begin(), more.end());
    }
    return problems;
}

// The crash points of a session: each call of the set, by name and its
// count among calls of that name.
std::vector<std::pair<std::string, long>> crash_points(const std::string& trace) {
    std::vector<std::pair<std::string, long>> out;
    std::map<std::string, long> seen;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::string call = line.substr(0, line.find('('));
        for (const std::string& c : CRASH_CALLS)
            if (call == c) out.emplace_back(call, ++seen[call]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int random_trials = 10, crash_sessions = 1, actions = 16, reopen_every = 5;
    long max_points = 0;  // 0: every crash point
    unsigned seed = 1;
    int only_trial = 0;  // 1, 2, ...: that random trial alone (to look at one again)
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        long v = std::atol(argv[i + 1]);
        if (a == "--random") random_trials = static_cast<int>(v);
        else if (a == "--crash-sessions") crash_sessions = static_cast<int>(v);
        else if (a == "--max-points") max_points = v;
        else if (a == "--actions") actions = static_cast<int>(v);
        else if (a == "--seed") seed = static_cast<unsigned>(v);
        else if (a == "--reopen-every") reopen_every = static_cast<int>(v);
        else if (a == "--only-trial") only_trial = static_cast<int>(v);
        else {
            std::cerr << "usage: kill_trials [--random N] [--crash-sessions N] [--max-points N] [--actions N] [--seed S] "
                         "[--reopen-every N] [--only-trial K]\n";
            return 2;
        }
    }
    Figures f;
    bool failed = false;
    auto report = [&](const std::string& what, const std::vector<std::string>& problems) {
        if (problems.empty()) return;
        failed = true;
        std::cout << "FAILED " << what << ":\n";
        for (const std::string& p : problems) std::cout << "  " << p << "\n";
    };
    std::mt19937 r(seed);
    for (int i = 0; i < random_trials; ++i) {
        Trial t;
        t.seed = seed + static_cast<unsigned>(i);
        t.actions = actions;
        // The start sends five keys or texts and each action at least two;
        // the kill falls anywhere among them, a few milliseconds after one.
        t.kill_after_sends = 1 + static_cast<long>(r() % static_cast<unsigned>(5 + 2 * actions));
        t.kill_delay_ms = static_cast<int>(r() % 40);
        if (only_trial > 0 && i + 1 != only_trial) continue;
        ++f.trials;
        ++f.random;
        report("random trial, seed " + std::to_string(t.seed) + ", kill after send " + std::to_string(t.kill_after_sends) +
                   " + " + std::to_string(t.kill_delay_ms) + " ms",
               play(t, f, reopen_every > 0 && i % reopen_every == 0));
    }
    const std::string trace = (std::filesystem::temp_directory_path() / ("kva-trace-" + std::to_string(::getpid()))).string();
    for (int k = 0; k < crash_sessions; ++k) {
        Trial traced;
        traced.seed = seed + 5000 + static_cast<unsigned>(k);
        traced.actions = actions;
        traced.trace_to = trace;
        Figures ignored;
        report("tracing session " + std::to_string(traced.seed), play(traced, ignored, false));
        auto points = crash_points(trace);
        std::filesystem::remove(trace);
        ++f.sessions;
        long n = static_cast<long>(points.size());
        long step = max_points > 0 && n > max_points ? (n + max_points - 1) / max_points : 1;
        for (long p = 0; p < n; p += step) {
            Trial t = traced;
            t.trace_to.clear();
            t.call = points[static_cast<std::size_t>(p)].first;
            t.when = points[static_cast<std::size_t>(p)].second;
            ++f.trials;
            ++f.crash_points;
            report("crash point " + std::to_string(p + 1) + " of " + std::to_string(n) + " (" + t.call + " #" +
                       std::to_string(t.when) + "), session " + std::to_string(t.seed),
                   play(t, f, reopen_every > 0 && p % (reopen_every * step) == 0));
        }
    }
    std::cout << "kill-trials trials=" << f.trials << " random=" << f.random << " crash_points=" << f.crash_points
              << " sessions=" << f.sessions << " confirmed_names=" << f.confirmed << " lost=" << f.lost
              << " came_back=" << f.came_back << " twice=" << f.twice << " unknown=" << f.unknown
              << " not_opened=" << f.not_opened << " program_opened=" << f.program_opened
              << " settings_checked=" << f.settings_checked << " settings_broken=" << f.settings_broken
              << " failures=" << f.failures
              << " actions=" << actions << " seed=" << seed << "\n";
    return failed ? 1 : 0;
}
