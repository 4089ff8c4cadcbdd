// Labels and listing entries, byte for byte against fixtures written out
// here by hand.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/label_print.h"
#include "unit/editing/test_name_editor_fixture.h"

namespace kva::test {
namespace {

using namespace namefile;
using printing::LabelLayout;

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

class LabelPrintTest : public EditorTest {
protected:
    // The file holds one name; it is at position 1.
    void print(const NameRecord& name, const LabelLayout& layout) {
        load_file({name});
        s.editor.current_pos = 1;
        printing::open_printer_channel(s);
        printing::print_label_block(s, 1, layout);
    }
};

struct LabelCase {
    const char* label;
    const char* name;
    LabelLayout layout;
    std::string bytes;
};

TEST_F(LabelPrintTest, LinesFillerMarginsAndStars) {
    const std::string fiona = "Fiona Gallagher" + blanks(15);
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
        rig.printer.output.clear();
        print(full_name(c.name), c.layout);
        EXPECT_EQ(rig.printer.output, c.bytes);
        EXPECT_FALSE(s.printer.print_stopped);
    }
}

TEST_F(LabelPrintTest, ListingEntryShowsTheStarAndIsFilledUpToTheSpacing) {
    print(full_name("Charles *CARROW"), {"LISTING", 6, 0});
    const std::string bytes =
        "Charles *CARROW" + blanks(15) + blanks(4) + "Dear Fiona" + blanks(15) + blanks(5) + "12  " + CRLF +
        "12 Larch Court" + blanks(16) + blanks(4) + "617-555-0100" + blanks(13) + CRLF +
        "Flat 3" + blanks(24) + blanks(4) + "Choir" + blanks(20) + CRLF +
        "Boston, MA 02118" + blanks(14) + blanks(4) + "Alto" + blanks(21) + CRLF + " \r\n \r\n";
    EXPECT_EQ(rig.printer.output, bytes);
}

TEST_F(LabelPrintTest, EscStopsAfterTheLineOtherKeysAreLost) {
    keys().type("q");  // read by the test after the first line, and dropped
    keys().esc();      // seen after the second line
    print(full_name("Fiona Gallagher"), {"1234", 6, 0});
    EXPECT_EQ(rig.printer.output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch Court" + blanks(16) + CRLF);
    EXPECT_TRUE(s.printer.print_stopped);
    EXPECT_TRUE(keys().keys.empty());

    keys().esc();  // a listing entry is tested once, after its four lines: no filler
    rig.printer.output.clear();
    print(full_name("Fiona Gallagher"), {"LIST", 6, 0});
    EXPECT_EQ(std::count(rig.printer.output.begin(), rig.printer.output.end(), '\n'), 4);
    EXPECT_TRUE(s.printer.print_stopped);
}

TEST_F(LabelPrintTest, PrinterFailureIsAPrinterProblemADiskFailureIsNot) {
    rig.printer.fail_at_byte = 40;
    print(full_name("Fiona Gallagher"), {"1234", 6, 0});
    EXPECT_EQ(rig.printer.output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch");
    EXPECT_TRUE(s.printer.print_stopped);
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);

    settle();
    rig.disk.fail_after(0, platform::ERR_MEDIA);  // the name record cannot be read
    printing::print_label_block(s, 1, {"1234", 6, 0});
    EXPECT_EQ(rig.printer.output, "");
    EXPECT_TRUE(s.printer.print_stopped);
    EXPECT_EQ(s.areas.message_showing, 64);
}

}  // namespace
}  // namespace kva::test
