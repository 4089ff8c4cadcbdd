// O prints the owner's manual line by line; Esc stops it between lines.
// Also the command line, which answers --help and --version only.
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_line.h"
#include "commands/manual_command.h"
#include "shell/layout.h"
#include "support/fake_platform.h"
#include "version.h"

namespace kva::test {
namespace {

using commands::MenuReturn;

// Cuts at line feeds and keeps a carriage return. A line feed at the very end adds no empty line,
// and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

class ManualTest : public ::testing::Test {
protected:
    // Stands in for the program's start, since these tests call the command directly: at the
    // prompt the menu text, number 1, is showing and the printer is open.
    void SetUp() override {
        shell::show_multi_use(s, 1);
        rig.printer.open();
    }

    // Nothing comes back when the command was still waiting for a key after the queued ones were
    // used up.
    std::optional<MenuReturn> print_manual() {
        try {
            return commands::print_manual(s);
        } catch (const ScriptEnd&) {
            return std::nullopt;
        }
    }

    // Assigning to it puts the manual on the fake drive A:; the test of a missing manual leaves it
    // alone.
    std::string& manual() { return rig.disk.bytes("A:KVAOWN.MAN"); }

    TestRig rig;
    Session& s = rig.session;
};

TEST_F(ManualTest, AsksForTheSpaceBarFirst) {
    manual() = "Line\r\n";
    // No key is queued, so the command stops at its first question and the panel can be read from
    // the screen.
    EXPECT_EQ(print_manual(), std::nullopt);
    EXPECT_EQ(rig.console.text_at(9, 51, 26), "PRINT 'MINI' OWNERS MANUAL");
    EXPECT_EQ(rig.console.text_at(13, 49, 26), "and has at least 15 sheets");
    EXPECT_EQ(rig.console.text_at(19, 51, 26), "<Space>  TO BEGIN PRINTING");
    EXPECT_EQ(rig.console.text_at(21, 51, 25), "<Esc>    TO QUIT PRINTING");
    EXPECT_EQ(s.areas.multi_use_showing, 30);
    EXPECT_EQ(rig.console.cursor_row(), 23);
    EXPECT_EQ(rig.console.cursor_col(), 53);
}

TEST_F(ManualTest, AnyOtherKeyDeclinesWithoutTouchingFileOrPrinter) {
    manual() = "Line\r\n";
    for (platform::Key key : {platform::Key::character(27), platform::Key::character('y'),
                              platform::Key::character(13), platform::Key::scan(platform::SCAN_F1)}) {
        rig.keyboard.press(key);
        // Taken before the call, so the comparison shows that the disk was not even asked whether
        // the manual exists. Declining returns redraw, while the tests that press the space bar
        // get prompt back.
        const long operations = rig.disk.operations;
        EXPECT_EQ(print_manual(), MenuReturn::redraw);
        EXPECT_EQ(rig.disk.operations, operations);
        EXPECT_EQ(rig.printer.output, "");
    }
}

TEST_F(ManualTest, PrintsEveryLineThenAFormFeed) {
    // CR LF line ends; a line feed alone also ends a line, a last line
    // without any counts, and a line of 85 characters is broken at 80.
    const std::string long_line(85, 'x');
    manual() = "KORVELLA\r\n\r\n  Caf\x82 au lait\tTab\nLF only\r\n" + long_line + "\r\nlast";
    // A copy, because manual() returns a reference to the bytes on the disk and would otherwise be
    // compared with itself.
    const std::string before = manual();
    rig.keyboard.type(" ");
    EXPECT_EQ(print_manual(), MenuReturn::prompt);
    // Line ends come out as CR LF whatever the file had, while the byte 0x82 and the tab pass
    // unchanged. The 85 characters become lines of 80 and 5, and the form feed goes out as a line
    // of its own.
    EXPECT_EQ(rig.printer.output, "KORVELLA\r\n"
                                  "\r\n"
                                  "  Caf\x82 au lait\tTab\r\n"
                                  "LF only\r\n" +
                                      std::string(80, 'x') + "\r\nxxxxx\r\n"
                                      "last\r\n"
                                      "\f\r\n");
    EXPECT_EQ(rig.printer.jobs, 1) << "handed over as one printout";
    EXPECT_EQ(s.areas.multi_use_showing, 1) << "the menu text is back";
    EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ");
    // It ends with a notice, as the other printouts do.
    EXPECT_EQ(s.areas.message_showing, 14);
    EXPECT_EQ(rig.console.text_at(22, 5, 22), "Owner's Manual Printed");
    EXPECT_EQ(manual(), before) << "the manual is left as it was";
}

TEST_F(ManualTest, AnEmptyManualPrintsOnlyTheFormFeed) {
    // The file exists but holds no lines, unlike the missing manual, which gives a message and no
    // form feed.
    manual() = "";
    rig.keyboard.type(" ");
    EXPECT_EQ(print_manual(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, "\f\r\n");
}

TEST_F(ManualTest, EscBetweenLinesStopsWithoutAFormFeed) {
    manual() = "one\r\ntwo\r\nthree\r\n";
    // A key other than Esc is lost and printing goes on; Esc stops it
    // after the line being printed.
    rig.keyboard.type(" ").type("q").esc().type("z");
    // The space bar starts the printing, q is read and dropped after "one", and Esc is read after
    // "two". So "three" is not printed and z is the one key left in the queue.
    EXPECT_EQ(print_manual(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, "one\r\ntwo\r\n");
    EXPECT_EQ(rig.keyboard.keys.size(), 1u) << "nothing read after Esc";
    EXPECT_EQ(rig.printer.jobs, 1) << "what was printed is handed over";
    // A printout that was stopped does not get the "Owner's Manual Printed" notice.
    EXPECT_EQ(s.areas.message_showing, 0);
}

TEST_F(ManualTest, AMissingManualShowsMessage75AndPrintsNothing) {
    // The question comes first here too: the manual is looked for after the space bar.
    rig.keyboard.type(" ");
    EXPECT_EQ(print_manual(), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 75);
    EXPECT_EQ(rig.console.text_at(20, 5, 25), "Missing File:  KVAOWN.MAN");
    EXPECT_EQ(rig.console.text_at(22, 3, 27), "Please contact Torvin for a");
    EXPECT_EQ(rig.console.text_at(24, 3, 36), "(Address shown when Exiting Program)");
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.printer.output, "");
    EXPECT_EQ(s.areas.multi_use_showing, 1);
    EXPECT_EQ(s.error_code, 1) << "the message stays up for one prompt";
}

TEST_F(ManualTest, PrinterAndDiskFailuresShowMessage80) {
    struct Case {
        const char* what;
        std::function<void(TestRig&)> fault;
        std::string printed;
    };
    // The second case lets 7 bytes through: the 5 of "one" with its CR LF, then "tw". In the last
    // one A: is left out of the drives, and that gives message 80, not the 75 of a missing file.
    const std::vector<Case> cases = {
        {"printer off", [](TestRig& r) { r.printer.fail_writes = true; }, ""},
        {"out of paper in line 2", [](TestRig& r) { r.printer.fail_at_byte = 7; }, "one\r\ntw"},
        {"unreadable manual", [](TestRig& r) { r.disk.fail_after(0, platform::ERR_MEDIA); }, ""},
        {"drive not ready", [](TestRig& r) { r.disk.drives = "BCDEFGH"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A rig for each case, so that no fault, tone or output carries over. SetUp opened the
        // printer of the fixture's rig, not this one's.
        TestRig r;
        r.printer.open();
        r.disk.bytes("A:KVAOWN.MAN") = "one\r\ntwo\r\n";
        // Comes after the printer is opened and the manual stored, so that the fault strikes
        // inside print_manual.
        c.fault(r);
        r.keyboard.type(" ");
        EXPECT_EQ(commands::print_manual(r.session), MenuReturn::prompt);
        EXPECT_EQ(r.session.areas.message_showing, 80);
        EXPECT_EQ(r.console.text_at(20, 18, 15), "PRINTER PROBLEM");
        EXPECT_EQ(r.sound.tones, ERROR_BEEP);
        EXPECT_EQ(r.printer.output, c.printed) << "lines already sent stay printed";
        // The menu text was not shown on this rig before, so the command itself must have put it
        // up.
        EXPECT_EQ(r.session.areas.multi_use_showing, 1);
    }
}

// One carriage return directly before the line feed goes with it; others stay in the text, so
// "a\r\r\n" gives "a\r". A line feed at the end starts no further line, but two in a row make an
// empty one.
TEST(TextLines, SplitsAtLineFeedsAndDropsTheCarriageReturnBefore) {
    using commands::text_lines;
    EXPECT_EQ(text_lines(""), std::vector<std::string>{});
    EXPECT_EQ(text_lines("\r\n"), std::vector<std::string>{""});
    EXPECT_EQ(text_lines("a\r\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(text_lines("a\rb\n\n"), (std::vector<std::string>{"a\rb", ""}));
    EXPECT_EQ(text_lines("a\r\r\n"), std::vector<std::string>{"a\r"});
}

// ---- the command line

TEST(CommandLine, NoArgumentsStartThePrograms) {
    // No answer means there is nothing to print and the program is to start. The arguments come
    // without the program's own name.
    EXPECT_EQ(commands::answer_command_line({}), std::nullopt);
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    auto version = commands::answer_command_line({"--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 0);
    EXPECT_EQ(version->out, std::string("korvella ") + KVA_VERSION + "\n");
    EXPECT_EQ(version->err, "");
    EXPECT_EQ(commands::answer_command_line({"-V"})->out, version->out);

    auto help = commands::answer_command_line({"--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->status, 0);
    EXPECT_TRUE(help->out.starts_with("Usage: korvella [NAMEFILE]\n       korvella -h | --help | -V | --version\n"));
    EXPECT_EQ(commands::answer_command_line({"-h"})->out, help->out);
    for (const char* word : {"NAMEFILE", "KORVELLA_DRIVE_A", "KORVELLA_PRINTER", "KORVELLA_PRINTER_CHARSET", "pdf:",
                             "NO_COLOR", "KVA.DEF", "KVAOWN.MAN", KVA_DATA_DIR})
        EXPECT_NE(help->out.find(word), std::string::npos) << word;
    EXPECT_EQ(help->err, "");
    // Counted in bytes, so a character outside ASCII would take more than one of the 79.
    for (const std::string& line : split_lines(help->out)) EXPECT_LE(line.size(), 79u) << line;
}

// Every setting the manual page names is in --help too.
TEST(CommandLine, HelpNamesEverySettingOfTheManualPage) {
    // The path leads from the test data folder to the manual page in the source tree, so the page
    // has to be there when the test runs.
    std::ifstream page(std::string(KVA_TEST_DATA) + "/../../docs/korvella.1");
    ASSERT_TRUE(page) << "docs/korvella.1";
    const std::string text{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    const std::string help = commands::answer_command_line({"--help"})->out;
    const std::regex setting("(KORVELLA_[A-Z_]+|XDG_CONFIG_HOME)");
    int found = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), setting); it != std::sregex_iterator(); ++it) {
        // Counted because a page without a match would skip the loop and pass without checking
        // anything.
        ++found;
        // The drives are given as the range KORVELLA_DRIVE_A .. KORVELLA_DRIVE_H.
        const std::string name = it->str().starts_with("KORVELLA_DRIVE_") ? "KORVELLA_DRIVE_H" : it->str();
        // B to G do not stand in the help by name, so a drive setting such as KORVELLA_DRIVE_B is
        // looked up as KORVELLA_DRIVE_H, the end of the range.
        EXPECT_NE(help.find(name), std::string::npos) << it->str();
    }
    EXPECT_GT(found, 0);
}

// One argument that is no option names the name file to start with; "--"
// lets a name begin with "-".
TEST(CommandLine, ANameFileStartsTheProgramWithIt) {
    // The name is kept as typed, small letters included. After "--" even "--help" is a file name
    // and no longer asks for the help.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> lines = {
        {{"DEMO"}, "DEMO"}, {{"b:club"}, "b:club"}, {{"--", "-ODD"}, "-ODD"}, {{"--", "--help"}, "--help"},
        {{""}, ""}, {{"M\u00DCLLER"}, "M\u00DCLLER"}};
    for (const auto& [args, name] : lines) {
        const commands::CommandLine line = commands::read_command_line(args);
        EXPECT_FALSE(line.answer) << name;
        EXPECT_EQ(line.name_file, name);
    }
}

TEST(CommandLine, AnythingElseIsAUsageError) {
    // The options are matched by case, so -H is unknown though -h is not. A second argument is
    // refused before the first is acted on: "--help x" gives the error and no help. The "--"
    // itself does not count as a name, so it may be followed by exactly one.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> lines = {
        {{"-H"}, "unknown option '-H'"},
        {{"--HELP"}, "unknown option '--HELP'"},
        {{"-"}, "unknown option '-'"},
        {{"--help", "x"}, "too many arguments"},
        {{"--version", "--help"}, "too many arguments"},
        {{"-h", "-V"}, "too many arguments"},
        {{"DEMO", "CLUB"}, "too many arguments"},
        {{"DEMO", "--help"}, "too many arguments"},
        {{"--", "A", "B"}, "too many arguments"},
        {{"--"}, "no name file after '--'"},
    };
    for (const auto& [args, why] : lines) {
        auto answer = commands::answer_command_line(args);
        ASSERT_TRUE(answer) << why;
        EXPECT_EQ(answer->status, 2);
        // Standard output stays empty: the reason and the two usage lines, the same that open the
        // help, go to the error text, with status 2.
        EXPECT_EQ(answer->out, "");
        EXPECT_EQ(answer->err, "korvella: " + why + "\nUsage: korvella [NAMEFILE]\n       korvella -h | --help | -V | --version\n");
    }
}

}  // namespace
}  // namespace kva::test
