/*
 * Sends one record to the printer as a listing entry or a label, chosen by the text of
 * lines_to_use. Either way the lines are built first, then printed, and filler lines make up the
 * height.
 */
#include "printing/label_print.h"

#include <algorithm>
#include <string>
#include <vector>

#include "printing/postal_style.h"

namespace kva::printing {

namespace {

void print_tabbed(PrinterChannel& ch, const TabbedLine& line) {
    for (const TabbedText& piece : line) {
        printer_tab(ch, piece.tab);
        printer_put(ch, piece.text);
    }
    printer_end_line(ch);
}

}  // namespace

bool print_label_block(PrinterChannel& ch, const namefile::NameRecord& r, const LabelLayout& layout,
                       const GoOn& go_on) {
    int printed = 0;
    if (is_listing(layout.lines_to_use)) {
        for (const TabbedLine& line : listing_entry(r, layout.margin)) print_tabbed(ch, line);
        // Asked once for the whole entry, so a stop cannot leave its four lines half printed.
        if (!go_on()) return false;
        printed = LISTING_LINES;
    } else {
        // A printer that places labels on a sheet puts this block into the
        // next label, its lines fitted to the larger of the two counts.
        const int lines = static_cast<int>(layout.lines_to_use.size());
        begin_label_block(ch, std::max(lines, layout.height));
        const std::vector<std::string> texts =
            styled_lines(label_lines(r, layout, closes_up_blank_lines(ch)), layout.postal, layout.home_country);
        for (const std::string& line : texts) {
            if (!line_and_go_on(ch, line, go_on)) return false;
        }
        // Counts what was really printed, not the digits: if five digits close up to four lines, a
        // height of 6 gets two fillers and the next label still starts in place.
        printed = static_cast<int>(texts.size());
    }
    for (int n = filler_lines(printed, layout.height); n > 0; --n) {
        if (!line_and_go_on(ch, FILLER_LINE, go_on)) return false;
    }
    return true;
}

}  // namespace kva::printing
