// What a line printer makes of printer bytes: where each character lands,
// and which bytes leave no mark.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/cp437.h"
#include "paper/line_printer.h"

namespace kva::platform {
namespace {

// "A" at page 0, line 0, column 0 reads "0.0.0A"; marks are joined by blanks.
// The bytes go in one at a time, as the printer channel sends them.
std::string marks_of(const std::string& bytes, int columns = LINE_PRINTER_COLUMNS, int lines = LINE_PRINTER_LINES) {
    LinePrinter printer(columns, lines);
    std::vector<PrintedMark> marks;
    for (char c : bytes) printer.feed(std::string(1, c), marks);
    std::string out;
    for (const PrintedMark& m : marks) {
        if (!out.empty()) out += ' ';
        out += std::to_string(m.page) + "." + std::to_string(m.line) + "." + std::to_string(m.column);
        append_utf8(out, m.ch);
    }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    std::string marks;
};

class LinePrinterLayout : public testing::TestWithParam<Case> {};

TEST_P(LinePrinterLayout, PutsEachCharacterWhereTheBytesSay) {
    EXPECT_EQ(marks_of(GetParam().bytes), GetParam().marks) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LinePrinterLayout,
    testing::Values(
        Case{"line_end", "AB\r\nC", "0.0.0A 0.0.1B 0.1.0C"},
        Case{"blanks_leave_no_mark", "A B\xFF" "C", "0.0.0A 0.0.2B 0.0.4C"},
        Case{"carriage_return_prints_over", "AB\r__", "0.0.0A 0.0.1B 0.0.0_ 0.0.1_"},
        Case{"line_feed_keeps_the_column", "AB\nC", "0.0.0A 0.0.1B 0.1.2C"},
        Case{"form_feed_starts_a_page", "A\fB", "0.0.0A 1.0.0B"},
        // A letter ends in FF CR LF: the next one begins on the top line.
        Case{"line_end_after_form_feed_is_no_line", "A\f\r\nB\f\nC", "0.0.0A 1.0.0B 2.0.0C"},
        Case{"only_the_first_line_end_after_form_feed", "A\f\r\n\r\nB", "0.0.0A 1.1.0B"},
        Case{"form_feeds_in_a_row", "A\f\fB", "0.0.0A 2.0.0B"},
        Case{"tab_to_the_next_eighth_column", "A\tB\t\tC", "0.0.0A 0.0.8B 0.0.24C"},
        Case{"backspace", "AB\b_", "0.0.0A 0.0.1B 0.0.1_"},
        Case{"other_control_codes_do_nothing", std::string("\x01\x07\x0E\x0F\x14\x7F" "A\x00" "B", 9),
             "0.0.0A 0.0.1B"},
        Case{"code_page_437", "\x82\xE1\x9A\xC9\xCD\xBB\xB1\x01", "0.0.0é 0.0.1ß 0.0.2Ü 0.0.3╔ 0.0.4═ 0.0.5╗ 0.0.6▒"},
        Case{"esc_and_a_command", "\x1B" "EBold\x1B" "F", "0.0.0B 0.0.1o 0.0.2l 0.0.3d"},
        Case{"esc_with_one_value", "\x1B-1U\x1B-0\x1BW1W", "0.0.0U 0.0.1W"},
        Case{"esc_with_two_values", "\x1B$\x40\x01" "A\x1B\\ \x01" "B", "0.0.0A 0.0.1B"},
        Case{"esc_with_three_values", "\x1BX\x01\x18\x01" "A", "0.0.0A"},
        Case{"esc_tab_stops_run_to_nul", std::string("\x1B" "D\x08\x10\x00" "A", 6), "0.0.0A"},
        Case{"ansi_sequence", "\x1B[1;4mA\x1B[0m", "0.0.0A"},
        Case{"pcl_sequence", "\x1B(s3BA\x1B&l1OB\x1B" "E", "0.0.0A 0.0.1B"},
        Case{"esc_esc", "\x1B\x1B" "EA", "0.0.0A"},
        Case{"esc_never_takes_a_line_end", "A\x1B\r\nB\x1B-\r\nC\x1B[1\fD", "0.0.0A 0.1.0B 0.2.0C 1.0.0D"},
        Case{"esc_at_the_end", "A\x1B", "0.0.0A"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.what); });

TEST(LinePrinter, EightyColumnsThenTheNextLine) {
    std::string eighty(80, 'x');
    // The 80th character ends at the margin; the line end that follows it
    // makes no empty line, as the channel's own line end must not.
    std::string marks = marks_of(eighty + "\r\nA");
    EXPECT_TRUE(marks.ends_with(" 0.0.79x 0.1.0A")) << marks;
    // A printable 81st character goes to column 1 of the next line.
    marks = marks_of(eighty + "BC");
    EXPECT_TRUE(marks.ends_with(" 0.0.79x 0.1.0B 0.1.1C")) << marks;
}

TEST(LinePrinter, SixtySixLinesAPage) {
    std::string bytes;
    for (int i = 0; i < 67; ++i) bytes += "L\r\n";
    std::string marks = marks_of(bytes);
    EXPECT_TRUE(marks.ends_with(" 0.64.0L 0.65.0L 1.0.0L")) << marks;
}

TEST(LinePrinter, EndlessWithoutPagesOrColumns) {
    // As a label: no line is too long and form feeds do nothing.
    EXPECT_EQ(marks_of(std::string(100, ' ') + "A\f\r\nB", 0, 0), "0.0.100A 0.1.0B");
    std::string bytes;
    for (int i = 0; i < 70; ++i) bytes += "\r\n";
    EXPECT_EQ(marks_of(bytes + "Z", 0, 0), "0.70.0Z");
}

TEST(LinePrinter, RestartLeavesASequence) {
    LinePrinter printer(0, 0);
    std::vector<PrintedMark> marks;
    printer.feed("AB\r\n\x1B" "(s", marks);
    printer.restart();
    printer.feed("C", marks);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[2].ch, U'C');
    EXPECT_EQ(marks[2].line, 0);
    EXPECT_EQ(marks[2].column, 0);
}

}  // namespace
}  // namespace kva::platform
