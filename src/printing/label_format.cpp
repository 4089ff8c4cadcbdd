/*
 * Builds the text of labels and listing entries from a name record, without printing any of it.
 * label_lines makes one line per digit, margin first and field after it, and may then close up the
 * empty ones; listing_entry pairs fields with tab columns instead. Both bring fields to their
 * fixed form widths, so a label's columns do not depend on how long the stored text is.
 */
#include "printing/label_format.h"

#include <algorithm>

namespace kva::printing {

namespace {

using namefile::F_ADD1;
using namefile::F_ADD2;
using namefile::F_ADD3;
using namefile::F_CODE;
using namefile::F_DEAR;
using namefile::F_MISC1;
using namefile::F_MISC2;
using namefile::F_NAME;
using namefile::F_PHONE;

// Listing columns relative to the margin.
constexpr int MIDDLE_COLUMN = 35;
// Used only on the first line of an entry; the other three have two columns.
constexpr int CODE_COLUMN = 65;

std::size_t width_of(int f) { return static_cast<std::size_t>(namefile::FIELD_WIDTHS[static_cast<std::size_t>(f)]); }

// Appends to line the text of a label line for one digit of LINES TO USE.
void append_label_line(std::string& line, const namefile::NameRecord& r, char digit) {
    if (digit == '0') {
        line.append(LABEL_ZERO_LINE);
        return;
    }
    const int f = digit - '1';
    // line already holds the margin, so padding and the search for the star count from here.
    const std::size_t start = line.size();
    const std::size_t width = width_of(f);
    line.append(r[f], 0, width);
    line.resize(start + width, ' ');
    if (f == F_NAME) {
        std::size_t star = line.find('*', start);
        if (star != std::string::npos) {
            // Limited to what is left of the field, so the replacement never lengthens the line: a
            // star three places from the end blanks three.
            const std::size_t n = std::min<std::size_t>(STAR_BLANKS, line.size() - star);
            line.replace(star, n, n, ' ');
        }
    }
}

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// Needs lines and digits to match one to one, so it must run before anything adds or removes a
// line. If every line is blank, first is the end and last the beginning, so nothing is dropped.
void close_up_lines(std::vector<std::string>& lines, std::string_view digits) {
    const auto first = std::find_if_not(lines.begin(), lines.end(), blank);
    const auto last = std::find_if_not(lines.rbegin(), lines.rend(), blank).base();
    std::vector<std::string> kept;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const bool between = first < it && it < last;
        // With digits 1204 a blank third line stays because it was asked for; with 1234 it goes.
        if (between && blank(*it) && digits[static_cast<std::size_t>(it - lines.begin())] != '0') continue;
        kept.push_back(std::move(*it));
    }
    lines = std::move(kept);
}

// A field at its width on the form, so the columns of a listing line up
// whatever the record in memory holds.
std::string full_width(const namefile::NameRecord& r, int f) {
    std::string text = r[f];
    // Cuts as well as pads, so a field that is too long cannot run into the next column.
    text.resize(width_of(f), ' ');
    return text;
}

TabbedLine listing_line(const namefile::NameRecord& r, int margin, int left, int middle) {
    return {{margin, full_width(r, left)}, {margin + MIDDLE_COLUMN, full_width(r, middle)}};
}

}  // namespace

std::vector<std::string> label_lines(const namefile::NameRecord& r, const LabelLayout& layout, bool close_up) {
    // A negative margin counts as none; converted to size_t it would ask for an enormous string.
    const std::string margin(static_cast<std::size_t>(std::max(layout.margin, 0)), ' ');
    std::vector<std::string> lines;
    // Expects digits only: a text beginning with LIST must go to listing_entry, since its letters
    // would index fields that do not exist.
    for (char digit : layout.lines_to_use) {
        lines.push_back(margin);
        append_label_line(lines.back(), r, digit);
    }
    if (close_up) close_up_lines(lines, layout.lines_to_use);
    return lines;
}

std::vector<TabbedLine> listing_entry(const namefile::NameRecord& r, int margin) {
    return {
        {{margin, full_width(r, F_NAME)}, {margin + MIDDLE_COLUMN, full_width(r, F_DEAR)},
         {margin + CODE_COLUMN, full_width(r, F_CODE)}},
        listing_line(r, margin, F_ADD1, F_PHONE),
        listing_line(r, margin, F_ADD2, F_MISC1),
        listing_line(r, margin, F_ADD3, F_MISC2),
    };
}

}  // namespace kva::printing
