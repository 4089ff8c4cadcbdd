#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "printing/printer_channel.h"
#include "support/fake_platform.h"

namespace kva::printing {
namespace {

// A channel on a fake printer, and no session: the channel needs none.
struct Rig {
    test::FakePrinter printer;
    PrinterChannel channel{printer};
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

const std::string CRLF = "\r\n";

struct ChannelCase {
    const char* name;
    int start_column;  // reached by printing that many 'x' first
    std::function<void(PrinterChannel&)> op;
    std::string bytes;  // what the operation sends
    int column;         // print_column afterwards
};

// GoogleTest finds this by argument lookup and uses it to show a failing case by its name instead
// of dumping the bytes of the struct.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class PrinterChannelTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(PrinterChannelTest, SendsTheBytesAndKeepsTheColumn) {
    const ChannelCase& c = GetParam();
    Rig rig;
    open_printer_channel(rig.channel);
    printer_put(rig.channel, repeat('x', c.start_column));
    ASSERT_EQ(rig.channel.print_column, c.start_column);
    rig.printer.output.clear();

    c.op(rig.channel);

    EXPECT_EQ(rig.printer.output, c.bytes);
    EXPECT_EQ(rig.channel.print_column, c.column);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PrinterChannelTest,
    ::testing::Values(
        ChannelCase{"ExactlyEightyThenOneEmptyLine", 0,
                    [](PrinterChannel& ch) { printer_line(ch, repeat('A', 80)); },
                    repeat('A', 80) + CRLF + CRLF, 0},
        ChannelCase{"NinetyFiveWrapsAfterEighty", 0,
                    [](PrinterChannel& ch) { printer_line(ch, repeat('A', 95)); },
                    repeat('A', 80) + CRLF + repeat('A', 15) + CRLF, 0},
        ChannelCase{"LongTextAtColumnZeroHasNoLeadingLineEnd", 0,
                    [](PrinterChannel& ch) { printer_put(ch, repeat('A', 100)); },
                    repeat('A', 80) + CRLF + repeat('A', 20), 20},
        ChannelCase{"ThirtyAtSixtyStartsANewLine", 60,
                    [](PrinterChannel& ch) { printer_put(ch, repeat('B', 30)); },
                    CRLF + repeat('B', 30), 30},
        ChannelCase{"TwentyAtSixtyFitsAndFillsTheLine", 60,
                    [](PrinterChannel& ch) { printer_put(ch, repeat('B', 20)); },
                    repeat('B', 20) + CRLF, 0},
        ChannelCase{"EmptyTextAlwaysFits", 79,
                    [](PrinterChannel& ch) { printer_put(ch, ""); }, "", 79},
        ChannelCase{"TabRightSendsBlanks", 30,
                    [](PrinterChannel& ch) { printer_tab(ch, 35); }, repeat(' ', 4), 34},
        ChannelCase{"TabLeftEndsTheLineFirst", 30,
                    [](PrinterChannel& ch) { printer_tab(ch, 10); }, CRLF + repeat(' ', 9), 9},
        ChannelCase{"TabToTheColumnItIsOnSendsNothing", 30,
                    [](PrinterChannel& ch) { printer_tab(ch, 31); }, "", 30},
        ChannelCase{"TabZeroIsTheFirstColumn", 5,
                    [](PrinterChannel& ch) { printer_tab(ch, 0); }, CRLF, 0},
        ChannelCase{"TabBeyondTheWidthWraps", 0,
                    [](PrinterChannel& ch) { printer_tab(ch, 90); }, repeat(' ', 9), 9},
        ChannelCase{"LineFeedAndFormFeedDoNotCount", 0,
                    [](PrinterChannel& ch) { printer_put(ch, "AB\n\fC"); }, "AB\n\fC", 3},
        ChannelCase{"OnlyPrintableBytesFillTheLine", 0,
                    [](PrinterChannel& ch) { printer_put(ch, repeat('A', 79) + "\n\x01" + "Z"); },
                    repeat('A', 79) + "\n\x01" + "Z" + CRLF, 0},
        ChannelCase{"CarriageReturnStartsTheCountAgain", 0,
                    [](PrinterChannel& ch) { printer_put(ch, "ABC\rD"); }, "ABC\rD", 1},
        ChannelCase{"BytesAbove127ArePrintable", 0,
                    [](PrinterChannel& ch) { printer_put(ch, "\xC4\xFF"); }, "\xC4\xFF", 2}),
    [](const ::testing::TestParamInfo<ChannelCase>& param_info) { return std::string(param_info.param.name); });

TEST(PrinterChannelFailure, ColumnCountsOnlyTheBytesThatWereSent) {
    Rig rig;
    open_printer_channel(rig.channel);
    rig.printer.fail_at_byte = 10;

    EXPECT_THROW(printer_put(rig.channel, repeat('A', 30)), platform::DeviceError);
    EXPECT_EQ(rig.printer.output, repeat('A', 10));
    EXPECT_EQ(rig.channel.print_column, 10);

    // The next printout goes on from column 10: 75 characters no longer fit.
    printer_put(rig.channel, repeat('B', 75));
    EXPECT_EQ(rig.printer.output, repeat('A', 10) + CRLF + repeat('B', 75));
    EXPECT_EQ(rig.channel.print_column, 75);
}

TEST(PrinterChannelFailure, LineEndFailingOnItsLineFeedHasReturnedTheCarriage) {
    Rig rig;
    open_printer_channel(rig.channel);
    printer_put(rig.channel, "AB");

    rig.printer.fail_at_byte = 2;  // the CR
    EXPECT_THROW(printer_end_line(rig.channel), platform::DeviceError);
    EXPECT_EQ(rig.channel.print_column, 2);

    rig.printer.fail_at_byte = 3;  // the LF after a CR that went out
    EXPECT_THROW(printer_end_line(rig.channel), platform::DeviceError);
    EXPECT_EQ(rig.printer.output, "AB\r");
    EXPECT_EQ(rig.channel.print_column, 0);
}

TEST(PrinterChannelFailure, FailedAutomaticLineEndMakesTheNextTextStartANewLine) {
    Rig rig;
    open_printer_channel(rig.channel);
    rig.printer.fail_at_byte = 80;  // the CR after a full line

    EXPECT_THROW(printer_put(rig.channel, repeat('A', 80)), platform::DeviceError);
    printer_put(rig.channel, "B");
    EXPECT_EQ(rig.printer.output, repeat('A', 80) + CRLF + "B");
    EXPECT_EQ(rig.channel.print_column, 1);
}

TEST(PrinterChannelHeld, AFailedWriteNamesTheRecordItCutOff) {
    for (long fail_at : {5L, 12L, 24L}) {  // inside the first record, on the second's first byte, inside the third
        SCOPED_TRACE(fail_at);
        Rig rig;
        open_printer_channel(rig.channel);
        hold_output(rig.channel);
        for (int pos = 1; pos <= 3; ++pos) {
            begin_record(rig.channel, {1, pos});
            printer_line(rig.channel, repeat(static_cast<char>('A' + pos - 1), 10));  // 12 bytes a record
        }
        EXPECT_EQ(rig.printer.output, "") << "held";
        rig.printer.fail_at_byte = fail_at;
        EXPECT_THROW(end_printout(rig.channel), platform::DeviceError);
        EXPECT_EQ(rig.channel.cut_off.pos, static_cast<int>(fail_at / 12) + 1);
        EXPECT_EQ(static_cast<long>(rig.printer.output.size()), fail_at);
        EXPECT_EQ(rig.channel.print_column, static_cast<int>(fail_at % 12));
        // The rest is dropped; the channel goes on from there, on a new
        // line when the failure tore one.
        printer_line(rig.channel, "Z");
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
        Rig rig;
        rig.printer.keeps_cut_off = false;
        rig.printer.drops_cut_off = true;
        open_printer_channel(rig.channel);
        begin_record(rig.channel, {1, 1});
        printer_line(rig.channel, repeat('A', 10));
        end_printout(rig.channel);  // the first job went whole
        for (int pos = 2; pos <= 3; ++pos) {
            begin_record(rig.channel, {1, pos});
            printer_line(rig.channel, repeat(static_cast<char>('A' + pos - 1), 10));  // 12 bytes a record
        }
        rig.printer.fail_at_byte = c.fail_at;
        if (c.fail_at < 0) rig.printer.fail_end_job = true;
        EXPECT_THROW(
            {
                begin_record(rig.channel, {1, 4});
                printer_line(rig.channel, "D");
                end_printout(rig.channel);
            },
            platform::DeviceError);
        EXPECT_EQ(rig.channel.cut_off.pos, c.cut_off);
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
        Rig rig;
        open_printer_channel(rig.channel);
        rig.printer.fail_at_byte = c.fail_at;
        EXPECT_THROW({ printer_line(rig.channel, "AB"); printer_put(rig.channel, "C"); }, platform::DeviceError) << c.name;
        rig.printer.output.clear();
        printer_line(rig.channel, "B");
        EXPECT_EQ(rig.printer.output, c.next) << c.name;
    }
}

TEST(PrinterChannelFailure, APrinterThatDropsACutOffPrintoutStartsTheNextAfresh) {
    Rig rig;
    rig.printer.keeps_cut_off = false;  // as a spooler abandons its job
    open_printer_channel(rig.channel);
    rig.printer.fail_at_byte = 5;
    EXPECT_THROW(printer_put(rig.channel, "ABCDEFGH"), platform::DeviceError);
    rig.printer.output.clear();

    printer_put(rig.channel, repeat('x', 76));
    EXPECT_EQ(rig.printer.output, repeat('x', 76));
    EXPECT_EQ(rig.channel.print_column, 76);
}

TEST(PrinterChannelFailure, ATornLineIsEndedWhenTheProgramEnds) {
    Rig rig;
    open_printer_channel(rig.channel);
    rig.printer.fail_at_byte = 2;
    EXPECT_THROW(printer_line(rig.channel, "AB"), platform::DeviceError);

    close_printer_channel(rig.channel);
    EXPECT_EQ(rig.printer.output, "AB\r\n");
    EXPECT_FALSE(rig.printer.is_open());
}

TEST(PrinterChannelOpen, MissingPrinterAtStartIsTriedAgainByEachPrintout) {
    Rig rig;
    rig.printer.fail_open = true;

    EXPECT_NO_THROW(open_printer_channel(rig.channel));
    EXPECT_THROW(printer_line(rig.channel, "ONE"), platform::DeviceError);
    EXPECT_THROW(printer_tab(rig.channel, 5), platform::DeviceError);

    rig.printer.fail_open = false;
    printer_line(rig.channel, "TWO");
    EXPECT_TRUE(rig.printer.is_open());
    EXPECT_EQ(rig.printer.output, "TWO\r\n");

    end_printout(rig.channel);
    EXPECT_EQ(rig.printer.jobs, 1);
    close_printer_channel(rig.channel);
    EXPECT_FALSE(rig.printer.is_open());
}

}  // namespace
}  // namespace kva::printing
