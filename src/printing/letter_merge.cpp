#include "printing/letter_merge.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kva::printing {

namespace {

constexpr char CR = 13, LF = 10, NUL = 0, CTRL_Z = 26;

[[noreturn]] void changed_since_checked() { throw LetterTooLong(); }

// Opens the letter file; the lines of a letter that is not too big are
// kept for the next letters of the printout.
void open_letter(platform::Disk& disk, OpenLetter& letter, const std::string& name) {
    letter.file = disk.open_text(name);
    std::vector<KeptLine> lines;
    std::size_t kept = 0;
    LetterReader reader(*letter.file);
    std::string line;
    for (LetterReader::Line got; (got = reader.next(line)) != LetterReader::Line::end;) {
        if (got == LetterReader::Line::too_long) changed_since_checked();
        kept += line.size() + 1;
        if (kept > MAX_LETTER_KEPT) {
            letter.file->rewind();
            return;
        }
        lines.push_back({line, line.find(BLANK_WORD) != std::string::npos});
    }
    letter.file.reset();
    letter.lines = std::move(lines);
}

// A line of a letter's address: its text filled in, and whether a field
// filled it (not only placeholders of the digit 0).
struct AddressLine {
    std::string text;
    bool from_field = false;
};

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Prints the address lines, but not one that a field left blank between
// lines that are not blank. False when print said to stop.
template <class Print>
bool print_closed_up(const std::vector<AddressLine>& lines, Print&& print) {
    std::size_t first = lines.size(), last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i].text)) continue;
        first = std::min(first, i);
        last = i;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (first < i && i < last && lines[i].from_field && is_blank(lines[i].text)) continue;
        if (!print(lines[i].text)) return false;
    }
    return true;
}

bool print_letter(PrinterChannel& ch, OpenLetter& letter, const namefile::NameRecord& r, const LetterLayout& layout,
                  const GoOn& go_on) {
    if (!letter.is_open()) throw std::logic_error("merge_letter: the letter is not ready");
    const std::string margin(static_cast<std::size_t>(layout.margin), ' ');
    std::optional<LetterReader> reader;
    if (letter.file) reader.emplace(*letter.file);
    std::size_t kept_line = 0;
    std::string read_line;
    // The next line of the letter (nullptr after the last), and whether a
    // placeholder may stand in it.
    auto next_line = [&](bool& may_have_blank) -> const std::string* {
        if (!reader) {
            if (kept_line == letter.lines->size()) return nullptr;
            const KeptLine& kept = (*letter.lines)[kept_line++];
            may_have_blank = kept.has_blank;
            return &kept.text;
        }
        const LetterReader::Line got = reading([&] { return reader->next(read_line); });
        if (got == LetterReader::Line::too_long) changed_since_checked();
        may_have_blank = true;
        return got == LetterReader::Line::read ? &read_line : nullptr;
    };
    std::size_t digit = 0;  // the digit of LINES TO USE for the next placeholder
    std::string filled, printed;
    auto print = [&](std::string_view text) {
        if (layout.margin > 0) text = printed.assign(margin).append(text);
        return line_and_go_on(ch, text, go_on);
    };
    // Closing up, the lines that filled placeholders one after the other
    // (the address) are held until the run ends; one left empty by a
    // field between filled ones is not printed, one of the digit 0 is.
    const bool close_up = closes_up_blank_lines(ch);
    std::vector<AddressLine> address;
    auto print_address = [&] {
        const bool printed_all = print_closed_up(address, print);
        address.clear();
        return printed_all;
    };
    bool may_have_blank = false;
    while (const std::string* line = next_line(may_have_blank)) {
        std::string_view text = *line;
        const std::size_t first_digit = digit;
        if (may_have_blank) {
            filled = fill_blanks(*line, r, layout.lines_to_use, digit);
            text = filled;
        }
        if (close_up && digit > first_digit) {
            const std::string_view used = std::string_view(layout.lines_to_use).substr(first_digit, digit - first_digit);
            address.push_back({std::string(text), used.find_first_not_of('0') != std::string_view::npos});
            continue;
        }
        if (!print_address() || !print(text)) return false;
    }
    if (!print_address()) return false;
    printer_line(ch, FORM_FEED);
    return true;
}

}  // namespace

bool LetterReader::fill() {
    if (at_ < size_) return true;
    at_ = 0;
    size_ = file_.read(buffer_, sizeof buffer_);
    return size_ > 0;
}

LetterReader::Line LetterReader::next(std::string& line) {
    constexpr std::size_t LIMIT = MAX_LETTER_LINE;
    line.clear();
    bool any = false;  // a character since the last line end
    while (!ended_ && fill()) {
        const char c = buffer_[at_];
        if (c == NUL) {
            ++at_;
            continue;
        }
        if (after_cr_) {
            after_cr_ = false;
            if (c == LF) {
                ++at_;
                continue;
            }
        }
        if (c == CTRL_Z) {
            ended_ = true;
            break;
        }
        if (c == CR) {
            ++at_;
            after_cr_ = true;
            return Line::read;
        }
        // A run of characters of the line, taken in one go.
        std::size_t end = at_;
        for (; end < size_; ++end) {
            const char b = buffer_[end];
            if (static_cast<unsigned char>(b) <= CTRL_Z && (b == CR || b == NUL || b == CTRL_Z)) break;
        }
        line.append(buffer_ + at_, std::min(end - at_, LIMIT + 1 - std::min(line.size(), LIMIT + 1)));
        at_ = end;
        any = true;
        if (line.size() > LIMIT) return Line::too_long;
    }
    ended_ = true;
    return any ? Line::read : Line::end;
}

LetterCheck check_letter(platform::TextFile& file) {
    LetterCheck check;
    LetterReader reader(file);
    std::string line;
    for (;;) {
        const LetterReader::Line got = reader.next(line);
        if (got == LetterReader::Line::end) return check;
        if (got == LetterReader::Line::too_long) {
            check.too_long = true;
            return check;
        }
        check.blank_count += count_blanks(line);
    }
}

// A failure leaves the letter closed: the next letter reads it afresh.
template <class Work>
decltype(auto) closing_on_failure(OpenLetter& letter, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const platform::DeviceError&) {
        letter.close();
        throw;
    }
}

void ready_letter(platform::Disk& disk, OpenLetter& letter, const std::string& file_name) {
    closing_on_failure(letter, [&] {
        reading([&] {
            if (!letter.is_open()) {
                open_letter(disk, letter, file_name);
            } else if (letter.file) {
                letter.file->rewind();
            }
        });
    });
}

bool merge_letter(PrinterChannel& ch, OpenLetter& letter, const namefile::NameRecord& r, const LetterLayout& layout,
                  const GoOn& go_on) {
    return closing_on_failure(letter, [&] { return print_letter(ch, letter, r, layout, go_on); });
}

}  // namespace kva::printing
