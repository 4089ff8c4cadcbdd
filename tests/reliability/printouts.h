#pragma once
// Whole printouts. Each kind of printout the program makes has a row in
// PRINTOUT_KINDS with the test that tells a whole one; a printout is whole
// when one kind accepts it and it begins at the left edge of the paper.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "reliability/rig.h"

namespace kva::reliability {

struct PrintoutKind {
    const char* name;
    // True when bytes (one printout, from its first byte to its last) are
    // a whole printout of this kind, for what the program was asked when
    // the printout was handed over (the files, the set-up entries).
    bool (*whole)(std::string_view bytes, const PrintContext& context);
};

// The record sheet (F5 in the editor), labels and listings (M), letters
// (F) and the owner's manual (O).
extern const std::vector<PrintoutKind> PRINTOUT_KINDS;

// The bytes a line sent with the printer channel's line rule becomes on
// paper, from the left edge: every 80th printable character is followed
// by a line end at once, and the line's own line end comes last.
std::string printed_line(std::string_view text);

// The lines of a letter file as the letter rules read them.
std::vector<std::string> letter_lines(std::string_view bytes);

// What is wrong with the printouts the printer has seen (empty: nothing).
// Every printout handed over must be whole; one cut off by a failure may
// be partial, but the printout after it must again be whole, beginning at
// the left edge rather than on the torn line.
std::vector<std::string> printout_problems(const PrintoutRecorder& printer);

// The same, a piece at a time: each call looks only at the printouts that
// came since the last.
class PrintoutChecker {
public:
    std::vector<std::string> new_problems(const PrintoutRecorder& printer);
    // Whole printouts seen, by kind.
    const std::map<std::string, long>& whole_by_kind() const { return whole_by_kind_; }

private:
    std::map<std::string, long> whole_by_kind_;
    std::size_t checked_ = 0;  // printouts looked at
    bool inside_ = false;      // the paper is inside a line after them
};

}  // namespace kva::reliability
