#pragma once
// One mailing label, or one entry of the listing report, for the name at
// current_pos.
#include <string>
#include <string_view>

#include "printing/printer_channel.h"

namespace kva { struct Session; }

namespace kva::printing {

constexpr std::string_view LABEL_ZERO_LINE = "  ";  // the line of the digit 0
constexpr std::string_view FILLER_LINE = " ";
constexpr int STAR_BLANKS = 6;  // blanked in NAME from the "*" on
constexpr std::string_view LISTING_WORD = "LIST";

struct LabelLayout {
    std::string lines_to_use;  // digits 0-9, or a text beginning with LIST
    int height = 6;            // printed lines a label takes at least
    int margin = 0;            // blanks before every line
};

inline bool is_listing(std::string_view lines_to_use) { return lines_to_use.starts_with(LISTING_WORD); }

// Reads the name at current_pos and prints its label (or listing entry),
// filled up with blank lines to the height; Esc after any line stops it.
// Sets print_stopped. A label (not a listing entry) is one label block:
// a printer with a label sheet puts it into the sheet's next label.
void print_label_block(Session& s, int set_number, const LabelLayout& layout);

}  // namespace kva::printing
