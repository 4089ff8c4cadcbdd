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

    style = label_style({.font = "Bad\nFont", .blank_lines = "yes", .start = "1e3"}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Sans");
    EXPECT_TRUE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 1);
    EXPECT_EQ(start, "KORVELLA_LABEL_START is not a label number (1 is the first label of a sheet)");
    EXPECT_EQ(problem,
              "KORVELLA_LABEL_FONT is not a font name; DejaVu Sans was used\n"
              "KORVELLA_LABEL_BLANK_LINES is neither keep nor close; empty lines were closed up");
}

// A size at the end of the font, the offset in mm or in, the outlines.
TEST(LabelStyle, FontSizeOffsetAndOutlines) {
    constexpr double MM = 72 / 25.4;
    struct Case {
        LabelSettings settings;
        const char* font;
        double size, x, y;
        bool outlines;
        const char* problem;  // its start, "" for none
    };
    const Case cases[] = {
        {{.font = "DejaVu Sans 10"}, "DejaVu Sans", 10, 0, 0, false, ""},
        {{.font = " DejaVu Serif  8.5 "}, "DejaVu Serif", 8.5, 0, 0, false, ""},
        {{.font = "Font 3of9"}, "Font 3of9", 0, 0, 0, false, ""},
        {{.font = "DejaVu Sans 100"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_FONT: a size of 4 to 72"},
        {{.font = "11"}, "DejaVu Sans", 11, 0, 0, false, ""},
        {{.font = "   "}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_FONT is not a font name"},
        {{.offset = "1mm,-0.5mm"}, "DejaVu Sans", 0, MM, -0.5 * MM, false, ""},
        {{.offset = "0.04in, 0in"}, "DejaVu Sans", 0, 0.04 * 72, 0, false, ""},
        {{.offset = "+2,-1mm"}, "DejaVu Sans", 0, 2 * MM, -MM, false, ""},
        {{.offset = "1,2"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_OFFSET is not X,Y"},
        {{.offset = "1cm,1cm"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_OFFSET is not X,Y"},
        {{.offset = "30mm,0mm"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_OFFSET is not X,Y"},
        {{.offset = "1mm"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_OFFSET is not X,Y"},
        {{.outlines = "yes"}, "DejaVu Sans", 0, 0, 0, true, ""},
        {{.outlines = "no"}, "DejaVu Sans", 0, 0, 0, false, ""},
        {{.outlines = "1"}, "DejaVu Sans", 0, 0, 0, false, "KORVELLA_LABEL_OUTLINES is neither yes nor no"},
    };
    for (const Case& c : cases) {
        std::string start, problem;
        const LabelStyle style = label_style(c.settings, start, problem);
        SCOPED_TRACE(problem);
        EXPECT_EQ(style.font, c.font);
        EXPECT_DOUBLE_EQ(style.font_size, c.size);
        EXPECT_NEAR(style.offset_x, c.x, 1e-9);
        EXPECT_NEAR(style.offset_y, c.y, 1e-9);
        EXPECT_EQ(style.outlines, c.outlines);
        EXPECT_TRUE(problem.starts_with(c.problem) && problem.empty() == (*c.problem == '\0'));
    }
}

}  // namespace
}  // namespace kva::platform
