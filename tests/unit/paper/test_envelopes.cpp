// Envelopes without a PDF: the lines of a return address and the label
// settings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paper/envelope.h"
#include "paper/label_style.h"

namespace kva::platform {
namespace {

using Lines = std::vector<std::string>;

// Control characters never reach the PDF, whatever the file holds; bytes
// that are not UTF-8 show as the replacement character.
TEST(ReturnAddress, LinesAreCleanedAndAtMostFour) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // The byte order mark and the empty lines at both ends are dropped, and a tab becomes a blank.
    // Of an escape sequence only the control character goes, so [2J stays as text. An empty line
    // inside the address counts towards the four, so 5 and 6 are lost. Literals are split where a
    // hex escape would take in the next character.
    const Case cases[] = {
        {"Club Office\n1 Hall Lane\n", {"Club Office", "1 Hall Lane"}},
        {"\xEF\xBB\xBF\r\n\nM\xC3\xBCller\r\nTown\t9\r\n\n\n", {"M\xC3\xBCller", "Town 9"}},
        {"A\x1b[2J\x07\nB\xC2\x9B" "31m\x7F\n\xE2\x80\xAE" "C", {"A[2J", "B31m", "C"}},
        {"Bad \xFF\xC3 byte", {"Bad \xEF\xBF\xBD\xEF\xBF\xBD byte"}},
        {"1\n\n3\n4\n5\n6\n", {"1", "", "3", "4"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(return_address_lines(c.bytes), c.lines) << c.bytes;
}

TEST(LabelStyle, SettingsAndTheirProblems) {
    // A bad start is told in start, a bad font or blank-line setting in problem; adding the two
    // checks that both are empty.
    std::string start, problem;
    LabelStyle style = label_style({}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Sans");
    EXPECT_TRUE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 1);
    EXPECT_EQ(start + problem, "");

    style = label_style({.font = "DejaVu Serif", .blank_lines = "keep", .start = "12"}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Serif");
    EXPECT_FALSE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 12);
    EXPECT_EQ(start + problem, "");

    // Each bad setting falls back to its own default. 1e3 is refused whole, not read as 1 or 1000.
    style = label_style({.font = "Bad\nFont", .blank_lines = "yes", .start = "1e3"}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Sans");
    EXPECT_TRUE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 1);
    EXPECT_EQ(start, "KORVELLA_LABEL_START is not a label number (1 is the first label of a sheet)");
    EXPECT_EQ(problem,
              "KORVELLA_LABEL_FONT is not a font name; DejaVu Sans was used\n"
              "KORVELLA_LABEL_BLANK_LINES is neither keep nor close; empty lines were closed up");
}

}  // namespace
}  // namespace kva::platform
