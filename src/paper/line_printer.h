#pragma once
// What a line printer makes of the bytes of a printout: characters at a
// line and column of a page. The PDF printer draws these marks; nothing
// here knows about fonts or files.
//
// Layout bytes: carriage return (13) back to column 1 of the same line, so
// what follows prints over it; line feed (10) down one line in the same
// column; form feed (12) to the top of the next page; backspace (8) back
// one column; tab (9) to the next column of 8 (1, 9, 17, ...). A printable
// byte (32-255 except 127) is its code page 437 character; blanks take
// their column and leave no mark. Every other control byte does nothing.
//
// Printer control sequences are left out whole. Esc (27) and the next byte,
// its command, are one sequence. Commands that carry values take their
// value bytes too (Epson ESC/P): one for ! + - / 3 A C I J N Q R S U W a j k
// l p q r s t w x and EM, two for $ c e f and the backslash, three for X.
// Esc B, D and b (tab stops) run to a NUL byte; Esc [ (an ANSI sequence)
// runs to a byte from @ to ~; Esc & ( ) * (HP PCL) run to a byte from @ to
// ^, a capital letter in practice. No sequence takes a carriage return,
// line feed or form feed: those always move the paper, so a stray Esc
// costs at most the rest of its line.
#include <string_view>
#include <vector>

namespace kva::platform {

constexpr int LINE_PRINTER_COLUMNS = 80;
constexpr int LINE_PRINTER_LINES = 66;

struct PrintedMark {
    int page = 0;
    int line = 0;    // from 0
    int column = 0;  // from 0
    char32_t ch = 0;
    unsigned char byte = 0;  // the code page 437 byte it stands for
};

class LinePrinter {
public:
    // columns: a character after the last column goes to column 1 of the
    // next line (0: lines are endless). lines: a line feed on the last line
    // goes to the top of the next page (0: one endless page, and form feeds
    // do nothing).
    LinePrinter(int columns, int lines) : columns_(columns), lines_(lines) {}

    // Adds the marks the bytes make. A control sequence may go on in the
    // next call.
    void feed(std::string_view bytes, std::vector<PrintedMark>& marks);
    // To the top of a new sheet, at page 0, out of any sequence.
    void restart();

    int page() const { return page_; }
    int line() const { return line_; }
    int column() const { return column_; }

private:
    enum class Sequence { none, command, values, to_nul, to_final, to_capital };

    // The byte ends or continues the sequence; false when it is not part of it.
    bool take_in_sequence(unsigned char byte);
    void line_feed();
    void form_feed();

    int columns_;
    int lines_;
    int page_ = 0;
    int line_ = 0;
    int column_ = 0;
    Sequence sequence_ = Sequence::none;
    int values_left_ = 0;
    // A form feed went last (a carriage return may follow it): a line feed
    // now ends the line the form feed already ended.
    bool after_form_feed_ = false;
};

}  // namespace kva::platform
