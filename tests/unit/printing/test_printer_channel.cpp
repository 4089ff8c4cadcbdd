#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "printing/printer_channel.h"
#include "support/fake_platform.h"

namespace kva::printing {
namespace {

using test::TestRig;

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const std::string CRLF = "\r\n";

struct ChannelCase {
    const char* name;
    int start_column;  // reached by printing that many 'x' first
    std::function<void(Session&)> op;
    std::string bytes;  // what the operation sends
    int column;         // print_column afterwards
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class PrinterChannelTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(PrinterChannelTest, SendsTheBytesAndKeepsTheColumn) {
    const ChannelCase& c = GetParam();
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s.printer);
    printer_put(s.printer, repeat('x', c.start_column));
    ASSERT_EQ(s.printer.print_column, c.start_column);
    rig.printer.output.clear();

    c.op(s);

    EXPECT_EQ(rig.printer.output, c.bytes);
    EXPECT_EQ(s.printer.print_column, c.column);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PrinterChannelTest,
    ::testing::Values(
        ChannelCase{"ExactlyEightyThenOneEmptyLine", 0,
                    [](Session& s) { printer_line(s.printer, repeat('A', 80)); },
                    repeat('A', 80) + CRLF + CRLF, 0},
        ChannelCase{"NinetyFiveWrapsAfterEighty", 0,
                    [](Session& s) { printer_line(s.printer, repeat('A', 95)); },
                    repeat('A', 80) + CRLF + repeat('A', 15) + CRLF, 0},
        ChannelCase{"LongTextAtColumnZeroHasNoLeadingLineEnd", 0,
                    [](Session& s) { printer_put(s.printer, repeat('A', 100)); },
                    repeat('A', 80) + CRLF + repeat('A', 20), 20},
        ChannelCase{"ThirtyAtSixtyStartsANewLine", 60,
                    [](Session& s) { printer_put(s.printer, repeat('B', 30)); },
                    CRLF + repeat('B', 30), 30},
        ChannelCase{"TwentyAtSixtyFitsAndFillsTheLine", 60,
                    [](Session& s) { printer_put(s.printer, repeat('B', 20)); },
                    repeat('B', 20) + CRLF, 0},
        ChannelCase{"EmptyTextAlwaysFits", 79,
                    [](Session& s) { printer_put(s.printer, ""); }, "", 79},
        ChannelCase{"TabRightSendsBlanks", 30,
                    [](Session& s) { printer_tab(s.printer, 35); }, repeat(' ', 4), 34},
        ChannelCase{"TabLeftEndsTheLineFirst", 30,
                    [](Session& s) { printer_tab(s.printer, 10); }, CRLF + repeat(' ', 9), 9},
        ChannelCase{"TabToTheColumnItIsOnSendsNothing", 30,
                    [](Session& s) { printer_tab(s.printer, 31); }, "", 30},
        ChannelCase{"TabZeroIsTheFirstColumn", 5,
                    [](Session& s) { printer_tab(s.printer, 0); }, CRLF, 0},
        ChannelCase{"TabBeyondTheWidthWraps", 0,
                    [](Session& s) { printer_tab(s.printer, 90); }, repeat(' ', 9), 9},
        ChannelCase{"LineFeedAndFormFeedDoNotCount", 0,
                    [](Session& s) { printer_put(s.printer, "AB\n\fC"); }, "AB\n\fC", 3},
        ChannelCase{"OnlyPrintableBytesFillTheLine", 0,
                    [](Session& s) { printer_put(s.printer, repeat('A', 79) + "\n\x01" + "Z"); },
                    repeat('A', 79) + "\n\x01" + "Z" + CRLF, 0},
        ChannelCase{"CarriageReturnStartsTheCountAgain", 0,
                    [](Session& s) { printer_put(s.printer, "ABC\rD"); }, "ABC\rD", 1},
        ChannelCase{"BytesAbove127ArePrintable", 0,
                    [](Session& s) { printer_put(s.printer, "\xC4\xFF"); }, "\xC4\xFF", 2}),
    [](const ::testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST(PrinterChannelFailure, ColumnCountsOnlyTheBytesThatWereSent) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s.printer);
    rig.printer.fail_at_byte = 10;

    EXPECT_THROW(printer_put(s.printer, repeat('A', 30)), platform::DeviceError);
    EXPECT_EQ(rig.printer.output, repeat('A', 10));
    EXPECT_EQ(s.printer.print_column, 10);

    // The next printout goes on from column 10: 75 characters no longer fit.
    printer_put(s.printer, repeat('B', 75));
    EXPECT_EQ(rig.printer.output, repeat('A', 10) + CRLF + repeat('B', 75));
    EXPECT_EQ(s.printer.print_column, 75);
}

TEST(PrinterChannelFailure, LineEndFailingOnItsLineFeedHasReturnedTheCarriage) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s.printer);
    printer_put(s.printer, "AB");

    rig.printer.fail_at_byte = 2;  // the CR
    EXPECT_THROW(printer_end_line(s.printer), platform::DeviceError);
    EXPECT_EQ(s.printer.print_column, 2);

    rig.printer.fail_at_byte = 3;  // the LF after a CR that went out
    EXPECT_THROW(printer_end_line(s.printer), platform::DeviceError);
    EXPECT_EQ(rig.printer.output, "AB\r");
    EXPECT_EQ(s.printer.print_column, 0);
}

TEST(PrinterChannelFailure, FailedAutomaticLineEndMakesTheNextTextStartANewLine) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s.printer);
    rig.printer.fail_at_byte = 80;  // the CR after a full line

    EXPECT_THROW(printer_put(s.printer, repeat('A', 80)), platform::DeviceError);
    printer_put(s.printer, "B");
    EXPECT_EQ(rig.printer.output, repeat('A', 80) + CRLF + "B");
    EXPECT_EQ(s.printer.print_column, 1);
}

TEST(PrinterChannelHeld, AFailedWriteNamesTheRecordItCutOff) {
    for (long fail_at : {5L, 12L, 24L}) {  // inside the first record, on the second's first byte, inside the third
        SCOPED_TRACE(fail_at);
        TestRig rig;
        Session& s = rig.session;
        open_printer_channel(s.printer);
        hold_output(s.printer);
        for (int pos = 1; pos <= 3; ++pos) {
            begin_record(s.printer, {1, pos});
            printer_line(s.printer, repeat(static_cast<char>('A' + pos - 1), 10));  // 12 bytes a record
        }
        EXPECT_EQ(rig.printer.output, "") << "held";
        rig.printer.fail_at_byte = fail_at;
        EXPECT_THROW(end_printout(s.printer), platform::DeviceError);
        EXPECT_EQ(s.printer.cut_off.pos, static_cast<int>(fail_at / 12) + 1);
        EXPECT_EQ(static_cast<long>(rig.printer.output.size()), fail_at);
        EXPECT_EQ(s.printer.print_column, static_cast<int>(fail_at % 12));
        // The rest is dropped; the channel goes on from there, on a new
        // line when the failure tore one.
        printer_line(s.printer, "Z");
        EXPECT_EQ(rig.printer.output.substr(static_cast<std::size_t>(fail_at)),
                  fail_at % 12 != 0 ? "\r\nZ\r\n" : "Z\r\n");
    }
}

// A printer that cancels a job cut off has printed none of its records:
// the job's first record is the one cut off, whether the failure came in
// a later record's bytes or as the job ended. A job handed over ended
// cleanly begins the count afresh.
TEST(PrinterChannelFailure, ACancelledJobIsCutOffAtItsFirstRecord) {
    struct Case {
        const char* name;
        long fail_at;  // -1: the job's end fails
        int cut_off;
    };
    for (const Case& c : {Case{"in the third record", 30, 2}, Case{"as the job ends", -1, 2}}) {
        SCOPED_TRACE(c.name);
        TestRig rig;
        Session& s = rig.session;
        rig.printer.keeps_cut_off = false;
        rig.printer.drops_cut_off = true;
        open_printer_channel(s.printer);
        begin_record(s.printer, {1, 1});
        printer_line(s.printer, repeat('A', 10));
        end_printout(s.printer);  // the first job went whole
        for (int pos = 2; pos <= 3; ++pos) {
            begin_record(s.printer, {1, pos});
            printer_line(s.printer, repeat(static_cast<char>('A' + pos - 1), 10));  // 12 bytes a record
        }
        rig.printer.fail_at_byte = c.fail_at;
        if (c.fail_at < 0) rig.printer.fail_end_job = true;
        EXPECT_THROW(
            {
                begin_record(s.printer, {1, 4});
                printer_line(s.printer, "D");
                end_printout(s.printer);
            },
            platform::DeviceError);
        EXPECT_EQ(s.printer.cut_off.pos, c.cut_off);
    }
}

// Cut off inside a line (after its text, or after its carriage return but
// before the line feed), a printout leaves the paper there; the next output
// ends that line first. A failure right after a line feed leaves nothing
// torn.
struct TornCase {
    const char* name;
    long fail_at;
    std::string next;  // what the next printer_line("B") sends
};

TEST(PrinterChannelFailure, TheOutputAfterATornLineBeginsOnANewLine) {
    for (const TornCase& c : {TornCase{"inside the text", 1, "\r\nB\r\n"}, TornCase{"at the CR", 2, "\r\nB\r\n"},
                              TornCase{"at the LF", 3, "\r\nB\r\n"}, TornCase{"after the line", 4, "B\r\n"}}) {
        TestRig rig;
        Session& s = rig.session;
        open_printer_channel(s.printer);
        rig.printer.fail_at_byte = c.fail_at;
        EXPECT_THROW({ printer_line(s.printer, "AB"); printer_put(s.printer, "C"); }, platform::DeviceError) << c.name;
        rig.printer.output.clear();
        printer_line(s.printer, "B");
        EXPECT_EQ(rig.printer.output, c.next) << c.name;
    }
}

TEST(PrinterChannelFailure, APrinterThatDropsACutOffPrintoutStartsTheNextAfresh) {
    TestRig rig;
    Session& s = rig.session;
    rig.printer.keeps_cut_off = false;  // as a spooler abandons its job
    open_printer_channel(s.printer);
    rig.printer.fail_at_byte = 5;
    EXPECT_THROW(printer_put(s.printer, "ABCDEFGH"), platform::DeviceError);
    rig.printer.output.clear();

    printer_put(s.printer, repeat('x', 76));
    EXPECT_EQ(rig.printer.output, repeat('x', 76));
    EXPECT_EQ(s.printer.print_column, 76);
}

TEST(PrinterChannelFailure, ATornLineIsEndedWhenTheProgramEnds) {
    TestRig rig;
    Session& s = rig.session;
    open_printer_channel(s.printer);
    rig.printer.fail_at_byte = 2;
    EXPECT_THROW(printer_line(s.printer, "AB"), platform::DeviceError);

    close_printer_channel(s.printer);
    EXPECT_EQ(rig.printer.output, "AB\r\n");
    EXPECT_FALSE(rig.printer.is_open());
}

TEST(PrinterChannelOpen, MissingPrinterAtStartIsTriedAgainByEachPrintout) {
    TestRig rig;
    Session& s = rig.session;
    rig.printer.fail_open = true;

    EXPECT_NO_THROW(open_printer_channel(s.printer));
    EXPECT_THROW(printer_line(s.printer, "ONE"), platform::DeviceError);
    EXPECT_THROW(printer_tab(s.printer, 5), platform::DeviceError);

    rig.printer.fail_open = false;
    printer_line(s.printer, "TWO");
    EXPECT_TRUE(rig.printer.is_open());
    EXPECT_EQ(rig.printer.output, "TWO\r\n");

    end_printout(s.printer);
    EXPECT_EQ(rig.printer.jobs, 1);
    close_printer_channel(s.printer);
    EXPECT_FALSE(rig.printer.is_open());
}

}  // namespace
}  // namespace kva::printing
