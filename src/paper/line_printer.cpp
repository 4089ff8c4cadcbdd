/*
 * Follows a printout byte by byte, keeping a page, line and column, and adds a mark for each
 * visible character. In feed a byte first meets the check for a form feed just before it, then
 * take_in_sequence, which swallows what belongs to an Esc sequence, then the layout bytes; what is
 * left is printed. All state lives in the object, so the bytes may be cut into calls at any point.
 */
#include "paper/line_printer.h"

#include <algorithm>
#include <cstring>

#include "text/cp437.h"

namespace kva::platform {

namespace {

constexpr unsigned char BS = 8;
constexpr unsigned char TAB = 9;
constexpr unsigned char LF = 10;
constexpr unsigned char FF = 12;
constexpr unsigned char CR = 13;
constexpr unsigned char ESC = 27;
constexpr unsigned char EM = 25;
constexpr unsigned char DEL = 127;
constexpr int TAB_WIDTH = 8;

// The value bytes an Esc command carries.
int value_bytes(unsigned char command) {
    if (command == EM) return 1;
    // strchr also finds the string's closing NUL, so without the test for 0 an Esc NUL would
    // swallow the byte after it.
    if (command != 0 && std::strchr("!+-/3ACIJNQRSUWajklpqrstwx", command) != nullptr) return 1;
    if (command != 0 && std::strchr("$\\cef", command) != nullptr) return 2;
    if (command == 'X') return 3;
    return 0;
}

bool moves_paper(unsigned char byte) { return byte == CR || byte == LF || byte == FF; }

}  // namespace

void LinePrinter::restart() {
    page_ = line_ = column_ = 0;
    sequence_ = Sequence::none;
    values_left_ = 0;
    after_form_feed_ = false;
}

bool LinePrinter::take_in_sequence(unsigned char byte) {
    if (sequence_ == Sequence::none) return false;
    // Checked before the state, so that even an awaited value byte cannot hide a paper movement.
    // Returning false lets feed act on the byte.
    if (moves_paper(byte)) {
        sequence_ = Sequence::none;
        return false;
    }
    switch (sequence_) {
    case Sequence::none:
        return false;
    case Sequence::command:
        if (byte == ESC) return true;  // Esc Esc: the first one stands for nothing
        if (byte == 'B' || byte == 'D' || byte == 'b') {
            sequence_ = Sequence::to_nul;
        } else if (byte == '[') {
            sequence_ = Sequence::to_final;
        } else if (byte == '&' || byte == '(' || byte == ')' || byte == '*') {
            // A command without values gives 0 and ends the sequence with itself.
            sequence_ = Sequence::to_capital;
        } else if ((values_left_ = value_bytes(byte)) > 0) {
            sequence_ = Sequence::values;
        } else {
            sequence_ = Sequence::none;
        }
        return true;
    case Sequence::values:
        if (--values_left_ == 0) sequence_ = Sequence::none;
        return true;
    case Sequence::to_nul:
        if (byte == 0) sequence_ = Sequence::none;
        return true;
    case Sequence::to_final:
        if (byte >= '@' && byte <= '~') sequence_ = Sequence::none;
        return true;
    case Sequence::to_capital:
        // Small letters and digits lie outside the range and continue the sequence: in Esc &l1O
        // the O ends it.
        if (byte >= '@' && byte <= '^') sequence_ = Sequence::none;
        return true;
    }
    return true;
}

void LinePrinter::line_feed() {
    ++line_;
    if (lines_ > 0 && line_ >= lines_) {
        line_ = 0;
        ++page_;
    }
}

void LinePrinter::form_feed() {
    // Leaves after_form_feed_ unset, so on an endless page a following line feed still counts.
    if (lines_ == 0) return;
    line_ = 0;
    column_ = 0;
    ++page_;
    after_form_feed_ = true;
}

void LinePrinter::feed(std::string_view bytes, std::vector<PrintedMark>& marks) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (after_form_feed_) {
            if (byte == CR) continue;  // already at column 1
            after_form_feed_ = false;
            if (byte == LF) continue;
        }
        if (take_in_sequence(byte)) continue;
        switch (byte) {
        case ESC:
            sequence_ = Sequence::command;
            continue;
        case CR:
            column_ = 0;
            continue;
        case LF:
            line_feed();
            continue;
        case FF:
            form_feed();
            continue;
        case BS:
            column_ = std::max(0, column_ - 1);
            continue;
        case TAB:
            // Column 3 goes to 8, and column 8 to 16. The cap may leave the column just past the
            // last one, where the next printable byte wraps.
            column_ = (column_ / TAB_WIDTH + 1) * TAB_WIDTH;
            if (columns_ > 0) column_ = std::min(column_, columns_);
            continue;
        default:
            break;
        }
        if (byte < 32 || byte == DEL) continue;
        // Wrapping waits for the next printable byte, blanks included, so a full line followed by
        // CR LF leaves no empty line after it.
        if (columns_ > 0 && column_ >= columns_) {
            column_ = 0;
            line_feed();
        }
        char32_t ch = cp437_to_unicode(byte);
        if (ch != U' ' && ch != U'\u00A0') marks.push_back({page_, line_, column_, ch, byte});
        ++column_;
    }
}

}  // namespace kva::platform
