#pragma once
// The entries of the label and form-letter set-ups, kept for the run
// (in no file).
#include <array>
#include <string>

namespace kva::printing {

struct SetupEntries {
    // Entry k at [k]; [0] is unused. Entry 1 (the name file) is set anew
    // each time a set-up starts.
    std::array<std::string, 8> label_setup{"", "", "Y", "Y", "1234", "1", "6", "0"};
    std::array<std::string, 7> letter_setup{"", "", "Y", "Y", "12345", "", "0"};
    // The letter file entry starts as the drive of the name file, the first
    // time the letter set-up runs; from then on it keeps what was typed.
    bool letter_file_named = false;
    // The placeholders the last check of the letter file counted.
    int blank_count = 0;
};

}  // namespace kva::printing
