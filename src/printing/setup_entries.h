#pragma once
// The entries of the label and form-letter set-ups, kept for the run
// (in no file).
#include <array>
#include <string>

namespace kva::printing {

// The entries by number, as both set-ups count them.
constexpr int FILE_ENTRY = 1, ALL_NAMES_ENTRY = 2, ZIP_ORDER_ENTRY = 3, LINES_ENTRY = 4;
constexpr int SETS_ENTRY = 5, SPACING_ENTRY = 6, LABEL_MARGIN_ENTRY = 7;  // labels
constexpr int LETTER_FILE_ENTRY = 5, LETTER_MARGIN_ENTRY = 6;             // letters

// The numbers the numeric entries start as (the texts below spell them),
// for a printout made without the set-ups, as kvatool makes them.
constexpr int START_SETS = 1, START_SPACING = 6, START_LABEL_MARGIN = 0, START_LETTER_MARGIN = 0;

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
