#include "printing/label_print.h"
#include "editing/name_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "namefile/index_io.h"
#include "namefile/name_record.h"
#include "printing/record_print.h"
#include "printing/record_printout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::printing {

namespace {

constexpr int LISTING_LINES = 4;

// Appends to line the text of a label line for one digit of LINES TO USE:
// the field at its full width, the "*" of NAME and the sort key after it
// blanked.
void append_label_line(std::string& line, const namefile::NameRecord& r, char digit) {
    if (digit == '0') {
        line.append(LABEL_ZERO_LINE);
        return;
    }
    const int f = digit - '1';
    const std::size_t start = line.size();
    const auto width = static_cast<std::size_t>(namefile::FIELD_WIDTHS[static_cast<std::size_t>(f)]);
    line.append(r[f], 0, width);
    line.resize(start + width, ' ');
    if (f == namefile::F_NAME) {
        std::size_t star = line.find('*', start);
        if (star != std::string::npos) {
            const std::size_t n = std::min<std::size_t>(STAR_BLANKS, line.size() - star);
            line.replace(star, n, n, ' ');
        }
    }
}

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// A field line left empty between filled ones is dropped, as a mail merge
// does; a chosen blank line (the digit 0) stays.
void close_up(std::vector<std::string>& lines, std::string_view digits) {
    const auto first = std::find_if_not(lines.begin(), lines.end(), blank);
    const auto last = std::find_if_not(lines.rbegin(), lines.rend(), blank).base();
    std::vector<std::string> kept;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const bool between = first < it && it < last;
        if (between && blank(*it) && digits[static_cast<std::size_t>(it - lines.begin())] != '0') continue;
        kept.push_back(std::move(*it));
    }
    lines = std::move(kept);
}

bool print_block(Session& s, const LabelLayout& layout) {
    reading([&] { editing::read_current_record(s); });
    const auto& r = s.editor.current_record;
    const std::string margin(static_cast<std::size_t>(layout.margin), ' ');
    int printed = 0;
    if (is_listing(layout.lines_to_use)) {
        print_listing_entry(s, layout.margin);
        if (shell::esc_pressed(s)) return false;
        printed = LISTING_LINES;
    } else {
        // A printer that places labels on a sheet puts this block into the
        // next label, its lines fitted to the larger of the two counts.
        const int lines = static_cast<int>(layout.lines_to_use.size());
        begin_label_block(s, std::max(lines, layout.height));
        std::vector<std::string> texts;
        for (char digit : layout.lines_to_use) {
            texts.push_back(margin);
            append_label_line(texts.back(), r, digit);
        }
        if (closes_up_blank_lines(s)) close_up(texts, layout.lines_to_use);
        for (const std::string& line : texts) {
            if (!line_and_esc_test(s, line)) return false;
        }
        printed = static_cast<int>(texts.size());
    }
    const std::string filler(FILLER_LINE);
    for (; printed < layout.height; ++printed) {
        if (!line_and_esc_test(s, filler)) return false;
    }
    return true;
}

}  // namespace

void print_label_block(Session& s, int set_number, const LabelLayout& layout) {
    print_one_record(s, {set_number, s.editor.current_pos}, [&] { return print_block(s, layout); });
}

}  // namespace kva::printing
