/*
 * Follows an error from its number to what the user sees and hears. report_error takes the number
 * from the session's error_code, beeps unless beeps are off, and shows the screen that
 * message_for_error gives, with the latest noted device cause on row 21, made to fit by
 * fitted_cause. trapped stands in front of it: it runs a piece of work, and on a DeviceError
 * records a number and reports it. The tests read the fake console, sound and printer to check
 * each step.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_channel.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "support/fake_platform.h"

namespace kva::shell {
namespace {

using platform::DeviceError;
using test::TestRig;

const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

struct MappingCase {
    int error_number;
    int message;
};

TEST(MessageForErrorTest, MapsEachNumberToItsScreen) {
    // Disk numbers with a screen of their own come first; the next row holds numbers without one,
    // which share 65. 80 gives 0, meaning no screen, and the listed numbers from 81 up give the
    // number less ten, as 90 gives 80.
    for (const MappingCase& c : std::vector<MappingCase>{
             {53, 60}, {58, 66}, {61, 61}, {70, 62}, {71, 63}, {72, 64},
             {64, 65}, {76, 65}, {57, 65}, {1, 65}, {79, 65},
             {80, 0},
             {81, 71}, {84, 74}, {85, 75}, {86, 76}, {90, 80}}) {
        EXPECT_EQ(message_for_error(c.error_number), c.message) << "error " << c.error_number;
    }
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

class ReportErrorTest : public ::testing::Test {
protected:
    TestRig rig;
    Session& s = rig.session;
};

TEST_F(ReportErrorTest, BeepsAndShowsTheMessageScreen) {
    s.error_code = 53;
    report_error(s);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(s.areas.message_showing, 60);
    // Reporting replaces the number by 1, so it has to be read before the call if it is still
    // needed.
    EXPECT_EQ(s.error_code, 1);
    EXPECT_EQ(rig.console.text_at(20, 10, 22), "FILE NOT FOUND ON DISK");
    EXPECT_EQ(rig.console.text_at(23, 5, 37), "1 - Was file name spelled correctly ?");
    EXPECT_TRUE(rig.printer.output.empty());
}

TEST_F(ReportErrorTest, WithBeepsOffTheMessageComesSilently) {
    s.settings.beeps_off = 1;
    s.error_code = 90;
    report_error(s);
    EXPECT_TRUE(rig.sound.tones.empty());
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
}

// The exception among the numbers: the beep stays, but a printed line takes the place of the
// screen, and error_code keeps its 80.
TEST_F(ReportErrorTest, NumberEightyGoesToThePrinterOnly) {
    printing::open_printer_channel(s.printer);
    s.error_code = 80;
    report_error(s);
    EXPECT_EQ(rig.printer.output, "Oops - Error 80  - Please notify Torvin !!\r\n");
    EXPECT_EQ(s.error_code, 80);
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(rig.console.writes, 0);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
}

// A failure while reporting must not raise another error, so the line is given up without a throw.
TEST_F(ReportErrorTest, NumberEightyWithoutAPrinterIsDropped) {
    rig.printer.fail_open = true;
    printing::open_printer_channel(s.printer);
    s.error_code = 80;
    EXPECT_NO_THROW(report_error(s));
    EXPECT_EQ(s.error_code, 80);
}

// The cause of a device failure goes under the message, on the row no
// message uses, and no further than the message area.
TEST_F(ReportErrorTest, TheLatestDeviceCauseGoesUnderTheMessage) {
    // Draws the box first; without it there would be no borders at columns 1 and 45 to compare.
    draw_layout(s);
    rig.problems.note("drive B: first", "KORVELLA_DRIVE_B: first");
    rig.problems.note("printer long", "KORVELLA_PRINTER: " + std::string(40, 'x') + "\x1b[2J");
    s.error_code = 90;
    report_error(s);
    EXPECT_EQ(rig.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    // Row 21 has 43 characters between the borders. The setting's name with colon and blank takes
    // 18, so 25 of the 40 x's fit, and the escape sequence behind them is cut off as well.
    EXPECT_EQ(rig.console.text_at(21, 2, 43), "KORVELLA_PRINTER: " + std::string(25, 'x'));
    EXPECT_EQ(rig.console.text_at(21, 1, 1), "\xB3") << "the box is left alone";
    EXPECT_EQ(rig.console.text_at(21, 45, 1), "\xB3");
    EXPECT_EQ(rig.console.text_at(22, 3, 11), "Is printer:");

    show_message(s, 0);
    EXPECT_EQ(rig.console.text_at(21, 2, 43), std::string(43, ' ')) << "it goes with the message";

    s.error_code = 53;
    report_error(s);
    // The first report used the cause up; the new message must not bring it back.
    EXPECT_EQ(rig.console.text_at(21, 2, 43), std::string(43, ' ')) << "a cause is shown once";
}

// A cause longer than the row keeps its reason: the paths in it lose
// their first folders, then the setting's name goes, then a name its
// middle. The paths are as long as home folders' really are.
TEST(FittedCause, PathsAreShortenedInTheMiddleAndTheReasonKept) {
    struct Case {
        std::string cause, shown;
    };
    // The cuts stop as soon as the text fits in 43. In the first case ".../2027/nodir" gives 42,
    // while one more folder would give 51, so the setting's name can stay. In the third even the
    // shortest path with the name is too long, so the name goes and "/bin" is kept. The last has
    // no path to shorten and is simply cut at the end.
    const Case cases[] = {
        {"KORVELLA_PRINTER: no folder /home/margaret.thompson/Documents/Mailings/2027/nodir",
         "KORVELLA_PRINTER: no folder .../2027/nodir"},
        {"KORVELLA_PRINTER: no folder /home/al/nodir", "KORVELLA_PRINTER: no folder /home/al/nodir"},
        {"KORVELLA_PRINTER: /home/margaret/bin/lp-labels: program not found",
         ".../bin/lp-labels: program not found"},
        {"KORVELLA_PRINTER: /home/jean-baptiste.delacroix/.local/bin/print-labels: Permission denied",
         ".../bin/print-labels: Permission denied"},
        {"KORVELLA_LABEL_TEMPLATES: no sheets in /home/ann/.local/share/glabels/templates",
         "no sheets in .../share/glabels/templates"},
        {"KORVELLA_PRINTER: /home/u/labels-for-the-spring-mailing-of-2027.pdf: Permission denied",
         ".../labels-f...-2027.pdf: Permission denied"},
        {"KORVELLA_PRINTER: " + std::string(50, 'x'), "KORVELLA_PRINTER: " + std::string(25, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_EQ(fitted_cause(c.cause, 43), c.shown);
    }
}

TEST_F(ReportErrorTest, ControlBytesOfACauseShowAsTheirCodes) {
    rig.problems.note("drive", "KORVELLA_DRIVE_C: \x1b]0;x\x07: /m\xC3\xBCnchen");
    s.error_code = 71;
    report_error(s);
    // Escape and bell appear as four visible characters each instead of acting on the terminal,
    // while the two UTF-8 bytes of the u with umlaut become the single byte 0x81 of the PC
    // character set.
    EXPECT_EQ(rig.console.text_at(21, 2, 43), padded("KORVELLA_DRIVE_C: \\x1B]0;x\\x07: /m\x81nchen", 43));
}

// What was noted before the user's last key belongs to something already
// shown or passed over: a later message does not give it as its cause.
TEST_F(ReportErrorTest, ACauseNotedBeforeTheLastKeyIsNotShown) {
    rig.problems.note("printer at start-up", "KORVELLA_PRINTER: no folder out");
    rig.keyboard.type("x");
    s.input.field_length = 0;
    // Reading the typed key is what makes the earlier note too old; the order of note, key and
    // error is the point of the test.
    input_field(s);
    s.error_code = 53;
    report_error(s);
    EXPECT_EQ(s.areas.message_showing, 60);
    EXPECT_EQ(rig.console.text_at(21, 2, 43), std::string(43, ' '));
}

// One run of trapped: what the work throws, which number is recorded, and what must come of it. A
// recorded number of 0 keeps the thrown one.
struct TrapCase {
    const char* name;
    int thrown;    // 0: the work succeeds
    int recorded;  // the number the trap records instead, or 0
    bool completed;
    int message;
};

TEST_F(ReportErrorTest, TrapRecordsTheNumberAndReports) {
    // The last two rows show the recorded number winning: 25 is reported as 90 and shows 80, and
    // 53 recorded as 85 shows 75 instead of the 60 it has by itself.
    for (const TrapCase& c : {TrapCase{"success", 0, 0, true, 0},
                              TrapCase{"disk full", 61, 0, false, 61},
                              TrapCase{"printer fault recorded as 90", 25, 90, false, 80},
                              TrapCase{"manual missing", 53, 85, false, 75}}) {
        // A new rig for each case, as tones and the message of one case would otherwise still be
        // there in the next.
        TestRig r;
        bool after_failure = false;
        bool completed = trapped(r.session, [&] {
            if (c.thrown != 0) throw DeviceError(c.thrown);
            // Reached only if nothing was thrown, so it shows that the work stops at the failure
            // and is not taken up again.
            after_failure = true;
        }, c.recorded);
        EXPECT_EQ(completed, c.completed) << c.name;
        EXPECT_EQ(after_failure, c.completed) << c.name;
        EXPECT_EQ(r.session.areas.message_showing, c.message) << c.name;
        EXPECT_EQ(r.sound.tones.empty(), c.completed) << c.name;
    }
}

}  // namespace
}  // namespace kva::shell
