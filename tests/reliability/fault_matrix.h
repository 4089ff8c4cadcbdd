#pragma once
// Fault matrices: each command of the program, played by its keys on the
// fake platform, with a fault at each of its disk operations (for every
// error number), or with the printer failing at each byte of a printout.
// After the fault the right message must be up, the program must go on
// to the menu and store the file, every check of invariants.h must hold,
// the names saved before the command must still be in the file, and the
// next printout must be whole.
//
// A command joins with a row in disk_scenarios(); a printout with a row
// in print_scenarios().
#include <functional>
#include <string>
#include <vector>

#include "reliability/rig.h"
#include "reliability/screens.h"

namespace kva::reliability {

constexpr int MATRIX_ERRORS[] = {53, 58, 61, 70, 71, 72};

struct Scenario {
    const char* name;
    // Puts the files on the disk.
    std::function<void(Rig&)> prepare;
    // Keys from the main menu to where the command starts (a file
    // retrieved, say); no fault strikes during them.
    Keys setup;
    // The command, from the main menu back to it.
    Keys command;
    // Names (NAME as typed) that must be in the file NAMES afterwards,
    // whatever failed.
    std::vector<std::string> saved;
    // Keys played from the menu once the command is back there, fault or
    // not: a printout after the one that failed, which must be whole.
    Keys after = {};
    // The message a disk fault with this error number must bring up, when
    // it is not the one the error has everywhere (nullptr: that one).
    int (*message)(int error) = nullptr;
};

const std::vector<Scenario>& disk_scenarios();
const std::vector<Scenario>& print_scenarios();
// Printouts to the PDF printer, its file failing as a full disk would.
const std::vector<Scenario>& pdf_scenarios();

// A failure that is part of a command's design and shows no message: the
// test whether a new file's name is taken finds it free when the file is
// not there.
struct QuietFailure {
    const char* scenario;   // the scenario's name begins with this
    const char* operation;  // and the failing operation's with this
    int error;              // 0: every error
};
extern const std::vector<QuietFailure> QUIET_FAILURES;

struct MatrixResult {
    long cases = 0;          // runs with a fault set
    long struck = 0;         // of them, the fault struck
    long operations = 0;     // disk operations (or printout bytes) of the command
    std::vector<std::string> problems;
};

MatrixResult run_disk_matrix(const Scenario& scenario);
MatrixResult run_print_matrix(const Scenario& scenario);
MatrixResult run_pdf_matrix(const Scenario& scenario);

}  // namespace kva::reliability
