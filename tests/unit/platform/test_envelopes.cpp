// The pieces of envelope printing that need no PDF: the return address
// file, the home country and the label settings.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/home_country.h"
#include "paper/envelope.h"
#include "platform/sheets/return_address_file.h"
#include "paper/label_style.h"
#include "support/pdf_words.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

using Lines = std::vector<std::string>;

// Control characters never reach the PDF, whatever the file holds; bytes
// that are not UTF-8 show as the replacement character.
TEST(ReturnAddress, LinesAreCleanedAndAtMostFour) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // Empty lines are dropped at the start and end but kept in between, where they count towards
    // the four: "1\n\n3\n4\n5\n6" ends at "4". Only the control character itself goes, so Esc [2J
    // leaves "[2J". Literals are split after \x9B and \xAE because a hex escape would swallow the
    // digits or the C that follow.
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

// Only a regular file is read, and only its head; a FIFO does not hold
// the program up.
TEST(ReturnAddress, OnlyTheHeadOfARegularFileIsRead) {
    TempFolder folder;
    const std::string big = folder / "big.txt";
    std::ofstream(big) << "Club\n" << std::string(10 * MAX_RETURN_ADDRESS_BYTES, 'x') << "\nLast\n";
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string problem;
    auto lines = read_return_address(big, problem);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], "Club");
    // "Club" and its newline take 5 bytes of the head, the x line gets the rest, and "Last" lies
    // beyond it.
    EXPECT_EQ((*lines)[1].size(), MAX_RETURN_ADDRESS_BYTES - 5);
    // The path that does not exist comes last: the check after the loop reads the problem it left.
    for (const std::string& path : {fifo, folder.path().string(), folder / "none"}) {
        // Cleared each time, or the message of one path would pass for that of the next.
        problem.clear();
        EXPECT_FALSE(read_return_address(path, problem)) << path;
        EXPECT_NE(problem, "") << path;
    }
    EXPECT_EQ(problem, "No such file or directory");
}

TEST(HomeCountry, SettingByCodeOrNameThenLocaleThenUs) {
    struct Case {
        const char* setting;
        const char* locale;
        const char* country;
        bool problem;
    };
    const Case cases[] = {
        {"de", "US", "DE", false}, {nullptr, "FR", "FR", false}, {"", "", "US", false},
        {"\x1b[", "", "US", true}, {nullptr, "X1", "US", false},
        // A country's name or its code, as people write them, means that country.
        {"Deutschland", "US", "DE", false}, {"U.S.A.", "DE", "US", false}, {"DEU", "GB", "DE", false},
        {" qz ", "GB", "QZ", false},  // a code the names do not hold
        {"Atlantis", "GB", "GB", true}, {"Q", "", "US", true},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(home_country(c.setting, c.locale, problem), c.country) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
    }
}

TEST(LabelStyle, SettingsAndTheirProblems) {
    std::string start, problem;
    LabelStyle style = label_style({}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Sans");
    EXPECT_TRUE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 1);
    // Joining the two strings checks that both are empty.
    EXPECT_EQ(start + problem, "");

    style = label_style({.font = "DejaVu Serif", .blank_lines = "keep", .start = "12"}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Serif");
    EXPECT_FALSE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 12);
    EXPECT_EQ(start + problem, "");

    // With all three settings bad, each falls back to its own default. "1e3" is refused and not
    // read as 1000.
    style = label_style({.font = "Bad\nFont", .blank_lines = "yes", .start = "1e3"}, start, problem);
    EXPECT_EQ(style.font, "DejaVu Sans");
    EXPECT_TRUE(style.close_up_blank_lines);
    EXPECT_EQ(style.first_label, 1);
    // The bad start is told in its own string, apart from the font and blank line problems, which
    // share one string with a newline between them.
    EXPECT_EQ(start, "KORVELLA_LABEL_START is not a label number (1 is the first label of a sheet)");
    EXPECT_EQ(problem,
              "KORVELLA_LABEL_FONT is not a font name; DejaVu Sans was used\n"
              "KORVELLA_LABEL_BLANK_LINES is neither keep nor close; empty lines were closed up");
}

}  // namespace
}  // namespace kva::platform
