#pragma once
// What a mailing label, or an entry of the listing report, prints for a
// name: its lines given the set-up values, as text.
#include <string>
#include <string_view>
#include <vector>

#include "namefile/name_record.h"
#include "paper/postal_settings.h"
#include "platform/shared/home_country.h"

namespace kva::printing {

constexpr std::string_view LABEL_ZERO_LINE = "  ";  // the line of the digit 0
constexpr std::string_view FILLER_LINE = " ";
constexpr int STAR_BLANKS = 6;  // blanked in NAME from the "*" on
constexpr std::string_view LISTING_WORD = "LIST";
constexpr int LISTING_LINES = 4;

struct LabelLayout {
    std::string lines_to_use;  // digits 0-9, or a text beginning with LIST
    int height = 6;            // printed lines a label takes at least
    int margin = 0;            // blanks before every line
    // The style the label's address is printed in (printing/postal_style),
    // for mail from the home country.
    platform::PostalStyle postal = platform::PostalStyle::plain;
    std::string home_country = platform::DEFAULT_COUNTRY;
};

inline bool is_listing(std::string_view lines_to_use) { return lines_to_use.starts_with(LISTING_WORD); }

// The lines of the label for r, one for each digit of LINES TO USE, the
// margin in front: the field at its full width, the "*" of NAME and the
// sort key after it blanked; the digit 0 a blank line. With close_up, a
// field line left empty between filled ones is dropped, as a mail merge
// does (a chosen blank line stays). The filler lines up to the height are
// not among them.
std::vector<std::string> label_lines(const namefile::NameRecord& r, const LabelLayout& layout, bool close_up);

// A text to print at a tab column (1-based, as printer_tab takes it).
struct TabbedText {
    int tab = 1;
    std::string text;
};
using TabbedLine = std::vector<TabbedText>;

// The LISTING_LINES lines of a listing entry for r: name, salutation and
// code, then each address line beside phone, misc 1 and misc 2, every
// field at its full width (the name whole, a "*" and its sort key
// included), in columns from the margin.
std::vector<TabbedLine> listing_entry(const namefile::NameRecord& r, int margin);

// How many filler lines follow printed lines to make a label of height.
inline int filler_lines(int printed, int height) { return printed < height ? height - printed : 0; }

}  // namespace kva::printing
