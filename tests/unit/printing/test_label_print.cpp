// Labels and listing entries, byte for byte against fixtures written out
// here by hand, printed for a record given, with no session.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/label_print.h"
#include "unit/printing/channel_on_fake.h"

namespace kva::test {
namespace {

using namespace namefile;
using printing::LabelLayout;

// n must not be negative: the cast would turn it into an enormous size and the string constructor
// would throw.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
const std::string CRLF = "\r\n";

// A name with every field filled, so that each line shows which field it is.
NameRecord full_name(const std::string& name) {
    NameRecord r;
    r[F_NAME] = name;
    r[F_ADD1] = "12 Larch Court";
    r[F_ADD2] = "Flat 3";
    r[F_ADD3] = "Boston, MA 02118";
    r[F_DEAR] = "Dear Fiona";
    r[F_PHONE] = "617-555-0100";
    r[F_MISC1] = "Choir";
    r[F_MISC2] = "Alto";
    r[F_CODE] = "12";
    return r;
}

// Prints through the real label code onto a fake printer, so a test compares the very bytes the
// port received. Each test gets a fresh channel; within one test the output piles up until it is
// cleared.
class LabelPrintTest : public ::testing::Test {
protected:
    bool print(const NameRecord& name, const LabelLayout& layout, const printing::GoOn& go_on = printing::always_go_on) {
        return printing::print_label_block(printer.channel, name, layout, go_on);
    }
    ChannelOnFake printer;
    // A reference to the port's own buffer, not a copy, so clearing it empties what the port has
    // recorded. It stands after printer, which has to exist before the reference is bound.
    std::string& output = printer.port.output;
};

// The layout holds the line digits, the spacing in lines and the left margin. The cases show 1 as
// the name, 2 to 4 as the address lines, 9 as the code and 0 as a blank line two columns wide.
struct LabelCase {
    const char* label;
    const char* name;
    LabelLayout layout;
    std::string bytes;
};

// On a label the star and the five characters after it print as blanks, and the field stays 30
// wide: "Charles *Carrow Smith" keeps 8 characters, blanks 6, keeps "w Smith" (7) and is filled
// with 9. A star with fewer than five characters after it blanks only what is left of the field.
TEST_F(LabelPrintTest, LinesFillerMarginsAndStars) {
    const std::string fiona = "Fiona Gallagher" + blanks(15);
    // The spacing is a minimum: four lines with spacing 6 get two filler lines of one blank,
    // without the margin, while spacing 2 cuts nothing off. The printed line is 80 columns. Margin
    // 50 plus a 30-wide name fills it exactly, which adds a bare CRLF that does not count towards
    // the spacing, so one filler line still follows. Margin 55 leaves room for 25 columns, and the
    // last 5 go on the next line.
    const std::vector<LabelCase> cases = {
        {"the start values", "Fiona Gallagher", {"1234", 6, 0},
         fiona + CRLF + "12 Larch Court" + blanks(16) + CRLF + "Flat 3" + blanks(24) + CRLF +
             "Boston, MA 02118" + blanks(14) + CRLF + " \r\n \r\n"},
        {"no room for filler", "Fiona Gallagher", {"1234", 2, 0},
         fiona + CRLF + "12 Larch Court" + blanks(16) + CRLF + "Flat 3" + blanks(24) + CRLF +
             "Boston, MA 02118" + blanks(14) + CRLF},
        {"a zero line with a margin", "Fiona Gallagher", {"10", 6, 3},
         "   " + fiona + CRLF + "     \r\n \r\n \r\n \r\n \r\n"},
        {"a line twice", "Fiona Gallagher", {"11", 2, 0}, fiona + CRLF + fiona + CRLF},
        {"the code at its width", "Fiona Gallagher", {"9", 1, 0}, "12  \r\n"},
        {"the star and five after it", "Charles *Carrow Smith", {"1", 1, 0},
         "Charles " + blanks(6) + "w Smith" + blanks(9) + CRLF},
        {"a star near the end", "Abcdefghijklmnopqrstuvwxyz12*X", {"1", 1, 0},
         "Abcdefghijklmnopqrstuvwxyz12" + blanks(2) + CRLF},
        {"seven after the star", "Bo*ABCDEFG", {"1", 1, 0}, "Bo" + blanks(6) + "FG" + blanks(20) + CRLF},
        {"margin 50 fills the line", "Fiona Gallagher", {"1", 2, 50}, blanks(50) + fiona + CRLF + CRLF + " \r\n"},
        {"margin 55 wraps", "Fiona Gallagher", {"1", 1, 55},
         blanks(55) + "Fiona Gallagher" + blanks(10) + CRLF + blanks(5) + CRLF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, each case would be compared with the bytes of the earlier ones as well.
        output.clear();
        EXPECT_TRUE(print(full_name(c.name), c.layout));
        EXPECT_EQ(output, c.bytes);
    }
}

TEST_F(LabelPrintTest, ListingEntryShowsTheStarAndIsFilledUpToTheSpacing) {
    EXPECT_TRUE(print(full_name("Charles *CARROW"), {"LISTING", 6, 0}));
    // The left column is 30 wide, then 4 blanks, then a column of 25; the first line adds 5 blanks
    // and the 4-wide code. Four lines with spacing 6 leave two of filler.
    const std::string bytes =
        "Charles *CARROW" + blanks(15) + blanks(4) + "Dear Fiona" + blanks(15) + blanks(5) + "12  " + CRLF +
        "12 Larch Court" + blanks(16) + blanks(4) + "617-555-0100" + blanks(13) + CRLF +
        "Flat 3" + blanks(24) + blanks(4) + "Choir" + blanks(20) + CRLF +
        "Boston, MA 02118" + blanks(14) + blanks(4) + "Alto" + blanks(21) + CRLF + " \r\n \r\n";
    EXPECT_EQ(output, bytes);
}

TEST_F(LabelPrintTest, ANoToGoOnStopsAfterTheLine) {
    // The question comes after each label line, so a no to the second leaves two whole lines
    // printed and makes the call return false.
    StopAt second{2};
    EXPECT_FALSE(print(full_name("Fiona Gallagher"), {"1234", 6, 0}, second.go_on()));
    EXPECT_EQ(output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch Court" + blanks(16) + CRLF);

    StopAt first{1};  // a listing entry is asked once, after its four lines: no filler
    output.clear();
    EXPECT_FALSE(print(full_name("Fiona Gallagher"), {"LIST", 6, 0}, first.go_on()));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4);
    EXPECT_EQ(first.asked, 1);
}

TEST_F(LabelPrintTest, PrinterFailureGoesToTheCaller) {
    // The first line takes 30 + 2 = 32 bytes, so 40 lets 8 more through, "12 Larch". The failure
    // comes out as an exception, not as the false that a stop gives, and what was already sent
    // stays in the output.
    printer.port.fail_at_byte = 40;
    EXPECT_THROW(print(full_name("Fiona Gallagher"), {"1234", 6, 0}), platform::DeviceError);
    EXPECT_EQ(output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch");
}

// Closing up, as a printer that places labels on a sheet wants it: an
// empty field line between filled ones goes, a chosen blank line and the
// empty lines before and after the filled ones stay.
TEST(LabelLines, CloseUpDropsOnlyEmptyFieldLinesBetweenFilledOnes) {
    NameRecord r = full_name("Fiona Gallagher");
    r[F_ADD2] = "";
    r[F_PHONE] = "";
    const std::string name = "Fiona Gallagher" + blanks(15), add1 = "12 Larch Court" + blanks(16);
    // An empty field still yields a line of blanks at its full width, 30 for an address line and
    // 25 for the phone, not an empty string.
    const std::string add3 = "Boston, MA 02118" + blanks(14), empty = blanks(30), empty25 = blanks(25);
    struct Case {
        const char* label;
        LabelLayout layout;
        bool close_up;
        std::vector<std::string> lines;
    };
    // The lines come back without CRLF and without filler, even with spacing 6. In the last case
    // the empty ADD2 line counts as empty although it has a margin, so it is dropped.
    const std::vector<Case> cases = {
        {"kept as it is without closing up", {"1234", 6, 0}, false, {name, add1, empty, add3}},
        {"the empty ADD2 goes", {"1234", 6, 0}, true, {name, add1, add3}},
        {"a chosen blank line stays", {"1034", 6, 0}, true, {name, "  ", add3}},
        {"empty lines at either end stay", {"6146", 6, 0}, true, {empty25, name, add3, empty25}},
        {"a margin does not fill a line", {"132", 6, 2}, true, {"  " + name, "  " + add1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(printing::label_lines(r, c.layout, c.close_up), c.lines);
    }
}

}  // namespace
}  // namespace kva::test
