/*
 * Plays scripted key sequences against the simulated program, makes one disk, printer or PDF write
 * fail at a chosen point, and gathers what goes wrong. Each matrix first plays the scenario
 * without a fault to measure how many operations or bytes the command makes, then plays it afresh
 * for the fault points in that range. play() does the work from inside the keyboard callback:
 * whenever the program asks for a key, a state machine looks at the screen, checks, and picks the
 * next key. The matrices hand it two functions, one that arms the fault as the command begins and
 * one that tells whether it has struck. The PDF runs share the counters beside write_pdf, which
 * have to be reset between cases.
 */
#include "reliability/fault_matrix.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "commands/main_menu.h"
#include "namefile/index_io.h"
#include "namefile/sorting.h"
#include "reliability/harness_files.h"
#include "reliability/invariants.h"
#include "shell/errors.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"
#include "platform/sheets/label_templates.h"
#include "platform/printers/pdf_printer_port.h"
#include "support/pdf_words.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::reliability {

namespace {

constexpr int PRINTER_PROBLEM = shell::number(shell::Message::printer_problem);

using platform::Key;

// One allowance for the whole play: the count is not reset between getting back after the command
// and getting back after the keys that follow.
constexpr int RECOVERY_KEYS = 30;  // Esc and F6 to get back to the menu

// One key per byte, so "\r" in a script is the Enter key. The cast keeps bytes above 127 from
// turning negative.
Keys type(std::string_view text) {
    Keys k;
    for (char c : text) k.push_back(Key::character(static_cast<std::uint8_t>(c)));
    return k;
}
// Counts from 1 and relies on the function keys having consecutive scan codes: fn(6) is SCAN_F1 +
// 5.
Keys fn(int n) { return {Key::scan(static_cast<std::uint8_t>(platform::SCAN_F1 + n - 1))}; }
Keys key(std::uint8_t scan) { return {Key::scan(scan)}; }
// The left side is taken by value, so joining keys to a shared script such as RETRIEVE leaves that
// script unchanged.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys times(const Keys& k, int n) {
    Keys out;
    for (int i = 0; i < n; ++i) out = out + k;
    return out;
}

// In alphabetical order with no initial used twice, so a key made from the surname sorts them as
// they stand here. There is no X, which puts the first names one letter behind from Young on.
constexpr std::array<const char*, 25> SURNAMES = {
    "Adams", "Baker", "Clark", "Davis", "Evans", "Foster", "Green", "Hughes", "Irving", "Jones", "King", "Lewis", "Moore",
    "Nash", "Owen", "Price", "Quinn", "Roberts", "Smith", "Turner", "Upton", "Vance", "Walker", "Young", "Zimmer"};

// The first name takes its letter from the position: 0 gives "Ann Adams", 23 gives "Xnn Young".
// The position has to be below 25, as it is not checked.
std::string name_of(std::size_t i) { return std::string(1, static_cast<char>('A' + i)) + "nn " + SURNAMES[i]; }

std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < SURNAMES.size(); ++i) out.push_back(name_of(i));
    return out;
}

// The name given has to be one of the 25: find() would otherwise return end(), which erase() does
// not accept.
std::vector<std::string> all_names_but(const std::string& gone) {
    std::vector<std::string> out = all_names();
    out.erase(std::find(out.begin(), out.end(), gone));
    return out;
}

// Saves a name as the editor does, keys made from its fields.
void save_name(Session& s, const std::string& name, const std::string& town) {
    namefile::NameRecord r;
    r[namefile::F_NAME] = name;
    r[namefile::F_ADD1] = "1 Main Street";
    r[namefile::F_ADD3] = town;
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    test::add_record(s, r);
}

enum class Shape { stored, out_of_date, damaged_index };

// A:NAMES with the 25 names, stored (two index records), or marked out of
// date, or with a stored index whose slots clash.
void names_file(Rig& rig, Shape shape) {
    // The file is built by the program's own code in a rig apart, and only its bytes are copied
    // over. The rig under test therefore begins with the file on disk and nothing of it in memory.
    test::TestRig maker;
    Session& s = maker.session;
    s.names.file_name = "A:NAMES";
    editing::open_name_file(s, namefile::OPEN_NEW);
    for (std::size_t i = 0; i < SURNAMES.size(); ++i) save_name(s, name_of(i), "Bath BA" + std::to_string(i));
    editing::sort_alpha(s);
    // The names are sorted for all three shapes; leaving out this one step is what makes the file
    // out of date.
    if (shape != Shape::out_of_date) editing::store_index(s);
    namefile::close_name_file(s.names);
    std::string bytes = maker.disk.files["A:NAMES"];
    // Overwrites bytes 13 and 14 with bytes 0 and 1. The file keeps its length, so only the clash
    // of slots gives the damage away.
    if (shape == Shape::damaged_index) bytes.replace(13, 2, bytes.substr(0, 2));  // entry 2 holds entry 1's slot
    rig.disk.files["A:NAMES"] = bytes;
}

// Gives the plain shape the signature that a scenario's preparation needs, so that it can stand in
// the tables without a lambda.
void stored(Rig& rig) { names_file(rig, Shape::stored); }

const Keys RETRIEVE = type("R") + type("NAMES\r");
// Has to stand before the scripts below that repeat it, since constants in one source file are
// built from top to bottom.
const Keys ENTER = type("\r");
// Every name, in zip order, non-stop; back at the menu at the end.
const Keys LABELS_NON_STOP = type("M") + type("\rY\r") + times(ENTER, 5) + type("N");
const Keys LETTERS_NON_STOP = type("F") + type("\rY\rN\r\rLETTER\r\r") + type("N");

// NAMES, the letter and the manual.
void with_texts(Rig& rig) {
    stored(rig);
    put_harness_files(rig.disk.files);
}
// A settings file from an earlier run, and no name file in memory.
void with_settings(Rig& rig) {
    with_texts(rig);
    // Nine zones of 14 characters and four for the drive and line end make 9 * 14 + 4 = 130 bytes.
    rig.disk.files["A:KVA.DEF"] = std::string(" 0            ") + " 7            " + std::string(7 * 14, ' ') + "A:\r\n";
    // Puts a zero in the zones left blank, one place in, behind the place of the sign: zone 2 gets
    // it at offset 29, zone 8 at offset 113.
    for (int z = 2; z < 9; ++z) rig.disk.files["A:KVA.DEF"][static_cast<std::size_t>(z * 14 + 1)] = '0';
}
// O: a missing manual has a message of its own; every other failure is a
// printer problem.
int manual_message(int error) { return shell::message_for_error(error == 53 ? 85 : 90); }

struct Play {
    // What the run saw.
    long operations_before = 0, operations_of_command = 0;
    // The index in the printer's pieces at which those of the command begin; what the set-up
    // printed lies before it.
    std::size_t printouts_before = 0;
    // Stays 0 if the command printed nothing. The print matrix takes it as the number of places
    // where the printer can fail.
    std::size_t first_printout_bytes = 0;
    bool struck = false;
    // The message on the screen at the first request for a key after the fault; -1 as long as none
    // has struck.
    int message_after_strike = -1;
    // Tones sounded before the fault was armed, so that beeps from the set-up do not pass for the
    // error beep.
    std::size_t tones_at_arm = 0;
    bool beeped_after_strike = false;
    std::vector<std::string> problems;
    long printouts_handed_over = 0;  // with anything in them
};

// The usual path is setup, command, follow, done. A command that does not end at the menu goes
// through recover; keys that follow go through after and after_recover and then come back to
// follow; a changed file adds stored before done.
enum class Phase { setup, command, recover, follow, after, after_recover, stored, done };

// Plays a scenario: its set-up, then arm() and its command, then keys back
// to the menu and a store, checking at each return to the menu.
// struck_when tells whether the fault has struck.
Play play(const Scenario& sc, const std::function<void(Rig&)>& arm, const std::function<bool(Rig&)>& struck_when,
          platform::PrinterPort* printer = nullptr) {
    // Each play has a rig of its own, so nothing left by one fault reaches the next case.
    Play out;
    Rig rig;
    rig.printer.forward = printer;
    sc.prepare(rig);
    // Noted before the first key, while the disk holds just what the preparation put there. The
    // name file and empty files are left out; the rest is passed to the check of the files at the
    // end.
    for (const auto& [key, bytes] : rig.disk.files)
        if (key != "A:NAMES" && !bytes.empty()) rig.foreign_files.insert(key);
    MenuChecker checker;
    Phase phase = Phase::setup;
    // The first counter serves the set-up and then, set back to 0, the command. The keys that
    // follow have their own.
    std::size_t next = 0, next_after = 0;
    bool after_played = false;
    int recovery = 0;
    bool toggle = false;
    auto check = [&](const char* when) {
        for (const std::string& p : checker.problems(rig)) out.problems.push_back(std::string(when) + ": " + p);
    };
    // The counts are taken before arm() is called, and the menu check has already run by then. A
    // fault is thus placed counting from the first operation of the command: with 40 operations
    // behind it, the first to fail can be number 41.
    auto begin_command = [&] {
        phase = Phase::command;
        next = 0;
        out.operations_before = rig.disk.operations;
        out.printouts_before = rig.printer.pieces.size();
        out.tones_at_arm = rig.sound.tones.size();
        arm(rig);
    };
    // Runs once, at the first return to the menu or when X ends the program. Operations of the
    // keys that follow and of the final store are therefore not counted and get no faults of their
    // own.
    auto end_command = [&] {
        out.operations_of_command = rig.disk.operations - out.operations_before;
        // The first printout with anything in it (a job may end empty).
        for (std::size_t i = out.printouts_before; i < rig.printer.pieces.size(); ++i) {
            const auto& p = rig.printer.pieces[i];
            if (p.end > p.begin) {
                out.first_printout_bytes = p.end - p.begin;
                break;
            }
        }
    };
    // The program runs on its own between two calls, so each call sees it at rest, waiting for a
    // key, with the results of the previous key complete.
    rig.keyboard.next = [&]() -> Key {
        // Asked before the phases move on: after the last key of the command the phase is still
        // command here, though the loop below may leave it in this same call. A fault caused by
        // that last key would go unseen if this stood further down.
        if (phase == Phase::command && !out.struck && struck_when(rig)) {
            out.struck = true;
            out.message_after_strike = rig.session().areas.message_showing;
            out.beeped_after_strike = rig.sound.tones.size() > out.tones_at_arm;
        }
        // Read once per call. Changing phase sends no key, so the answer holds for every turn of
        // the loop; a continue below means that the new phase decides about the same request.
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
                    // The command starts at the menu, so without next > 0 it would count as over
                    // before its first key. Keys left when the menu comes back early are dropped,
                    // or they would start other commands there.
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
                    // Thirty keys are sent; the request after them is reported and ends the run,
                    // so a screen that cannot be left does not hang the test.
                    if (++recovery > RECOVERY_KEYS) {
                        out.problems.push_back("the program does not go back to the menu");
                        throw test::ScriptEnd();
                    }
                    // Esc goes first, then F6, in turn. The turn carries on if the keys that
                    // follow need recovery too.
                    toggle = !toggle;
                    return toggle ? Key::character(platform::CHAR_ESC) : Key::scan(platform::SCAN_F6);
                case Phase::follow:
                    check("after the command");
                    // This phase is entered twice when there are keys that follow. The flag makes
                    // the second visit go on to the store instead of playing them again.
                    if (!sc.after.empty() && !after_played) {
                        after_played = true;
                        phase = Phase::after;
                        return sc.after[next_after++];
                    }
                    // The phase is set before S is returned, so the next request for a key finds
                    // the store finished and can judge it.
                    if (rig.session().names.file_state == namefile::FILE_CHANGED) {
                        phase = Phase::stored;
                        return Key::character('S');
                    }
                    phase = Phase::done;
                    continue;
                case Phase::after:
                    // Unlike the command, these keys are all sent even if the menu shows in
                    // between.
                    if (next_after < sc.after.size()) return sc.after[next_after++];
                    phase = Phase::after_recover;
                    continue;
                case Phase::after_recover:
                    if (at_menu) {
                        phase = Phase::follow;
                        continue;
                    }
                    if (++recovery > RECOVERY_KEYS) {
                        out.problems.push_back("the program does not go back to the menu after the keys that follow");
                        throw test::ScriptEnd();
                    }
                    toggle = !toggle;
                    return toggle ? Key::character(platform::CHAR_ESC) : Key::scan(platform::SCAN_F6);
                case Phase::stored:
                    check("after storing");
                    if (rig.session().names.file_state != namefile::FILE_STORED)
                        out.problems.push_back("the file could not be stored after the fault");
                    phase = Phase::done;
                    continue;
                case Phase::done:
                    // Thrown from inside the request for a key, it unwinds the running program;
                    // run_program has no other way out here than X.
                    throw test::ScriptEnd();
            }
        }
    };
    try {
        commands::run_program(rig.session());
        // X ended the program.
        if (phase == Phase::command) end_command();
        rig.disk.fail_after(-1, 0);
        // Reached only when the program ends by itself. A run stopped by ScriptEnd jumps past this
        // check and is judged by its menu checks and the names below.
        for (const std::string& p : file_problems(rig.disk.files, rig.foreign_files))
            out.problems.push_back("after the program ended: " + p);
    } catch (const test::ScriptEnd&) {
    } catch (const std::exception& e) {
        // Recorded as a problem of this case, so one crash by exception does not stop the rest of
        // the matrix.
        out.problems.push_back(std::string("the program stopped: ") + e.what());
    }
    // Jobs that ended empty are left out, because the PDF check expects one file for each printout
    // counted here.
    for (const auto& piece : rig.printer.pieces) out.printouts_handed_over += piece.handed_over && piece.end > piece.begin;
    // Every name saved before the command is still in the file.
    if (!sc.saved.empty()) {
        // Read from the disk and not from memory, under the name A:NAMES. Scenarios that rename
        // the file have to rename it back, and one that deletes it has to leave the saved names
        // empty.
        Listing listing = list_file(rig.disk.files, "A:NAMES");
        std::vector<std::string> found;
        for (const auto& r : listing.names) {
            std::string name = r[namefile::F_NAME];
            namefile::trim_right(name);
            found.push_back(name);
        }
        // Only a lost name is a problem; names added by the command are not looked at.
        for (const std::string& name : sc.saved)
            if (std::find(found.begin(), found.end(), name) == found.end())
                out.problems.push_back("the name " + name + " is lost");
    }
    return out;
}

std::string case_name(const Scenario& sc, const std::string& what) { return std::string(sc.name) + ", " + what; }

// An operation matches the beginning of its name; a "#" at the end of
// it stands for a digit ("read #": a record read, not "read file").
bool operation_matches(const std::string& operation, std::string_view pattern) {
    // With "read #", "read 12" matches, since a digit follows "read "; "read file" does not. The
    // size is tested first so that an operation ending right after the blank is not read past its
    // end.
    if (!pattern.ends_with('#')) return operation.starts_with(pattern);
    pattern.remove_suffix(1);
    return operation.starts_with(pattern) && operation.size() > pattern.size() &&
           std::isdigit(static_cast<unsigned char>(operation[pattern.size()]));
}

// An entry counts for all scenarios whose name begins with its text: "M labels non-stop" covers
// the one in zip order but not the labels selected by code. Error 0 in an entry stands for any
// error.
bool quiet(const Scenario& sc, const std::string& operation, int error) {
    for (const QuietFailure& q : QUIET_FAILURES)
        if (std::string_view(sc.name).starts_with(q.scenario) && operation_matches(operation, q.operation) &&
            (q.error == 0 || q.error == error))
            return true;
    return false;
}

}  // namespace

// Failures that show no message and sound no beep. The disk matrix still holds these cases to its
// checks of the menu, the files and the names.
const std::vector<QuietFailure> QUIET_FAILURES = {
    {"C ", "test ", 53},  // the new file's name is free
    // The settings file is written under a silent trap: K, B and X go on
    // without a message, the settings kept in memory.
    {"K ", "write file KVA.DEF", 0},
    {"B ", "write file KVA.DEF", 0},
    {"X ", "write file KVA.DEF", 0},
    // Reading the marked names ahead for non-stop printing never reports a
    // failure: the record is read again alone when its turn comes.
    {"M labels non-stop", "read #", 0},
    {"M by hand", "read #", 0},
    {"F letters non-stop", "read #", 0},
};

// Each row gives the name, the preparation, the keys of the set-up, the keys of the command, the
// names that must survive and, where needed, the keys that follow and a message rule. Where a
// command changes or deletes Ann Adams she is left out of the names: the fault may strike before
// or after the change, so both outcomes are accepted.
const std::vector<Scenario>& disk_scenarios() {
    // Built at the first call from copies of the key scripts above, so that call has to come after
    // those constants are initialised.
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
        {"X after storing", stored, RETRIEVE, type("X") + type(" "), all_names()},
        {"X without a file, settings file there", with_settings, {}, type("X") + type(" "), all_names()},
        {"M labels non-stop in zip order", with_texts, RETRIEVE, LABELS_NON_STOP, all_names()},
        {"M labels selected by code and by zip",
         with_texts,
         RETRIEVE,
         type("M\rN\r") + type("C1\r\r\r") + type("ZBATH\rBATHZ\r\r") + type("X") + type("N\r") + times(ENTER, 4) +
             type("PPX"),
         all_names()},
        {"M a listing of another file named in the set-up",
         [](Rig& r) {
             with_texts(r);
             // The copy needs the name file to be on the disk already; done before the preparation
             // it would only make an empty file.
             r.disk.files["A:OTHER"] = r.disk.files["A:NAMES"];
         },
         RETRIEVE,
         type("M") + type("OTHER\r") + type("Y\rN\rLIST\r") + times(ENTER, 3) + type("PRX"),
         all_names()},
        {"M by hand, marking two names", with_texts, RETRIEVE,
         type("M\rN\rM") + fn(7) + key(platform::SCAN_PGDN) + fn(7) + fn(6) + type("X") + type("N\r") + times(ENTER, 4) +
             type("N"),
         all_names()},
        {"F letters non-stop", with_texts, RETRIEVE, LETTERS_NON_STOP, all_names()},
        {"K colours", with_texts, RETRIEVE, type("K") + type("14\r1\r"), all_names()},
        {"B beeps off and on", with_texts, RETRIEVE, type("B"), all_names(), type("B")},
        {"N a file renamed and back", with_texts, RETRIEVE, type("N") + type("LETTER\rCOPY\r"), all_names(),
         type("N") + type("COPY\rLETTER\r")},
        // Renamed back afterwards, so that NAMES holds the names again.
        {"N the file in memory renamed and back", with_texts, RETRIEVE, type("N") + type("NAMES\rMOVED\r"), all_names(),
         type("N") + type("MOVED\rNAMES\r")},
        {"Z a file", with_texts, RETRIEVE, type("Z") + type("LETTER\r"), all_names()},
        {"Z the file in memory", with_texts, RETRIEVE, type("Z") + type("NAMES\r"), {}},
        {"D a drive", with_texts, RETRIEVE, type("D") + type("A") + type(" "), all_names()},
        {"O the manual", with_texts, RETRIEVE, type("O") + type(" "), all_names(), {}, manual_message},
    };
    return table;
}

// These rows have no message rule: every printer failure is expected to give the same message.
// Where a command is repeated as the keys that follow, the repeat runs with the printer working
// again.
const std::vector<Scenario>& print_scenarios() {
    static const std::vector<Scenario> table = {
        // F5 fails at a byte of the sheet; the second F5 must print it whole.
        {"record sheet", stored, RETRIEVE, type("E") + fn(5) + fn(5) + fn(6), all_names()},
        // The label after the one cut off prints whole with the next P.
        {"labels one at a time", with_texts, RETRIEVE, type("M") + times(ENTER, 7) + type("PPX"), all_names()},
        // A non-stop printout cut off: the next one, from the menu, is whole.
        {"labels non-stop", with_texts, RETRIEVE, LABELS_NON_STOP, all_names(), LABELS_NON_STOP},
        {"a listing", with_texts, RETRIEVE, type("M\r\rN\rLIST\r") + times(ENTER, 3) + type("PPX"), all_names()},
        {"letters non-stop", with_texts, RETRIEVE, LETTERS_NON_STOP, all_names(), LETTERS_NON_STOP},
        {"the manual", with_texts, RETRIEVE, type("O "), all_names(), type("O ")},
    };
    return table;
}

// The cost is the operations times the errors, each a full play: 12 operations with 3 errors would
// make 36 plays and the one without a fault.
MatrixResult run_disk_matrix(const Scenario& sc) {
    MatrixResult result;
    // A run without a fault says how many operations the command makes.
    Play dry = play(
        sc, [](Rig&) {}, [](Rig&) { return false; });
    for (const std::string& p : dry.problems) result.problems.push_back(case_name(sc, "no fault: " + p));
    result.operations = dry.operations_of_command;
    // k is the number of operations that still succeed. This relies on a play repeating exactly
    // until the fault strikes, so that operation k + 1 is the same one as in the run without a
    // fault.
    for (long k = 0; k < dry.operations_of_command; ++k) {
        for (int error : MATRIX_ERRORS) {
            ++result.cases;
            std::string operation;
            long target = 0;
            Play run = play(
                sc,
                [&](Rig& r) {
                    // The number of the failing operation in the rig's running count: with 40 made
                    // before the command and k = 2 it is 43.
                    target = r.disk.operations + k + 1;
                    r.disk.fail_after(static_cast<int>(k), error);
                },
                [&](Rig& r) {
                    // Once the count has reached the target, the log gives the operation's name,
                    // used in the report and to look up quiet failures. If the log has no such
                    // number the name stays empty and matches no quiet entry.
                    if (r.disk.operations < target) return false;
                    for (const DiskOperation& op : r.logged.log)
                        if (op.number == target) operation = op.what;
                    return true;
                });
            // Put together after the play, because the operation's name is filled in while it
            // runs.
            const std::string what =
                "error " + std::to_string(error) + " at operation " + std::to_string(k + 1) + " (" + operation + ")";
            if (!run.struck) {
                result.problems.push_back(case_name(sc, what + ": the fault never struck"));
                continue;
            }
            ++result.struck;
            for (const std::string& p : run.problems) result.problems.push_back(case_name(sc, what + ": " + p));
            // Stands after the run's problems are copied, so a quiet failure skips only the tests
            // of message and beep.
            if (quiet(sc, operation, error)) continue;
            const int expected = sc.message ? sc.message(error) : shell::message_for_error(error);
            if (run.message_after_strike != expected)
                result.problems.push_back(case_name(sc, what + ": message " + std::to_string(run.message_after_strike) +
                                                            " instead of " + std::to_string(expected)));
            if (!run.beeped_after_strike) result.problems.push_back(case_name(sc, what + ": no error beep"));
        }
    }
    return result;
}

namespace {

// The PDF file's writes: room for so many bytes more (-1: any), the bytes
// written, and whether a write found no room.
long pdf_room = -1;
long pdf_written = 0;
// Set by the writer when it refuses a write, and read by the PDF matrix to tell that the failure
// has struck. It has to be cleared before each case.
bool pdf_full = false;

// Acts like write() on a disk that fills up. With room for 5 bytes a write of 8 stores 5 and
// returns 5; the next one fails with ENOSPC. The flag goes up only at that refusal, not when the
// room merely runs out.
ssize_t write_pdf(int fd, const void* data, size_t size) {
    if (pdf_room == 0) {
        pdf_full = true;
        errno = ENOSPC;
        return -1;
    }
    if (pdf_room > 0) size = std::min(size, static_cast<size_t>(pdf_room));
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
        pdf_written += n;
        // No more than the room is ever written, so it stops at 0 and cannot slip to -1, which
        // would mean no limit.
        if (pdf_room > 0) pdf_room -= n;
    }
    return n;
}

// Labels go on 5160 sheets, pages on A4.
platform::PdfPrinterSettings pdf_settings(const test::TempFolder& folder) {
    platform::PdfPrinterSettings settings;
    // Only the base of the name: the finished files are looked for as print-0001.pdf,
    // print-0002.pdf and so on.
    settings.path = folder / "print.pdf";
    settings.paper = platform::A4_PAPER;
    settings.sheet = platform::load_label_sheet("Avery 5160");
    settings.write_file = write_pdf;
    return settings;
}

// What is wrong with the PDF files in the folder: each printout handed
// over is one whole PDF (its header to its end mark) under its own
// number, a failed one left nothing behind, and the last one lists every
// name it was to print.
std::vector<std::string> pdf_problems(const test::TempFolder& folder, long printouts, const std::vector<std::string>& names) {
    std::vector<std::string> problems;
    const std::vector<std::string> files = folder.files();
    if (static_cast<long>(files.size()) != printouts)
        problems.push_back(std::to_string(files.size()) + " files for " + std::to_string(printouts) + " printouts");
    // Compares by position, so the folder has to list its files in name order. A failed printout
    // may not use up a number: after one failure and one good printout the only file is
    // print-0001.pdf.
    for (std::size_t i = 0; i < files.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "print-%04zu.pdf", i + 1);
        if (files[i] != expected) problems.push_back("a file " + files[i] + " where " + expected + " belongs");
        std::ifstream in(folder / files[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = bytes.rfind("%%EOF");
        // The last end mark counts, and only line ends may follow its five characters. A file cut
        // off in the middle fails here even if its header is right.
        if (!bytes.starts_with("%PDF-") || end == std::string::npos || bytes.find_first_not_of("\r\n", end + 5) != std::string::npos)
            problems.push_back(files[i] + " is not a whole PDF (" + std::to_string(bytes.size()) + " bytes)");
    }
    // The text is extracted only when all files are whole. In a case with a fault the last file is
    // the repeated printout, so it has to hold every name.
    if (!files.empty() && problems.empty()) {
        const std::string text = test::layout_text(folder / files.back());
        for (const std::string& name : names)
            if (text.find(name) == std::string::npos) problems.push_back(files.back() + " lacks " + name);
    }
    return problems;
}

constexpr long PDF_CASES = 60;  // bytes of the PDF file at which it fails

}  // namespace

// Both repeat the command afterwards, which gives the check of the last PDF a complete printout to
// read.
const std::vector<Scenario>& pdf_scenarios() {
    static const std::vector<Scenario> table = {
        // Non-stop labels on a sheet, cut off by a full disk, then again.
        {"labels non-stop on a sheet", with_texts, RETRIEVE, LABELS_NON_STOP, all_names(), LABELS_NON_STOP},
        {"letters non-stop on pages", with_texts, RETRIEVE, LETTERS_NON_STOP, all_names(), LETTERS_NON_STOP},
    };
    return table;
}

MatrixResult run_pdf_matrix(const Scenario& sc) {
    MatrixResult result;
    long size = 0;
    {
        // The folder is declared before the port, so the port is destroyed first, while its folder
        // still exists.
        test::TempFolder folder;
        platform::PdfPrinterPort port(pdf_settings(folder));
        pdf_room = -1;
        Play dry = play(
            sc, [](Rig&) { pdf_written = 0; }, [](Rig&) { return false; }, &port);
        for (const std::string& p : dry.problems) result.problems.push_back(case_name(sc, "no fault: " + p));
        for (const std::string& p : pdf_problems(folder, dry.printouts_handed_over, sc.saved))
            result.problems.push_back(case_name(sc, "no fault: " + p));
        std::error_code e;
        // Only the first printout is measured, though the keys that follow make a second. If the
        // file is not there the size becomes -1, the three loops below add nothing, and the result
        // is one problem with no cases.
        size = static_cast<long>(std::filesystem::file_size(folder / "print-0001.pdf", e));
        if (e) result.problems.push_back(case_name(sc, "no PDF was made"));
    }
    result.operations = size;
    // The first bytes, the last ones, and evenly between.
    std::set<long> at;
    for (long b = 0; b < std::min(size, 4L); ++b) at.insert(b);
    for (long b = std::max(0L, size - 4); b < size; ++b) at.insert(b);
    // With 30000 bytes the points lie 500 apart: 0, 500, up to 29500. The set drops points that
    // occur twice, so a file of 6 bytes gives just 0 to 5 and a large one at most 67 cases.
    for (long k = 0; k < PDF_CASES && size > 0; ++k) at.insert(k * size / PDF_CASES);
    for (long byte : at) {
        ++result.cases;
        test::TempFolder folder;
        platform::PdfPrinterPort port(pdf_settings(folder));
        pdf_full = false;
        pdf_room = -1;
        // The room is limited only when the command begins. A room of 0 refuses the very first
        // write; a room of size - 1 lets all but the last byte through.
        Play run = play(
            sc, [&](Rig&) { pdf_room = byte; },
            [](Rig&) {
                if (!pdf_full) return false;
                // Done at the first request for a key after the refusal, so the keys to the menu
                // and the repeated printout find a working disk.
                pdf_room = -1;  // the disk has room again
                return true;
            },
            &port);
        pdf_room = -1;
        const std::string what = "the PDF file failing at byte " + std::to_string(byte + 1);
        if (!run.struck) {
            result.problems.push_back(case_name(sc, what + ": the failure never struck"));
            continue;
        }
        ++result.struck;
        for (const std::string& p : run.problems) result.problems.push_back(case_name(sc, what + ": " + p));
        // The count of printouts handed over comes from the play, so a file left behind by the
        // failed one shows up as one too many.
        for (const std::string& p : pdf_problems(folder, run.printouts_handed_over, sc.saved))
            result.problems.push_back(case_name(sc, what + ": " + p));
        if (run.message_after_strike != PRINTER_PROBLEM)
            result.problems.push_back(case_name(sc, what + ": message " + std::to_string(run.message_after_strike) +
                                                        " instead of " + std::to_string(PRINTER_PROBLEM)));
        if (!run.beeped_after_strike) result.problems.push_back(case_name(sc, what + ": no error beep"));
    }
    return result;
}

// Tries every byte of the first printout that is not empty, without the sampling of the PDF
// matrix.
MatrixResult run_print_matrix(const Scenario& sc) {
    MatrixResult result;
    Play dry = play(
        sc, [](Rig&) {}, [](Rig&) { return false; });
    for (const std::string& p : dry.problems) result.problems.push_back(case_name(sc, "no fault: " + p));
    result.operations = static_cast<long>(dry.first_printout_bytes);
    if (dry.first_printout_bytes == 0) result.problems.push_back(case_name(sc, "nothing was printed"));
    for (std::size_t byte = 0; byte < dry.first_printout_bytes; ++byte) {
        ++result.cases;
        // The place of failure is counted over all the printer has put out, so what was printed
        // before the command is added: 100 bytes earlier and byte 5 give 105. A negative value
        // afterwards is taken to mean that the failure has struck.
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
        if (run.message_after_strike != PRINTER_PROBLEM)
            result.problems.push_back(case_name(sc, what + ": message " + std::to_string(run.message_after_strike) +
                                                        " instead of " + std::to_string(PRINTER_PROBLEM)));
        if (!run.beeped_after_strike) result.problems.push_back(case_name(sc, what + ": no error beep"));
    }
    return result;
}

}  // namespace kva::reliability
