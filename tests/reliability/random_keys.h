#pragma once
// The whole program on the fake platform, driven by random keys weighted
// to the screen that waits for them (screens.h), with the checks of
// invariants.h every time it is back at the main menu, that is after
// every command. X ends a run and the program is started again on the
// same disk.
#include <map>
#include <string>
#include <vector>

namespace kva::reliability {

struct RandomKeysOptions {
    unsigned seed = 1;
    long keys = 10000;
    // Now and then, at the main menu, a disk fault is set to strike a few
    // operations on (one of 53, 58, 61, 70, 71, 72).
    bool disk_faults = false;
    // Now and then the printer fails at a byte of the next printout.
    bool printer_faults = false;
    // Too little memory for another name from the start.
    bool low_memory = false;
    // The printer drops a printout cut off by a failure, as a spooler does.
    bool spooler = false;
};

struct RandomKeysResult {
    long keys = 0;
    long commands = 0;
    long checks = 0;  // times the invariants were checked
    long disk_faults = 0;
    long printer_faults = 0;
    long starts = 0;  // runs of the program (X and a new start)
    std::map<std::string, long> keys_by_screen;
    std::map<std::string, long> commands_by_name;
    std::map<std::string, long> printouts_by_kind;  // whole printouts checked
    // Empty when every check held; otherwise what broke, where, and the
    // keys that led there.
    std::vector<std::string> problems;
};

RandomKeysResult run_random_keys(const RandomKeysOptions& options);

}  // namespace kva::reliability
