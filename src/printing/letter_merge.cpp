#include "printing/letter_merge.h"
#include "editing/name_file.h"

#include <algorithm>
#include <optional>

#include "namefile/index_io.h"
#include "namefile/name_record.h"
#include "printing/printer_channel.h"
#include "printing/record_printout.h"
#include "shell/errors.h"
#include "session.h"

namespace kva::printing {

namespace {

constexpr char CR = 13, LF = 10, NUL = 0, CTRL_Z = 26;
constexpr std::string_view FORM_FEED = "\f";

// The text that replaces a placeholder given the digit: the field without
// its trailing blanks (NAME also without its "*" and what follows it). The
// digit 0 names no field, so its placeholder simply goes.
std::string_view field_for(const namefile::NameRecord& r, char digit) {
    if (digit < '1' || digit > '9') return {};
    const int f = digit - '1';
    std::string_view text = r[f];
    if (f == namefile::F_NAME) text = text.substr(0, text.find('*'));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Puts the fields into the placeholders of line, taking the digits of
// LINES TO USE from digit on.
void fill_in(std::string& line, const namefile::NameRecord& r, std::string_view digits, std::size_t& digit) {
    std::size_t from = 0;
    for (;;) {
        std::size_t at = line.find(BLANK_WORD, from);
        if (at == std::string::npos) break;
        if (digit >= digits.size()) break;  // more placeholders than when checked
        const std::string_view text = field_for(r, digits[digit++]);
        line.replace(at, BLANK_WORD.size(), text);
        from = at + text.size();  // never searched again: a field may hold BLANK
    }
}

[[noreturn]] void changed_since_checked() {
    throw ReadFailure(shell::NOT_ASCII_ERROR, "letter line too long");
}

// Opens the letter file; the lines of a letter that is not too big are
// kept for the next letters of the printout.
void open_letter(Session& s, OpenLetter& letter, const std::string& name) {
    letter.file = s.io.disk.open_text(name);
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

bool print_letter(Session& s, OpenLetter& letter, const LetterLayout& layout) {
    reading([&] {
        if (!letter.is_open()) {
            open_letter(s, letter, layout.file_name);
        } else if (letter.file) {
            letter.file->rewind();
        }
    });
    reading([&] { editing::read_current_record(s); });
    const auto& r = s.editor.current_record;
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
    bool may_have_blank = false;
    while (const std::string* line = next_line(may_have_blank)) {
        std::string_view text = *line;
        if (may_have_blank) {
            filled = *line;
            fill_in(filled, r, layout.lines_to_use, digit);
            text = filled;
        }
        if (layout.margin > 0) text = printed.assign(margin).append(text);
        if (!line_and_esc_test(s, text)) return false;
    }
    printer_line(s, FORM_FEED);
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

int count_blanks(std::string_view line) {
    int count = 0;
    for (std::size_t at = line.find(BLANK_WORD); at != std::string_view::npos;
         at = line.find(BLANK_WORD, at + BLANK_WORD.size()))
        ++count;
    return count;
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

void merge_letter(Session& s, OpenLetter& letter, const LetterLayout& layout) {
    print_one_record(s, {1, s.editor.current_pos}, [&] {
        try {
            return print_letter(s, letter, layout);
        } catch (const platform::DeviceError&) {
            letter.close();  // read afresh for the next letter
            throw;
        }
    });
}

}  // namespace kva::printing
