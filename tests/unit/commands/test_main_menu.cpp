/*
 * Runs the program, or just its prompt or its colour set-up, on a fake console, keyboard, disk,
 * clock, sound and printer, and then checks what those fakes recorded. A test first puts the
 * session, the disk files and the queued keys in place, then starts the program, and looks at
 * screen and state last. With the keys used up the program cannot go on waiting: a ScriptEnd is
 * thrown out of it, and the screen stays as it was at that moment. Exit is the other way out, so
 * the result of run() tells a program that left from one still at its prompt.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/name_index.h"
#include "shell/colours.h"
#include "commands/main_menu.h"
#include "support/fake_platform.h"

namespace kva::commands {
namespace {

using platform::Key;
using test::ScriptEnd;
using test::TestRig;

// Compared with the whole list of recorded tones, so a second beep or a stray tone fails the test
// too.
const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// Rows count from 1 to SCREEN_ROWS inclusive.
std::vector<std::string> screen_rows(const test::FakeConsole& c) {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::SCREEN_ROWS; ++row) rows.push_back(c.row_text(row));
    return rows;
}

class MainMenuTest : public ::testing::Test {
protected:
    // Runs the program on the keys queued so far; true when it ended by
    // itself, false when it was still waiting for a key.
    bool run() {
        try {
            run_program(s);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }

    // The screen of a program that has just started and waits at the prompt.
    std::vector<std::string> fresh_screen() {
        // A rig of its own keeps the keys and the screen of the test's rig untouched. No keys are
        // queued, so the catch below is the expected way out.
        TestRig other;
        try {
            run_program(other.session);
        } catch (const ScriptEnd&) {
        }
        return screen_rows(other.console);
    }

    // Must stay above s, which binds to the session inside it: members are initialised in the
    // order they are declared.
    TestRig rig;
    Session& s = rig.session;
};

TEST_F(MainMenuTest, StartsUpAndWaitsAtThePrompt) {
    // Set before run(), so that the whole start, cursor shape included, happens on a mono console.
    rig.console.mono = true;
    EXPECT_FALSE(run());

    EXPECT_EQ(rig.console.text_at(23, 49, 20), "SELECT BY LETTER:   ");
    EXPECT_EQ(rig.console.cursor_row(), 23);
    // The 17 characters of the prompt fill columns 49 to 65; after one blank the cursor waits in
    // column 67.
    EXPECT_EQ(rig.console.cursor_col(), 67);
    EXPECT_TRUE(rig.console.cursor_visible);
    EXPECT_EQ(rig.console.shape_start, 11);
    EXPECT_EQ(rig.console.shape_end, 12);
    EXPECT_EQ(s.input.cursor_insert_start, 8);
    EXPECT_EQ(rig.console.text_at(8, 49, 14), "D - DISPLAY  \xBF");
    EXPECT_EQ(rig.console.text_at(21, 49, 16), "X - EXIT PROGRAM");
    EXPECT_EQ(s.areas.multi_use_showing, 1);
    EXPECT_EQ(rig.console.text_at(6, 14, 17), "NAME EDITING AREA");
    EXPECT_FALSE(rig.clock.pauses.empty()) << "the opening was shown";
    EXPECT_TRUE(rig.printer.is_open());
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(MainMenuTest, StartsInTheColoursOfTheSettingsFile) {
    // The 14 and the 1 are text and background: 1 * 16 + 14 = 0x1E. The name at the end becomes
    // the file name the session starts with.
    rig.disk.bytes("KVA.DEF") = " 0 14 1 0 0 0 0 0 0 C:\r\n";
    EXPECT_FALSE(run());
    EXPECT_EQ(s.names.file_name, "C:");
    EXPECT_EQ(rig.console.colours(), 0x1E);
    EXPECT_EQ(rig.console.attr_at(23, 49), 0x1E);
    EXPECT_EQ(rig.console.attr_at(4, 1), 0x1E) << "the screen was cleared in the colours";
}

struct ColourCase {
    int text, background;
    std::uint8_t normal, inverse;
    bool chosen = true;  // the console is told the colours were chosen
};

// The normal attribute is background * 16 plus the low four bits of the text colour. The inverse
// swaps the two but keeps three bits of the text colour, as a background has no more: 15 on 4
// gives 0x4F and 0x74. Bit 4 sets 0x80 in both: 23 on 2 is 0x27 and 0x72, hence 0xA7 and 0xF2.
TEST(ApplyColoursTest, ComputesBothAttributes) {
    for (const ColourCase& c : {ColourCase{7, 0, 0x07, 0x70, false}, ColourCase{14, 1, 0x1E, 0x61},
                                ColourCase{0, 7, 0x70, 0x07}, ColourCase{15, 4, 0x4F, 0x74},
                                ColourCase{8, 0, 0x08, 0x00}, ColourCase{15, 1, 0x1F, 0x71},
                                ColourCase{15, 0, 0x0F, 0x70}, ColourCase{7, 1, 0x17, 0x71},
                                // Bit 4 of a colour (only a settings file gives it) is the blink bit.
                                ColourCase{16, 0, 0x80, 0x80}, ColourCase{23, 2, 0xA7, 0xF2}}) {
        TestRig rig;
        Session& s = rig.session;
        s.settings.text_colour = c.text;
        s.settings.background_colour = c.background;
        // A leftover value to be replaced; it differs from the expected one in every case but 0 on
        // 7.
        s.screen.pending_attribute = 0x70;
        // Something to wipe out: the blank found here afterwards shows that the screen was
        // cleared.
        rig.console.put(5, 5, "X", 0x07);

        shell::apply_colours(s);

        EXPECT_EQ(s.screen.normal_attribute, c.normal) << c.text << " on " << c.background;
        EXPECT_EQ(s.screen.inverse_attribute, c.inverse) << c.text << " on " << c.background;
        EXPECT_EQ(s.screen.pending_attribute, c.normal);
        EXPECT_EQ(rig.console.colours(), c.normal);
        EXPECT_EQ(rig.console.cell(5, 5).ch, ' ');
        EXPECT_EQ(rig.console.attr_at(5, 5), c.normal);
        EXPECT_EQ(rig.console.chosen_colours, c.chosen) << c.text << " on " << c.background;
    }
}

struct PromptCase {
    const char* name;
    std::string keys;  // ordinary keys typed before the letter
    char letter;
    int position;
};

// Without this GoogleTest prints the bytes of the struct in its messages. It is found through the
// namespace of PromptCase and has to stay in it.
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

// TEST_P needs the parameter interface beside a Test; TestWithParam would bring in a second Test
// base.
class MenuPromptTest : public MainMenuTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(MenuPromptTest, TakesTheLetterAndIgnoresTheRest) {
    const PromptCase& c = GetParam();
    rig.keyboard.type(c.keys);
    rig.keyboard.press(Key::character(static_cast<std::uint8_t>(c.letter)));
    // Called directly, without run(): if the letter were ignored, ScriptEnd would escape and fail
    // the test.
    EXPECT_EQ(menu_prompt(s), c.position);
    EXPECT_TRUE(rig.sound.tones.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Letters, MenuPromptTest,
    ::testing::Values(PromptCase{"UpperD", "", 'D', 1}, PromptCase{"LowerD", "", 'd', 1},
                      PromptCase{"LowerR", "", 'r', 2}, PromptCase{"LowerX", "", 'x', 13},
                      PromptCase{"KIsTakenThoughNotListed", "", 'k', 8},
                      PromptCase{"BIsTakenThoughNotListed", "", 'B', 9},
                      PromptCase{"EnterBackspaceTabAreIgnored", "\r\b\t", 'o', 12},
                      PromptCase{"DigitsBlankAndOtherLettersAreIgnored", "5 aqY\x82", 'm', 10},
                      PromptCase{"EscIsIgnored", "\x1B", 'f', 11}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MainMenuTest, ExtendedKeysAtThePromptAreIgnored) {
    // Several of these scan codes are also the character codes of commands: 68 is D, 75 K, 77 M,
    // 79 O and 82 R. A prompt that mixed up the two kinds of key would return early with another
    // position than Z's 5.
    for (std::uint8_t scan : std::initializer_list<std::uint8_t>{59, 64, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) rig.keyboard.scan(scan);
    rig.keyboard.type("z");
    EXPECT_EQ(menu_prompt(s), 5);
}

TEST_F(MainMenuTest, IgnoredKeysAndSilentCommandsChangeNothingVisible) {
    // The q is ignored, while k and b are taken as commands that leave the screen as it was.
    rig.keyboard.type("5 \r\b\tqkb");
    rig.keyboard.esc().fkey(1).scan(platform::SCAN_UP).scan(platform::SCAN_PGDN);
    EXPECT_FALSE(run());
    EXPECT_EQ(screen_rows(rig.console), fresh_screen());
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(MainMenuTest, ExitWithUnstoredChangesIsRefused) {
    s.names.file_state = namefile::FILE_CHANGED;
    rig.keyboard.type("x");
    EXPECT_FALSE(run());

    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
    EXPECT_EQ(rig.console.text_at(23, 49, 20), "SELECT BY LETTER:   ");
    EXPECT_TRUE(rig.printer.is_open());
}

TEST_F(MainMenuTest, AMessageSurvivesExactlyOnePassOfThePrompt) {
    s.names.file_state = namefile::FILE_CHANGED;
    rig.keyboard.type("X");
    EXPECT_FALSE(run());
    ASSERT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
    EXPECT_EQ(s.areas.message_showing, 7);
    // The flag is used up by the time the prompt waits, though the message is still on screen; so
    // the next pass clears it.
    EXPECT_EQ(s.error_code, 0);

    // The next key that is not a command clears it.
    for (Key ignored : {Key::character('1'), Key::character(27), Key::scan(platform::SCAN_F1)}) {
        // A new rig for each key, since the first ignored key already removes the message.
        TestRig later;
        later.session.names.file_state = namefile::FILE_CHANGED;
        later.keyboard.type("X").press(ignored);
        try {
            run_program(later.session);
        } catch (const ScriptEnd&) {
        }
        EXPECT_EQ(later.console.text_at(22, 2, 43), std::string(43, ' ')) << int(ignored.code);
        EXPECT_EQ(later.session.areas.message_showing, 0);
    }
}

TEST_F(MainMenuTest, ExitEndsTheProgramAndReleasesTheFileAndThePrinter) {
    s.names.file = rig.disk.open_records("NAMES");
    s.names.file_state = namefile::FILE_STORED;
    // The blank is the key that leaves the farewell screen; without it run() would return false.
    rig.keyboard.type("x ");
    EXPECT_TRUE(run());
    EXPECT_FALSE(rig.printer.is_open());
    EXPECT_EQ(s.names.file, nullptr);
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(MainMenuTest, ExitAfterIgnoredKeysWithNoFile) {
    rig.keyboard.type("?\r");
    rig.keyboard.fkey(6);
    rig.keyboard.type("x ");
    EXPECT_TRUE(run());
}

}  // namespace
}  // namespace kva::commands
