/*
 * Checks the record sheet and the listing entry against a bare printer channel, with no session,
 * screen or sound. A fake port collects the bytes and counts jobs, and the tests set faults on it
 * before or between prints. A printer failure leaves the printing code as a DeviceError;
 * print_sheet turns it into false for the sheet tests, while the listing helper lets it through.
 * After a failure the same channel is used again, to show that it remembers where the paper stands
 * and recovers without being opened anew.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/name_record.h"
#include "printing/label_print.h"
#include "printing/printer_channel.h"
#include "printing/record_sheet.h"
#include "support/fake_platform.h"

namespace kva::printing {
namespace {

using namespace namefile;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Text longer than width is cut, not refused, so the samples must fit their fields for the
// expected bytes to hold.
std::string pad(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

const std::string CRLF = "\r\n";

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

// Labels are set right in 9 columns, colon and blank included, and the text follows at its full
// width. The last line is different: CODE is followed by three bare line feeds, and the CR LF
// comes only after them.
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

// The channel on a printer of its own: what the printouts need, and no
// session.
struct Printer {
    Printer() { open_printer_channel(channel); }
    // Must stay above channel, which is built from it: members are made in the order of
    // declaration and destroyed in reverse, so the port outlives the channel.
    test::FakePrinter port;
    PrinterChannel channel{port};
};

// Prints the sheet of r; false when the printer failed.
bool print_sheet(PrinterChannel& ch, const NameRecord& r) {
    // Only a DeviceError counts as a printer failure; any other exception passes on and fails the
    // test.
    try {
        // The sheet expected by the tests shows nothing of this last argument.
        print_record_sheet(ch, r, "A:CLUB");
        return true;
    } catch (const platform::DeviceError&) {
        return false;
    }
}

class RecordSheetTest : public ::testing::Test {
protected:
    // The qualifier is needed: inside the class, the plain name finds this member, which takes no
    // arguments, and hides the free function.
    bool print_sheet() { return printing::print_sheet(printer.channel, record); }
    Printer printer;
    // Short name for the port inside printer, so it has to be declared after printer.
    test::FakePrinter& port = printer.port;
    // A copy for each test, which may change or empty it without touching the others.
    NameRecord record = sample_name();
};

TEST_F(RecordSheetTest, PrintsNineLabelledLinesAsOneJob) {
    EXPECT_TRUE(print_sheet());
    EXPECT_EQ(port.output, sample_sheet());
    EXPECT_EQ(port.jobs, 1);
}

TEST_F(RecordSheetTest, NameNeverFilledPrintsTheLabelsAlone) {
    // Empties every field, so nothing follows the labels, not even blanks up to the field widths.
    record = {};
    EXPECT_TRUE(print_sheet());
    EXPECT_EQ(port.output,
              "   NAME: \r\n   ADD1: \r\n   ADD2: \r\n   ADD3: \r\n   DEAR: \r\n"
              "  PHONE: \r\n MISC 1: \r\n MISC 2: \r\n   CODE: \n\n\n\r\n");
}

TEST(RecordSheet, FailureAnywhereStopsTheSheetAndGoesToTheCaller) {
    const std::string sheet = sample_sheet();
    // At 0 nothing gets out, at 9 only the first label, at 41 exactly the first line, and at the
    // last position everything but the closing line feed. Even that last case must count as failed
    // and leave the job count at 0.
    for (long at : {0L, 9L, 41L, static_cast<long>(sheet.size()) - 1}) {
        SCOPED_TRACE(at);
        Printer printer;
        printer.port.fail_at_byte = at;
        EXPECT_FALSE(print_sheet(printer.channel, sample_name()));
        EXPECT_EQ(printer.port.output, sheet.substr(0, static_cast<std::size_t>(at)));
        EXPECT_EQ(printer.port.jobs, 0);
    }
}

TEST_F(RecordSheetTest, NextSheetPrintsWholeOnceThePrinterIsReady) {
    port.fail_writes = true;
    EXPECT_FALSE(print_sheet());

    port.fail_writes = false;
    EXPECT_TRUE(print_sheet());
    // Nothing of the failed sheet may be kept and sent later: the output is one sheet, not two,
    // and one job.
    EXPECT_EQ(port.output, sample_sheet());
    EXPECT_EQ(port.jobs, 1);
}

// A sheet cut off inside a line leaves the paper there: the next sheet
// first ends that line, so that it begins whole at the left edge and does
// not print over the torn line.
TEST(RecordSheet, AfterASheetCutOffAnywhereTheNextBeginsOnANewLine) {
    const std::string sheet = sample_sheet();
    // Runs through all 326 positions, so that every state of the paper occurs: inside a label,
    // inside a text, between CR and line feed, and between the bare line feeds at the end.
    for (long at = 0; at < static_cast<long>(sheet.size()); ++at) {
        SCOPED_TRACE(at);
        Printer printer;
        printer.port.fail_at_byte = at;
        // The result is left unread; this print only brings the paper to the wanted place.
        print_sheet(printer.channel, sample_name());
        printer.port.output.clear();

        EXPECT_TRUE(print_sheet(printer.channel, sample_name()));

        // Only a line feed as the last byte sent puts the paper on a new line. After a cut at 325
        // the last byte was the CR, so a CR LF is still due; at 0 nothing was sent and there is no
        // byte to look at.
        const bool paper_at_a_new_line = at == 0 || sheet[static_cast<std::size_t>(at - 1)] == '\n';
        EXPECT_EQ(printer.port.output, (paper_at_a_new_line ? "" : CRLF) + sheet);
        EXPECT_EQ(printer.port.jobs, 1);
    }
}

TEST(RecordSheet, PrinterMissingAtStartFailsEachSheetUntilItIsThere) {
    // Built by hand rather than with Printer, whose constructor opens the channel before fail_open
    // could be set.
    test::FakePrinter port;
    port.fail_open = true;
    PrinterChannel channel{port};
    open_printer_channel(channel);

    EXPECT_FALSE(print_sheet(channel, sample_name()));
    EXPECT_FALSE(print_sheet(channel, sample_name()));
    EXPECT_EQ(port.output, "");

    port.fail_open = false;
    // Works on the channel whose opening failed: each sheet tries the printer again, so no new
    // call to open_printer_channel is needed.
    EXPECT_TRUE(print_sheet(channel, sample_name()));
    EXPECT_EQ(port.output, sample_sheet());
    EXPECT_EQ(port.jobs, 1);
}

// ---- listing entries

struct ListingCase {
    int margin;
    std::string bytes;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << "margin " << c.margin; }

class ListingEntryTest : public ::testing::TestWithParam<ListingCase> {};

const std::string NAME = pad("Mary *Ann Jones", 30);
const std::string ADD1 = pad("12 Elm Street", 30), ADD2 = pad("Springfield", 30), ADD3 = pad("OR 97477", 30);
const std::string DEAR = pad("Dear Mary", 25), PHONE = pad("555-0134", 25);
const std::string MISC1 = pad("met 1987", 25), MISC2 = pad("likes tea", 25);
const std::string CODE = "AB12";

// A listing entry alone: a spacing of its four lines leaves no filler.
bool print_listing_entry(PrinterChannel& ch, const NameRecord& r, int margin) {
    // A DeviceError is not caught here, unlike in print_sheet, because the failure test below
    // expects to see it.
    return print_label_block(ch, r, {"LIST", LISTING_LINES, margin}, always_go_on);
}

TEST_P(ListingEntryTest, PlacesTheThreeColumns) {
    Printer printer;
    EXPECT_TRUE(print_listing_entry(printer.channel, sample_name(), GetParam().margin));
    EXPECT_EQ(printer.port.output, GetParam().bytes);
    EXPECT_EQ(printer.channel.print_column, 0);
}

// Margins 12 and 13 stand on either side of the line's edge. With 12, CODE fills columns 77 to 80,
// the full line already moves the paper on, and the entry's own CR LF then leaves an empty line.
// With 13 it would need 78 to 81, so it moves whole to the next line, at column 1.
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
    [](const ::testing::TestParamInfo<ListingCase>& param_info) {
        // GoogleTest allows only letters, digits and underscores here, and the names must differ;
        // a margin listed twice would clash.
        return "Margin" + std::to_string(param_info.param.margin);
    });

TEST(ListingEntry, ShortFieldsAreSentAtTheirFullWidth) {
    Printer printer;
    NameRecord r;
    r[F_NAME] = "Lee";
    r[F_CODE] = "X";
    print_listing_entry(printer.channel, r, 0);
    // The code "X" is filled to its 4 characters, which brings the first line to 68 and, with CR
    // LF, to 70.
    EXPECT_EQ(printer.port.output.substr(0, 70), pad("Lee", 30) + blanks(4) + blanks(25) + blanks(5) + "X   " + CRLF);
}

TEST(ListingEntry, FailureGoesToTheCaller) {
    Printer printer;
    printer.port.fail_at_byte = 40;
    EXPECT_THROW(print_listing_entry(printer.channel, sample_name(), 0), platform::DeviceError);
    // 34 bytes of NAME and gap and the first 6 of DEAR got out before the failure.
    EXPECT_EQ(printer.port.output.size(), 40u);
}

}  // namespace
}  // namespace kva::printing
