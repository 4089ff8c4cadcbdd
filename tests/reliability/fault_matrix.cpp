#include "reliability/fault_matrix.h"

#include <algorithm>
#include <array>

#include "commands/main_menu.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "reliability/invariants.h"
#include "shell/errors.h"
#include "shell/text_and_sound.h"

namespace kva::reliability {

namespace {

using platform::Key;

constexpr int RECOVERY_KEYS = 30;  // Esc and F6 to get back to the menu
constexpr int PRINTER_PROBLEM_MESSAGE = 80;

Keys type(std::string_view text) {
    Keys k;
    for (char c : text) k.push_back(Key::character(static_cast<std::uint8_t>(c)));
    return k;
}
Keys fn(int n) { return {Key::scan(static_cast<std::uint8_t>(platform::SCAN_F1 + n - 1))}; }
Keys key(std::uint8_t scan) { return {Key::scan(scan)}; }
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys times(const Keys& k, int n) {
    Keys out;
    for (int i = 0; i < n; ++i) out = out + k;
    return out;
}

constexpr std::array<const char*, 25> SURNAMES = {
    "Adams", "Baker", "Clark", "Davis", "Evans", "Foster", "Green", "Hughes", "Irving", "Jones", "King", "Lewis", "Moore",
    "Nash", "Owen", "Price", "Quinn", "Roberts", "Smith", "Turner", "Upton", "Vance", "Walker", "Young", "Zimmer"};

std::string name_of(std::size_t i) { return std::string(1, static_cast<char>('A' + i)) + "nn " + SURNAMES[i]; }

std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < SURNAMES.size(); ++i) out.push_back(name_of(i));
    return out;
}

std::vector<std::string> all_names_but(const std::string& gone) {
    std::vector<std::string> out = all_names();
    out.erase(std::find(out.begin(), out.end(), gone));
    return out;
}

// Saves a name as the editor does, keys made from its fields.
void save_name(Session& s, const std::string& name, const std::string& town) {
    auto& r = s.names.current_record;
    r.clear();
    r[namefile::F_NAME] = name;
    r[namefile::F_ADD1] = "1 Main Street";
    r[namefile::F_ADD3] = town;
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    namefile::make_alpha_key(s);
    namefile::make_zip_key(s);
    s.names.add_mode = 1;
    namefile::write_current_record(s);
    s.names.add_mode = 0;
}

enum class Shape { stored, out_of_date, damaged_index };

// A:NAMES with the 25 names, stored (two index records), or marked out of
// date, or with a stored index whose slots clash.
void names_file(Rig& rig, Shape shape) {
    test::TestRig maker;
    Session& s = maker.session;
    s.names.file_name = "A:NAMES";
    namefile::open_name_file(s, namefile::OPEN_NEW);
    for (std::size_t i = 0; i < SURNAMES.size(); ++i) save_name(s, name_of(i), "Bath BA" + std::to_string(i));
    namefile::sort_alpha(s);
    if (shape != Shape::out_of_date) namefile::store_index(s);
    namefile::close_name_file(s);
    std::string bytes = maker.disk.files["A:NAMES"];
    if (shape == Shape::damaged_index) bytes.replace(13, 2, bytes.substr(0, 2));  // entry 2 holds entry 1's slot
    rig.disk.files["A:NAMES"] = bytes;
}

void stored(Rig& rig) { names_file(rig, Shape::stored); }

const Keys RETRIEVE = type("R") + type("NAMES\r");
const Keys ENTER = type("\r");

struct Play {
    // What the run saw.
    long operations_before = 0, operations_of_command = 0;
    std::size_t printouts_before = 0;
    std::size_t first_printout_bytes = 0;
    bool struck = false;
    int message_after_strike = -1;
    std::size_t tones_at_arm = 0;
    bool beeped_after_strike = false;
    std::vector<std::string> problems;
};

enum class Phase { setup, command, recover, follow, stored, done };

// Plays a scenario: its set-up, then arm() and its command, then keys back
// to the menu and a store, checking at each return to the menu.
// struck_when tells whether the fault has struck.
Play play(const Scenario& sc, const std::function<void(Rig&)>& arm, const std::function<bool(Rig&)>& struck_when) {
    Play out;
    Rig rig;
    sc.prepare(rig);
    for (const auto& [key, bytes] : rig.disk.files)
        if (key != "A:NAMES" && !bytes.empty()) rig.foreign_files.insert(key);
    MenuChecker checker;
    Phase phase = Phase::setup;
    std::size_t next = 0;
    int recovery = 0;
    bool toggle = false;
    auto check = [&](const char* when) {
        for (const std::string& p : checker.problems(rig)) out.problems.push_back(std::string(when) + ": " + p);
    };
    auto begin_command = [&] {
        phase = Phase::command;
        next = 0;
        out.operations_before = rig.disk.operations;
        out.printouts_before = rig.printer.pieces.size();
        out.tones_at_arm = rig.sound.tones.size();
        arm(rig);
    };
    auto end_command = [&] {
        out.operations_of_command = rig.disk.operations - out.operations_before;
        if (rig.printer.pieces.size() > out.printouts_before) {
            const auto& p = rig.printer.pieces[out.printouts_before];
            out.first_printout_bytes = p.end - p.begin;
        }
    };
    rig.keyboard.next = [&]() -> Key {
        if (phase == Phase::command && !out.struck && struck_when(rig)) {
            out.struck = true;
            out.message_after_strike = rig.session().areas.message_showing;
            out.beeped_after_strike = rig.sound.tones.size() > out.tones_at_arm;
        }
        const bool at_menu = menu_showing(rig);
        for (;;) {
            switch (phase) {
                case Phase::setup:
                    if (next < sc.setup.size()) return sc.setup[next++];
                    if (!at_menu) {
                        out.problems.push_back("the set-up does not end at the menu");
                        throw test::ScriptEnd();
                    }
                    check("before the command");
                    begin_command();
                    continue;
                case Phase::command:
                    if (next > 0 && at_menu) {  // the command is over, by its keys or by the fault
                        end_command();
                        phase = Phase::follow;
                        continue;
                    }
                    if (next < sc.command.size()) return sc.command[next++];
                    phase = Phase::recover;
                    continue;
                case Phase::recover:
                    if (at_menu) {
                        end_command();
                        phase = Phase::follow;
                        continue;
                    }
                    if (++recovery > RECOVERY_KEYS) {
                        out.problems.push_back("the program does not go back to the menu");
                        throw test::ScriptEnd();
                    }
                    toggle = !toggle;
                    return toggle ? Key::character(platform::CHAR_ESC) : Key::scan(platform::SCAN_F6);
                case Phase::follow:
                    check("after the command");
                    if (rig.session().names.file_state == namefile::FILE_CHANGED) {
                        phase = Phase::stored;
                        return Key::character('S');
                    }
                    phase = Phase::done;
                    continue;
                case Phase::stored:
                    check("after storing");
                    if (rig.session().names.file_state != namefile::FILE_STORED)
                        out.problems.push_back("the file could not be stored after the fault");
                    phase = Phase::done;
                    continue;
                case Phase::done:
                    throw test::ScriptEnd();
            }
        }
    };
    try {
        commands::run_program(rig.session());
        // X ended the program.
        if (phase == Phase::command) end_command();
        rig.disk.fail_after(-1, 0);
        for (const std::string& p : file_problems(rig.disk.files, rig.foreign_files))
            out.problems.push_back("after the program ended: " + p);
    } catch (const test::ScriptEnd&) {
    } catch (const std::exception& e) {
        out.problems.push_back(std::string("the program stopped: ") + e.what());
    }
    // Every name saved before the command is still in the file.
    if (!sc.saved.empty()) {
        Listing listing = list_file(rig.disk.files, "A:NAMES");
        std::vector<std::string> found;
        for (const auto& r : listing.names) {
            std::string name = r[namefile::F_NAME];
            shell::trim_right(name);
            found.push_back(name);
        }
        for (const std::string& name : sc.saved)
            if (std::find(found.begin(), found.end(), name) == found.end())
                out.problems.push_back("the name " + name + " is lost");
    }
    return out;
}

std::string case_name(const Scenario& sc, const std::string& what) { return std::string(sc.name) + ", " + what; }

bool quiet(const Scenario& sc, const std::string& operation, int error) {
    for (const QuietFailure& q : QUIET_FAILURES)
        if (std::string_view(sc.name).starts_with(q.scenario) && operation.starts_with(q.operation) && q.error == error)
            return true;
    return false;
}

}  // namespace

const std::vector<QuietFailure> QUIET_FAILURES = {
    {"C ", "test ", 53},  // the new file's name is free
};

const std::vector<Scenario>& disk_scenarios() {
    static const std::vector<Scenario> table = {
        {"R a stored file", stored, {}, RETRIEVE, all_names()},
        {"R a file out of date", [](Rig& r) { names_file(r, Shape::out_of_date); }, {}, RETRIEVE, all_names()},
        {"R a file whose index is damaged", [](Rig& r) { names_file(r, Shape::damaged_index); }, {}, RETRIEVE, all_names()},
        {"R a file that is not a name file",
         [](Rig& r) {
             stored(r);
             r.disk.files["A:OTHER"] = "Dear friends,\r\nthis is a letter.\r\n";
         },
         {},
         type("R") + type("OTHER\r"),
         all_names()},
        {"S after a name's key changed",
         stored,
         RETRIEVE + type("E") + type("Ann Zadams") + key(platform::SCAN_PGDN) + fn(6),
         type("S"),
         all_names_but("Ann Adams")},
        {"S of a stored file", stored, RETRIEVE, type("S"), all_names()},
        {"C a new file with two names",
         stored,
         {},
         type("C") + type("NEWFILE\r") + type("Kim Neal") + times(ENTER, 9) + type("Lee Noble") + times(ENTER, 9) + fn(6),
         all_names()},
        {"E adding a name", stored, RETRIEVE, type("E") + fn(1) + type("Max Ortega") + times(ENTER, 9) + fn(6), all_names()},
        {"E changing a name's key",
         stored,
         RETRIEVE,
         type("E") + type("Ann Zadams") + key(platform::SCAN_PGDN) + fn(6),
         all_names_but("Ann Adams")},
        {"E changing an address line",
         stored,
         RETRIEVE,
         type("E") + key(platform::SCAN_DOWN) + type("9 New Road") + key(platform::SCAN_PGDN) + fn(6),
         all_names()},
        {"E deleting a name", stored, RETRIEVE, type("E") + fn(3) + type("y") + fn(6), all_names_but("Ann Adams")},
        {"E searching and paging",
         stored,
         RETRIEVE,
         type("E") + fn(4) + type("SMI\r") + key(platform::SCAN_PGDN) + key(platform::SCAN_PGUP) + fn(6),
         all_names()},
        {"X after storing", stored, RETRIEVE, type("X"), all_names()},
        // D, N, Z, K, B, M, F and O join here as they are built.
    };
    return table;
}

const std::vector<Scenario>& print_scenarios() {
    static const std::vector<Scenario> table = {
        // F5 fails at a byte of the sheet; the second F5 must print it whole.
        {"record sheet", stored, RETRIEVE, type("E") + fn(5) + fn(5) + fn(6), all_names()},
        // Labels, the listing, letters, the manual and the PDF printer join
        // here as they are built.
    };
    return table;
}

MatrixResult run_disk_matrix(const Scenario& sc) {
    MatrixResult result;
    // A run without a fault says how many operations the command makes.
    Play dry = play(
        sc, [](Rig&) {}, [](Rig&) { return false; });
    for (const std::string& p : dry.problems) result.problems.push_back(case_name(sc, "no fault: " + p));
    result.operations = dry.operations_of_command;
    for (long k = 0; k < dry.operations_of_command; ++k) {
        for (int error : MATRIX_ERRORS) {
            ++result.cases;
            std::string operation;
            long target = 0;
            Play run = play(
                sc,
                [&](Rig& r) {
                    target = r.disk.operations + k + 1;
                    r.disk.fail_after(static_cast<int>(k), error);
                },
                [&](Rig& r) {
                    if (r.disk.operations < target) return false;
                    for (const DiskOperation& op : r.logged.log)
                        if (op.number == target) operation = op.what;
                    return true;
                });
            const std::string what =
                "error " + std::to_string(error) + " at operation " + std::to_string(k + 1) + " (" + operation + ")";
            if (!run.struck) {
                result.problems.push_back(case_name(sc, what + ": the fault never struck"));
                continue;
            }
            ++result.struck;
            for (const std::string& p : run.problems) result.problems.push_back(case_name(sc, what + ": " + p));
            if (quiet(sc, operation, error)) continue;
            const int expected = shell::message_for_error(error);
            if (run.message_after_strike != expected)
                result.problems.push_back(case_name(sc, what + ": message " + std::to_string(run.message_after_strike) +
                                                            " instead of " + std::to_string(expected)));
            if (!run.beeped_after_strike) result.problems.push_back(case_name(sc, what + ": no error beep"));
        }
    }
    return result;
}

MatrixResult run_print_matrix(const Scenario& sc) {
    MatrixResult result;
    Play dry = play(
        sc, [](Rig&) {}, [](Rig&) { return false; });
    for (const std::string& p : dry.problems) result.problems.push_back(case_name(sc, "no fault: " + p));
    result.operations = static_cast<long>(dry.first_printout_bytes);
    if (dry.first_printout_bytes == 0) result.problems.push_back(case_name(sc, "nothing was printed"));
    for (std::size_t byte = 0; byte < dry.first_printout_bytes; ++byte) {
        ++result.cases;
        Play run = play(
            sc, [&](Rig& r) { r.printer.fail_at_byte = static_cast<long>(r.printer.output.size() + byte); },
            [](Rig& r) { return r.printer.fail_at_byte < 0; });
        const std::string what = "printer failing at byte " + std::to_string(byte + 1);
        if (!run.struck) {
            result.problems.push_back(case_name(sc, what + ": the failure never struck"));
            continue;
        }
        ++result.struck;
        for (const std::string& p : run.problems) result.problems.push_back(case_name(sc, what + ": " + p));
        if (run.message_after_strike != PRINTER_PROBLEM_MESSAGE)
            result.problems.push_back(case_name(sc, what + ": message " + std::to_string(run.message_after_strike) +
                                                        " instead of " + std::to_string(PRINTER_PROBLEM_MESSAGE)));
        if (!run.beeped_after_strike) result.problems.push_back(case_name(sc, what + ": no error beep"));
    }
    return result;
}

}  // namespace kva::reliability
