#include "reliability/printouts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "reliability/invariants.h"

namespace kva::reliability {

namespace {

constexpr int PAPER_WIDTH = 80;
// The nine fields of a name as they are printed, at their full widths.
constexpr std::array<std::size_t, 9> FIELD_WIDTHS = {30, 30, 30, 30, 25, 25, 25, 25, 4};
constexpr std::size_t STAR_BLANKS = 6;
constexpr std::string_view FORM_FEED_LINE = "\f\r\n";

constexpr std::array<std::string_view, 9> SHEET_LABELS = {
    "   NAME: ", "   ADD1: ", "   ADD2: ", "   ADD3: ", "   DEAR: ",
    "  PHONE: ", " MISC 1: ", " MISC 2: ", "   CODE: ",
};

// Nine lines, each its label and a field of at most 30 characters; the
// last line is followed by three line feeds before its line end.
bool whole_record_sheet(std::string_view bytes, const PrintContext&) {
    std::size_t at = 0;
    for (std::size_t line = 0; line < SHEET_LABELS.size(); ++line) {
        if (bytes.substr(at, SHEET_LABELS[line].size()) != SHEET_LABELS[line]) return false;
        at += SHEET_LABELS[line].size();
        const std::string_view ending = line + 1 < SHEET_LABELS.size() ? "\r\n" : "\n\n\n\r\n";
        const std::size_t end = bytes.find(ending, at);
        if (end == std::string_view::npos || end - at > 30) return false;
        if (bytes.substr(at, end - at).find_first_of("\r\n") != std::string_view::npos) return false;
        at = end + ending.size();
    }
    return at == bytes.size();
}

// Bytes for a message, line ends and other control bytes shown as \r, \n, \f, \xNN.
std::string shown(std::string_view bytes) {
    std::string t;
    for (char c : bytes.substr(0, 3000)) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') t += "\\r";
        else if (c == '\n') t += "\\n";
        else if (c == '\f') t += "\\f";
        else if (b < 32 || b >= 127) t += "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
        else t += c;
    }
    return t;
}

// Paper as the printer channel's rules fill it: the width rule (a line end
// after the 80th printable character), the fit rule (a text that does not
// fit the rest of a begun line starts a new one) and the tab rule.
struct Paper {
    std::string out;
    int column = 0;

    void send(std::string_view text) {
        for (char c : text) {
            out += c;
            if (static_cast<unsigned char>(c) >= 32) {
                if (++column == PAPER_WIDTH) end_line();
            } else if (c == '\r') {
                column = 0;
            }
        }
    }
    void end_line() {
        out += "\r\n";
        column = 0;
    }
    void put(std::string_view text) {
        if (column > 0 && text.size() > static_cast<std::size_t>(PAPER_WIDTH - column)) end_line();
        send(text);
    }
    void line(std::string_view text) {
        put(text);
        end_line();
    }
    void tab(int n) {
        const int target = (std::max(n, 1) - 1) % PAPER_WIDTH;
        if (target < column) end_line();
        while (column < target) send(" ");
    }
};

// A set-up entry's value: the number it begins with, rounded (0 when it
// begins with none).
int value_of(const std::string& entry) {
    const char* p = entry.c_str();
    while (*p == ' ') ++p;
    if (!(*p >= '0' && *p <= '9') && *p != '.' && *p != '-' && *p != '+') return 0;
    return static_cast<int>(std::lround(std::strtod(p, nullptr)));
}

std::string field(const namefile::NameRecord& r, int f) {
    std::string t = r[f];
    t.resize(FIELD_WIDTHS[static_cast<std::size_t>(f)], ' ');
    return t;
}

std::string trimmed(std::string t) {
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

// The names of the name file a printout was made from: the file its
// set-up took (entry 1), which a failure may have given up since.
std::vector<namefile::NameRecord> names_of(const PrintContext& c, const std::string& file_name) {
    std::vector<namefile::NameRecord> out;
    std::string key;
    try {
        key = test::FakeDisk::key(file_name);
    } catch (const platform::DeviceError&) {
        return out;
    }
    auto it = c.files.find(key);
    if (it == c.files.end()) return out;
    for (int slot = 1; slot <= namefile::MAX_NAMES; ++slot) {
        if (static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES >= it->second.size())
            break;
        namefile::NameRecord r = record_at(it->second, slot);
        if (holds_name(r)) out.push_back(std::move(r));
    }
    return out;
}

// A label: a line for each digit of LINES TO USE (the margin, then the
// field at its full width, the "*" of NAME and the five characters after
// it blanked; two blanks for 0), then one-blank lines up to the label
// spacing.
std::string label_of(const namefile::NameRecord& r, const std::string& lines, int height, int margin) {
    Paper p;
    for (char digit : lines) {
        std::string text(static_cast<std::size_t>(margin), ' ');
        if (digit == '0') {
            text += "  ";
        } else {
            std::string t = field(r, digit - '1');
            if (digit == '1')
                if (std::size_t star = t.find('*'); star != std::string::npos)
                    t.replace(star, std::min(STAR_BLANKS, t.size() - star), std::min(STAR_BLANKS, t.size() - star), ' ');
            text += t;
        }
        p.line(text);
    }
    for (int n = static_cast<int>(lines.size()); n < height; ++n) p.line(" ");
    return p.out;
}

// A listing entry: four lines in three columns at the margin, 35 and 65
// columns on; every field at its full width; then one-blank lines up to
// the label spacing.
std::string listing_of(const namefile::NameRecord& r, int height, int margin) {
    using namespace namefile;
    Paper p;
    const int left[4] = {F_NAME, F_ADD1, F_ADD2, F_ADD3};
    const int middle[4] = {F_DEAR, F_PHONE, F_MISC1, F_MISC2};
    for (int line = 0; line < 4; ++line) {
        p.tab(margin);
        p.put(field(r, left[line]));
        p.tab(margin + 35);
        p.put(field(r, middle[line]));
        if (line == 0) {
            p.tab(margin + 65);
            p.put(field(r, F_CODE));
        }
        p.end_line();
    }
    for (int n = 4; n < height; ++n) p.line(" ");
    return p.out;
}

// One block for every name; the printout is whole when it is one or more
// of them and nothing else. Blocks differ in length only where a field
// holds a control byte, which takes no column.
bool whole_blocks(std::string_view bytes, const std::vector<std::string>& blocks) {
    if (blocks.empty() || bytes.empty()) return false;
    std::map<std::size_t, std::unordered_set<std::string_view>> known;
    for (const std::string& b : blocks)
        if (!b.empty()) known[b.size()].insert(b);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t found = 0;
        for (const auto& [size, of_size] : known)
            if (of_size.count(bytes.substr(at, size))) {
                found = size;
                break;
            }
        if (found == 0) return false;
        at += found;
    }
    return true;
}

bool is_listing(const PrintContext& c) { return c.label_setup[4].starts_with("LIST"); }

bool whole_labels(std::string_view bytes, const PrintContext& c) {
    if (is_listing(c)) return false;
    std::vector<std::string> blocks;
    for (const auto& r : names_of(c, c.label_setup[1]))
        blocks.push_back(label_of(r, c.label_setup[4], value_of(c.label_setup[6]), value_of(c.label_setup[7])));
    return whole_blocks(bytes, blocks);
}

bool whole_listing(std::string_view bytes, const PrintContext& c) {
    if (!is_listing(c)) return false;
    std::vector<std::string> blocks;
    for (const auto& r : names_of(c, c.label_setup[1])) blocks.push_back(listing_of(r, value_of(c.label_setup[6]), value_of(c.label_setup[7])));
    return whole_blocks(bytes, blocks);
}

// A letter: each line at the margin, each BLANK in turn replaced by the
// field of the next digit of LINES TO USE (without trailing blanks; NAME
// without its "*" and what follows), then a form feed line.
std::string letter_of(const namefile::NameRecord& r, const std::vector<std::string>& lines, const std::string& digits,
                      int margin) {
    Paper p;
    std::size_t d = 0;
    for (std::string line : lines) {
        for (std::size_t at = line.find("BLANK"); at != std::string::npos && d < digits.size(); at = line.find("BLANK", at)) {
            const char digit = digits[d++];
            std::string t;
            if (digit >= '1' && digit <= '9') {
                t = field(r, digit - '1');
                if (digit == '1') t = t.substr(0, t.find('*'));
                t = trimmed(t);
            }
            line.replace(at, 5, t);
            at += t.size();
        }
        p.line(std::string(static_cast<std::size_t>(margin), ' ') + line);
    }
    p.out += FORM_FEED_LINE;
    return p.out;
}

const std::string* file_of(const PrintContext& c, const std::string& name) {
    try {
        auto it = c.files.find(test::FakeDisk::key(name));
        return it == c.files.end() ? nullptr : &it->second;
    } catch (const platform::DeviceError&) {
        return nullptr;
    }
}

// Letters one after the other, each ending with its form feed line.
bool whole_letters(std::string_view bytes, const PrintContext& c) {
    const std::string* letter = file_of(c, c.letter_setup[5]);
    if (!letter || bytes.empty()) return false;
    const std::vector<std::string> lines = letter_lines(*letter);
    std::unordered_set<std::string> known;
    for (const auto& r : names_of(c, c.letter_setup[1])) known.insert(letter_of(r, lines, c.letter_setup[4], value_of(c.letter_setup[6])));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find(FORM_FEED_LINE, at);
        if (end == std::string_view::npos) return false;
        if (!known.count(std::string(bytes.substr(at, end + FORM_FEED_LINE.size() - at)))) return false;
        at = end + FORM_FEED_LINE.size();
    }
    return true;
}

// The owner's manual: each of its lines, then a form feed line.
bool whole_manual(std::string_view bytes, const PrintContext& c) {
    const std::string* manual = file_of(c, "KVAOWN.MAN");
    if (!manual) return false;
    Paper p;
    std::string_view rest = *manual;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        p.line(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    p.out += FORM_FEED_LINE;
    return bytes == p.out;
}

// Whether the paper is inside a line after bytes: anything but a line
// feed or form feed leaves it there (a carriage return too, which would
// have the next line print over this one).
bool inside_line_after(std::string_view bytes, bool inside) {
    for (char c : bytes) inside = c != '\n' && c != '\f';
    return inside;
}

}  // namespace

// The lines of a letter file: a line ends at a carriage return (a line
// feed right after it belongs to the line end), null bytes are skipped,
// the file ends at its end or at the first Ctrl-Z.
std::vector<std::string> letter_lines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false, after_cr = false;
    for (char c : bytes) {
        if (c == '\0') continue;
        if (after_cr) {
            after_cr = false;
            if (c == '\n') continue;
        }
        if (c == '\x1A') break;
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
            any = false;
            after_cr = true;
            continue;
        }
        line += c;
        any = true;
    }
    if (any) lines.push_back(line);
    return lines;
}

std::string printed_line(std::string_view text) {
    Paper p;
    p.line(text);
    return p.out;
}

const std::vector<PrintoutKind> PRINTOUT_KINDS = {
    {"record sheet", whole_record_sheet}, {"labels", whole_labels},  {"listing", whole_listing},
    {"letters", whole_letters},           {"manual", whole_manual},
};

std::vector<std::string> PrintoutChecker::new_problems(const PrintoutRecorder& printer) {
    std::vector<std::string> problems;
    const std::string_view out = printer.output;
    static const PrintContext nothing;
    for (; checked_ < printer.pieces.size(); ++checked_) {
        const auto& piece = printer.pieces[checked_];
        const std::string_view bytes = out.substr(piece.begin, piece.end - piece.begin);
        const bool inside_before = inside_;
        // A printer that drops a cut-off printout (a spooler, the PDF
        // printer) leaves the paper as it was.
        if (piece.handed_over || printer.keeps_cut_off_output()) inside_ = inside_line_after(bytes, inside_);
        // A job with no byte in it is no printout (a spooler is not even started).
        if (!piece.handed_over || bytes.empty()) continue;
        const std::string which = "printout " + std::to_string(checked_ + 1);
        // A printout first ends the line a torn one left.
        std::string_view body = bytes;
        if (inside_before && body.starts_with("\r\n")) {
            body.remove_prefix(2);
        } else if (inside_before) {
            problems.push_back(which + " begins on the line a torn one left: " + shown(bytes));
        }
        const PrintContext& context = piece.context ? *piece.context : nothing;
        bool whole = inside_before && body.empty();  // it only ended the torn line
        for (const PrintoutKind& kind : PRINTOUT_KINDS)
            if (!whole && kind.whole(body, context)) {
                whole = true;
                ++whole_by_kind_[kind.name];
            }
        if (!whole) problems.push_back(which + " is not whole (set-ups: labels " + context.label_setup[4] + "/" +
                                        context.label_setup[6] + "/" + context.label_setup[7] + ", letters " +
                                        context.letter_setup[4] + "/" + context.letter_setup[5] + "/" +
                                        context.letter_setup[6] + "): " + shown(bytes));
    }
    return problems;
}

std::vector<std::string> printout_problems(const PrintoutRecorder& printer) {
    return PrintoutChecker().new_problems(printer);
}

}  // namespace kva::reliability
