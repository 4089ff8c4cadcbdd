/*
 * Runs the program on seeded random keys until a key budget is spent, and tests its state along
 * the way. The program pulls each key through the keyboard callback, so the choosing, the checks
 * at the main menu and the arming of faults happen inside its own request for a key. A spent
 * budget or a failed check leaves by an exception thrown through the running program. A normal
 * return leads to a test of the files and a restart on the same rig.
 */
#include "reliability/random_keys.h"

#include <deque>
#include <exception>

#include "commands/main_menu.h"
#include "reliability/harness_files.h"
#include "reliability/invariants.h"
#include "reliability/screens.h"
#include "session.h"

namespace kva::reliability {

namespace {

constexpr int DISK_ERRORS[] = {53, 58, 61, 70, 71, 72};
constexpr std::size_t KEYS_TOLD = 40;  // keys shown with a problem
constexpr unsigned FAULT_ODDS = 12;    // a fault at about one menu in this many

struct Driver {
    Rig& rig;
    const RandomKeysOptions& options;
    RandomKeysResult& result;
    // One stream serves keys, faults and the beep setting, so an added or removed draw changes
    // what a seed does from there on.
    Random random;
    Keys queued;
    std::size_t next_queued = 0;
    std::deque<std::string> recent;  // the last keys, by screen
    // Set when a menu choice names a command and cleared once that command is checked; while null,
    // reaching the menu starts no check.
    const CommandRow* running = nullptr;
    MenuChecker checker;

    // Caught ahead of the std::exception handler, which would otherwise report it as a stop of the
    // program.
    struct Stop : std::exception {};

    std::string where() const {
        std::string t = "seed " + std::to_string(options.seed) + ", key " + std::to_string(result.keys);
        if (running) t += std::string(", after ") + running->name;
        t += "; keys before:";
        for (const std::string& k : recent) t += " " + k;
        return t;
    }

    void check(const char* when) {
        ++result.checks;
        std::vector<std::string> problems = checker.problems(rig);
        if (problems.empty()) return;
        for (const std::string& p : problems) result.problems.push_back(std::string(when) + ": " + p);
        // The last disk operations, numbered (a fault strikes the one
        // FakeDisk::operations counts last).
        std::string ops;
        const auto& log = rig.logged.log;
        // Starts 12 entries from the end: 30 entries start at 18, while 12 or fewer start at 0 and
        // keep the unsigned subtraction from wrapping.
        for (std::size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i)
            ops += " [" + std::to_string(log[i].number) + " " + log[i].what + "]";
        result.problems.push_back("disk operations before:" + ops + "; operations counted " +
                                  std::to_string(rig.disk.operations));
        result.problems.push_back(where());
        throw Stop();
    }

    void maybe_fault() {
        // With the option off no number is drawn, so the same seed gives other keys under other
        // fault options.
        if (options.disk_faults && random() % FAULT_ODDS == 0) {
            rig.disk.fail_after(static_cast<int>(random() % 40), DISK_ERRORS[random() % std::size(DISK_ERRORS)]);
            ++result.disk_faults;
        }
        if (options.printer_faults && random() % FAULT_ODDS == 0) {
            // The draw is added to what is already printed: 1000 bytes out and a draw of 150 give
            // 1150.
            rig.printer.fail_at_byte = static_cast<long>(rig.printer.output.size() + random() % 400);
            ++result.printer_faults;
        }
    }

    platform::Key next_key() {
        // Keys left from the last choice go out before the budget is tested, so with 99 of 100
        // keys given, a choice of three ends at 102.
        if (next_queued < queued.size()) return give(queued[next_queued++], "");
        queued.clear();
        next_queued = 0;
        if (result.keys >= options.keys) throw test::ScriptEnd();
        const ScreenRow& screen = screen_showing(rig);
        // Compares addresses: the main menu must stay the table's first row.
        if (&screen == &screen_table().front()) {
            if (running) {
                check("after a command");
                running = nullptr;
            }
            maybe_fault();
        }
        const KeyChoice& choice = press_one(screen.keys, random, queued);
        // Counts choices, while give counts single keys.
        ++result.keys_by_screen[screen.name];
        if (&screen == &screen_table().front())
            for (const CommandRow& c : COMMANDS)
                if (choice.name == std::string_view(c.name)) {
                    running = &c;
                    ++result.commands;
                    ++result.commands_by_name[c.name];
                }
        // Read without a bounds test, so press_one must have queued at least one key.
        return give(queued[next_queued++], screen.name);
    }

    platform::Key give(const platform::Key& k, const char* screen) {
        ++result.keys;
        recent.push_back((*screen ? std::string(screen) + ": " : std::string()) + key_name(k));
        if (recent.size() > KEYS_TOLD) recent.pop_front();
        return k;
    }
};

}  // namespace

RandomKeysResult run_random_keys(const RandomKeysOptions& options) {
    RandomKeysResult result;
    Rig rig;
    if (options.low_memory) rig.memory.free_bytes = 500;
    if (options.spooler) rig.printer.keeps_cut_off = false;
    Driver driver{rig, options, result, Random(options.seed), {}, 0, {}, nullptr, {}};
    rig.keyboard.next = [&] { return driver.next_key(); };
    try {
        for (;;) {
            ++result.starts;
            // The letter and the manual are there at every start, also
            // when a run deleted them.
            put_harness_files(rig.disk.files);
            rig.session().settings.beeps_off = static_cast<int>(driver.random() % 2);
            commands::run_program(rig.session());
            // X ended the run: the files must open, and a new start follows.
            rig.disk.fail_after(-1, 0);
            if (auto problems = file_problems(rig.disk.files, rig.foreign_files); !problems.empty()) {
                for (const std::string& p : problems) result.problems.push_back("after X: " + p);
                result.problems.push_back(driver.where());
                break;
            }
            // Left set, it would have the next start's first menu checked as if it followed the
            // command that ended this run.
            driver.running = nullptr;
            rig.restart();
        }
    } catch (const test::ScriptEnd&) {
        // The keys ran out: every file left on the disk opens.
        rig.disk.fail_after(-1, 0);
        for (const std::string& p : file_problems(rig.disk.files, rig.foreign_files))
            result.problems.push_back("at the end: " + p);
        if (!result.problems.empty()) result.problems.push_back(driver.where());
    } catch (const Driver::Stop&) {
    } catch (const std::exception& e) {
        result.problems.push_back(std::string("the program stopped: ") + e.what());
        result.problems.push_back(driver.where());
    }
    result.printouts_by_kind = driver.checker.printouts().whole_by_kind();
    return result;
}

}  // namespace kva::reliability
