/*
 * Drives print_record and print_listing_entry through a whole session on a fake platform and
 * compares the exact bytes that reach the printer. A typical test opens the printer channel, puts
 * a name into the editor's current record, may set a fault on the fake printer, and then prints.
 * The two printouts differ when the printer fails: the sheet deals with it itself, by a beep and a
 * message on the screen, while a listing entry throws to its caller. Output and job count are
 * checked together, so a cut-off sheet shows as a prefix of the full one with no job counted.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/name_record.h"
#include "printing/printer_channel.h"
#include "printing/record_print.h"
#include "support/fake_platform.h"

namespace kva::printing {
namespace {

using namespace namefile;
using test::TestRig;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Cuts as well as fills: resize drops what lies beyond width, so a sample text longer than its
// field would lose its end.
std::string pad(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

const std::string CRLF = "\r\n";
// The tests compare this with all the tones since the rig was made, so a second beep, or a missing
// one, fails them.
const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// A name as read from a name file: every field at its full width.
NameRecord sample_name() {
    NameRecord r;
    r[F_NAME] = pad("Mary *Ann Jones", 30);
    r[F_ADD1] = pad("12 Elm Street", 30);
    r[F_ADD2] = pad("Springfield", 30);
    r[F_ADD3] = pad("OR 97477", 30);
    r[F_DEAR] = pad("Dear Mary", 25);
    r[F_PHONE] = pad("555-0134", 25);
    r[F_MISC1] = pad("met 1987", 25);
    r[F_MISC2] = pad("likes tea", 25);
    r[F_CODE] = "AB12";
    return r;
}

// The whole sheet is 326 bytes: four lines of 41 (a 9-character label, 30 of text, CR LF), four of
// 36 with 25 of text, and a last one of 18. The CODE line ends in three bare line feeds before its
// CR LF, and the tests that cut the sheet at a given byte depend on this layout.
std::string sample_sheet() {
    return "   NAME: Mary *Ann Jones               \r\n"
           "   ADD1: 12 Elm Street                 \r\n"
           "   ADD2: Springfield                   \r\n"
           "   ADD3: OR 97477                      \r\n"
           "   DEAR: Dear Mary                \r\n"
           "  PHONE: 555-0134                 \r\n"
           " MISC 1: met 1987                 \r\n"
           " MISC 2: likes tea                \r\n"
           "   CODE: AB12\n\n\n\r\n";
}

class RecordSheetTest : public ::testing::Test {
protected:
    // The body runs after rig and s are set up, so every test of this fixture starts with an open
    // channel and an empty record.
    RecordSheetTest() { open_printer_channel(s); }
    // Fits only a test with exactly one failed print behind it, since the tones must equal a
    // single beep.
    void expect_printer_problem() {
        EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
        EXPECT_EQ(s.areas.message_showing, 80);
        EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    }
    TestRig rig;
    Session& s = rig.session;
};

TEST_F(RecordSheetTest, PrintsNineLabelledLinesAsOneJob) {
    s.editor.current_record = sample_name();
    print_record(s);
    EXPECT_EQ(rig.printer.output, sample_sheet());
    EXPECT_EQ(rig.printer.jobs, 1);
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
}

// A field never filled adds no blanks here: each line ends right after its label. A listing entry,
// by contrast, fills every field out to its width.
TEST_F(RecordSheetTest, NameNeverFilledPrintsTheLabelsAlone) {
    print_record(s);
    EXPECT_EQ(rig.printer.output,
              "   NAME: \r\n   ADD1: \r\n   ADD2: \r\n   ADD3: \r\n   DEAR: \r\n"
              "  PHONE: \r\n MISC 1: \r\n MISC 2: \r\n   CODE: \n\n\n\r\n");
}

TEST(RecordSheet, FailureAnywhereStopsTheSheetAndShowsPrinterProblem) {
    const std::string sheet = sample_sheet();
    // The cuts fall before the first byte, after the first label (9), after the first full line
    // (41) and before the very last byte (325). Each needs a rig of its own, because output, jobs
    // and tones add up.
    for (long at : {0L, 9L, 41L, static_cast<long>(sheet.size()) - 1}) {
        SCOPED_TRACE(at);
        TestRig rig;
        Session& s = rig.session;
        open_printer_channel(s);
        s.editor.current_record = sample_name();
        rig.printer.fail_at_byte = at;

        print_record(s);

        EXPECT_EQ(rig.printer.output, sheet.substr(0, static_cast<std::size_t>(at)));
        EXPECT_EQ(rig.printer.jobs, 0);
        // Once the failure is reported the code stands at 1, not at the number of the device
        // error.
        EXPECT_EQ(s.error_code, 1);
        EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
        EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    }
}

TEST_F(RecordSheetTest, NextSheetPrintsWholeOnceThePrinterIsReady) {
    s.editor.current_record = sample_name();
    rig.printer.fail_writes = true;
    print_record(s);
    expect_printer_problem();

    rig.printer.fail_writes = false;
    print_record(s);
    // The output holds one sheet and no leading CR LF: the failed print sent nothing, so the paper
    // never left the line start and no torn line has to be ended.
    EXPECT_EQ(rig.printer.output, sample_sheet());
    EXPECT_EQ(rig.printer.jobs, 1);
}

// A sheet cut off inside a line leaves the paper there: the next sheet
// first ends that line, so that it begins whole at the left edge and does
// not print over the torn line.
TEST(RecordSheet, AfterASheetCutOffAnywhereTheNextBeginsOnANewLine) {
    const std::string sheet = sample_sheet();
    for (long at = 0; at < static_cast<long>(sheet.size()); ++at) {
        SCOPED_TRACE(at);
        TestRig rig;
        Session& s = rig.session;
        open_printer_channel(s);
        s.editor.current_record = sample_name();
        rig.printer.fail_at_byte = at;
        print_record(s);
        // Drops the torn part, so that the comparison below sees only what the second print sends.
        rig.printer.output.clear();

        print_record(s);

        // The test for 0 comes first because at - 1 would lie before the string. With at = 40 the
        // CR has gone out but not the line feed, so the next sheet must still begin with CR LF;
        // with at = 41 it must not. A bare line feed counts too, as at 322.
        const bool paper_at_a_new_line = at == 0 || sheet[static_cast<std::size_t>(at - 1)] == '\n';
        EXPECT_EQ(rig.printer.output, (paper_at_a_new_line ? "" : CRLF) + sheet);
        EXPECT_EQ(rig.printer.jobs, 1);
    }
}

TEST(RecordSheet, PrinterMissingAtStartFailsEachSheetUntilItIsThere) {
    TestRig rig;
    Session& s = rig.session;
    // Set before the channel is opened, so that opening itself meets the missing printer. It must
    // not throw; the failure shows only when a sheet is printed.
    rig.printer.fail_open = true;
    open_printer_channel(s);
    s.editor.current_record = sample_name();

    print_record(s);
    print_record(s);
    EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    EXPECT_EQ(rig.sound.tones.size(), 2 * ERROR_BEEP.size());
    EXPECT_EQ(rig.printer.output, "");

    // The channel is not opened again here, so print_record has to get the printer back by itself.
    rig.printer.fail_open = false;
    print_record(s);
    EXPECT_EQ(rig.printer.output, sample_sheet());
    EXPECT_EQ(rig.printer.jobs, 1);
}

// ---- listing entries

struct ListingCase {
    int margin;
    std::string bytes;
};

// GoogleTest calls this to show a failing parameter; the margin alone names the case without the
// long byte string.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << "margin " << c.margin; }

class ListingEntryTest : public ::testing::TestWithParam<ListingCase> {};

const std::string NAME = pad("Mary *Ann Jones", 30);
const std::string ADD1 = pad("12 Elm Street", 30), ADD2 = pad("Springfield", 30), ADD3 = pad("OR 97477", 30);
const std::string DEAR = pad("Dear Mary", 25), PHONE = pad("555-0134", 25);
const std::string MISC1 = pad("met 1987", 25), MISC2 = pad("likes tea", 25);
const std::string CODE = "AB12";

TEST_P(ListingEntryTest, PlacesTheThreeColumns) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s);
    s.editor.current_record = sample_name();
    print_listing_entry(s, GetParam().margin);
    EXPECT_EQ(rig.printer.output, GetParam().bytes);
    // The entry must leave the channel at the start of a line, so that the next entry's columns
    // count from the left edge.
    EXPECT_EQ(s.printer.print_column, 0);
}

// The expected bytes follow one rule on an 80-column line: NAME starts at the margin, or in column
// 1 for margin 0, DEAR at 35 plus the margin and CODE at 65 plus the margin. A start past 80 wraps
// by 80: with margin 50, DEAR's 85 becomes 5 and CODE's 115 becomes 35.
INSTANTIATE_TEST_SUITE_P(
    Margins, ListingEntryTest,
    ::testing::Values(
        // NAME in column 1, DEAR in 35, CODE in 65.
        ListingCase{0, NAME + blanks(4) + DEAR + blanks(5) + CODE + CRLF +
                           ADD1 + blanks(4) + PHONE + CRLF +
                           ADD2 + blanks(4) + MISC1 + CRLF +
                           ADD3 + blanks(4) + MISC2 + CRLF},
        // NAME still in column 1, DEAR in 36, CODE in 66.
        ListingCase{1, NAME + blanks(5) + DEAR + blanks(5) + CODE + CRLF +
                           ADD1 + blanks(5) + PHONE + CRLF +
                           ADD2 + blanks(5) + MISC1 + CRLF +
                           ADD3 + blanks(5) + MISC2 + CRLF},
        // Line 1 is exactly 80 characters: an empty line follows.
        ListingCase{12, blanks(11) + NAME + blanks(5) + DEAR + blanks(5) + CODE + CRLF + CRLF +
                            blanks(11) + ADD1 + blanks(5) + PHONE + CRLF +
                            blanks(11) + ADD2 + blanks(5) + MISC1 + CRLF +
                            blanks(11) + ADD3 + blanks(5) + MISC2 + CRLF},
        // No room for CODE: it starts a line of its own.
        ListingCase{13, blanks(12) + NAME + blanks(5) + DEAR + blanks(5) + CRLF + CODE + CRLF +
                            blanks(12) + ADD1 + blanks(5) + PHONE + CRLF +
                            blanks(12) + ADD2 + blanks(5) + MISC1 + CRLF +
                            blanks(12) + ADD3 + blanks(5) + MISC2 + CRLF},
        // NAME fills columns 50-79; DEAR wraps to column 5, CODE lands in 35.
        ListingCase{50, blanks(49) + NAME + CRLF + blanks(4) + DEAR + blanks(5) + CODE + CRLF +
                            blanks(49) + ADD1 + CRLF + blanks(4) + PHONE + CRLF +
                            blanks(49) + ADD2 + CRLF + blanks(4) + MISC1 + CRLF +
                            blanks(49) + ADD3 + CRLF + blanks(4) + MISC2 + CRLF}),
    [](const ::testing::TestParamInfo<ListingCase>& info) {
        return "Margin" + std::to_string(info.param.margin);
    });

TEST(ListingEntry, ShortFieldsAreSentAtTheirFullWidth) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s);
    s.editor.current_record[F_NAME] = "Lee";
    s.editor.current_record[F_CODE] = "X";
    print_listing_entry(s, 0);
    // 70 is the first line: 30 + 4 + 25 + 5 + 4 and the CR LF. DEAR was never set and still takes
    // its 25 blanks.
    EXPECT_EQ(rig.printer.output.substr(0, 70), pad("Lee", 30) + blanks(4) + blanks(25) + blanks(5) + "X   " + CRLF);
}

TEST(ListingEntry, FailureGoesToTheCallerUnreported) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s);
    s.editor.current_record = sample_name();
    // Byte 40 lies inside DEAR, which starts after 34 bytes, so the entry breaks off in the middle
    // of a field.
    rig.printer.fail_at_byte = 40;

    EXPECT_THROW(print_listing_entry(s, 0), platform::DeviceError);
    EXPECT_EQ(rig.printer.output.size(), 40u);
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
}

}  // namespace
}  // namespace kva::printing
