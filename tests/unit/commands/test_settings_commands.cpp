// Commands K (the colour dialogue) and B (beeps), and the colours they
// leave on the screen and in the settings file.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/main_menu.h"
#include "commands/settings_commands.h"
#include "namefile/settings.h"
#include "support/fake_platform.h"

namespace kva::commands {
namespace {

using test::ScriptEnd;
using test::TestRig;

using ToneList = std::vector<std::pair<int, double>>;
const ToneList OK_BEEP = {{750, 0.8}, {1000, 0.8}, {750, 0.8}};
const ToneList ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// Zone i (0-based) of the settings line, as a number.
int zone_of(const std::string& line, int i) { return std::stoi(line.substr(static_cast<std::size_t>(i) * 14, 14)); }

// The fake keyboard throws ScriptEnd when the dialogue asks for a key and none is queued. run_k
// turns that into false, which lets a test look at the screen while the dialogue is still open.
class ColoursTest : public ::testing::Test {
protected:
    // Runs K with the keys queued; false when it was still waiting for one.
    bool run_k() {
        try {
            result = choose_screen_colours(s);
            return true;
        } catch (const ScriptEnd&) {
            return false;
        }
    }

    // rig must stay declared before s: members are initialised in this order, and s refers into
    // rig.
    TestRig rig;
    Session& s = rig.session;
    MenuReturn result = MenuReturn::prompt;
};

TEST_F(ColoursTest, ShowsThePromptsWithTheCurrentColours) {
    s.settings.text_colour = 14;
    s.settings.background_colour = 1;
    EXPECT_FALSE(run_k());
    // The 21 columns run from 49 to 69. The number field is the last three, 67 to 69, and its
    // digits start at 68: 14 fills both digit places, 1 leaves a blank behind it.
    EXPECT_EQ(rig.console.text_at(23, 49, 21), "     TEXT (0-15):  14");
    EXPECT_EQ(rig.console.text_at(24, 49, 21), "BACKGROUND (0-7):  1 ");
    EXPECT_EQ(rig.console.cursor_row(), 23);
    EXPECT_EQ(rig.console.cursor_col(), 68) << "on the first digit";
}

struct DialogueCase {
    const char* name;
    const char* keys;  // \x1b is Esc
    int text, background;
    // Whole error beeps, not tones; one beep is three tones in the recorded list.
    int error_beeps;
};

TEST_F(ColoursTest, TheDialogueTakesOnlyColoursInRangeAndTwoDifferentOnes) {
    // In the row "Esc in the background, then both" the literal is split because a hex escape
    // takes in all hex digits after it: \x1b11 would be read as one character, not as Esc and 11.
    const DialogueCase cases[] = {
        {"both typed", "14\r1\r", 14, 1, 0},
        {"Enter keeps both", "\r\r", 7, 0, 0},
        {"text 16 asks again", "16\r12\r3\r", 12, 3, 0},
        {"background 8 asks again", "15\r8\r4\r", 15, 4, 0},
        {"a minus number asks again", "-1\r2\r0\r", 2, 0, 0},
        {"the number a text begins with", "4x\r1x\r", 4, 1, 0},
        {"equal colours: error beep and again", "7\r7\r\x1b", 7, 0, 1},
        {"equal, then different", "3\r3\r3\r2\r", 3, 2, 1},
        {"Esc in the text colour changes nothing", "\x1b", 7, 0, 0},
        {"Esc in the background starts again", "12\r\x1b\x1b", 7, 0, 0},
        {"Esc in the background, then both", "12\r\x1b" "11\r5\r", 11, 5, 0},
        {"an empty text colour starts again", "  \r9\r2\r", 9, 2, 0},
        {"an empty background asks again", "9\r  \r2\r", 9, 2, 0},
        {"no number is 0", "xy\r1\r", 0, 1, 0},
    };
    for (const DialogueCase& c : cases) {
        // A fresh rig gives each row the starting colours 7 on 0 and an empty list of tones.
        TestRig each;
        each.keyboard.type(c.keys);
        // Called without a catch, so a row with too few keys fails with ScriptEnd. Together with
        // the check for left-over keys this proves that the dialogue ended exactly on the row's
        // last key.
        choose_colours(each.session);
        EXPECT_TRUE(each.keyboard.keys.empty()) << c.name;
        EXPECT_EQ(each.session.settings.text_colour, c.text) << c.name;
        EXPECT_EQ(each.session.settings.background_colour, c.background) << c.name;
        EXPECT_EQ(each.sound.tones.size(), ERROR_BEEP.size() * static_cast<std::size_t>(c.error_beeps)) << c.name;
    }
}

TEST_F(ColoursTest, AnOutOfRangeNumberStaysOnScreenWhileTheFieldHoldsTheOldValue) {
    rig.keyboard.type("16\r");
    EXPECT_FALSE(run_k());
    EXPECT_EQ(rig.console.text_at(23, 67, 3), " 16");
    EXPECT_EQ(s.input.field_text, " 7 ");
    EXPECT_EQ(rig.console.cursor_col(), 68);
}

TEST_F(ColoursTest, EqualColoursShowTheDialogueAgainWithTheOldValues) {
    // Both numbers are in range, so the pair is refused only after the second Enter. The script
    // then ends in the new round, where 7 and 0 show that neither 5 was kept.
    rig.keyboard.type("5\r5\r");
    EXPECT_FALSE(run_k());
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.console.text_at(23, 67, 3), " 7 ");
    EXPECT_EQ(rig.console.text_at(24, 67, 3), " 0 ");
    EXPECT_EQ(rig.console.cursor_row(), 23);
}

TEST_F(ColoursTest, KRedrawsTheScreenInTheNewColoursAndStoresThem) {
    rig.disk.bytes("KVA.DEF") = "";
    s.names.file_name = "B:CLUB";
    rig.keyboard.type("15\r1\r");
    ASSERT_TRUE(run_k());
    EXPECT_EQ(result, MenuReturn::redraw);
    // An attribute is background * 16 + text: 1 * 16 + 15 = 0x1F. In the inverse one, 0x71, the
    // background colour 1 has become the text colour.
    EXPECT_EQ(s.screen.normal_attribute, 0x1F);
    EXPECT_EQ(s.screen.inverse_attribute, 0x71);
    EXPECT_EQ(rig.console.colours(), 0x1F);
    EXPECT_EQ(rig.console.text_at(6, 14, 17), "NAME EDITING AREA");
    EXPECT_EQ(rig.console.attr_at(6, 14), 0x1F);
    EXPECT_EQ(rig.console.attr_at(23, 49), 0x1F) << "the prompt rows were cleared in the new colours";
    const std::string& line = rig.disk.bytes("KVA.DEF");
    // Nine zones of 14 characters make 126, then come the drive and the line end: 126 + 2 + 2 =
    // 130.
    ASSERT_EQ(line.size(), 130u);
    EXPECT_EQ(zone_of(line, 1), 15);
    EXPECT_EQ(zone_of(line, 2), 1);
    EXPECT_EQ(line.substr(126), "B:\r\n");
}

TEST_F(ColoursTest, KLeftWithEscStillRedrawsAndStores) {
    s.settings.text_colour = 14;
    s.settings.background_colour = 1;
    rig.console.put(10, 20, "NAME ON THE FORM", 0x1E);
    rig.keyboard.esc();
    ASSERT_TRUE(run_k());
    EXPECT_EQ(s.settings.text_colour, 14);
    EXPECT_EQ(rig.console.text_at(10, 20, 16), std::string(16, ' ')) << "the screen was cleared";
    EXPECT_EQ(rig.console.text_at(6, 14, 17), "NAME EDITING AREA");
    EXPECT_EQ(zone_of(rig.disk.bytes("KVA.DEF"), 1), 14);
}

TEST(ColoursAtTheMenu, KIsAcceptedAndTheCommandListComesBack) {
    TestRig rig;
    // k needs no Enter. 8 and 0 answer the dialogue, then the script is used up and ScriptEnd is
    // the way out of the menu loop.
    rig.keyboard.type("k8\r0\r");
    try {
        run_program(rig.session);
    } catch (const ScriptEnd&) {
    }
    EXPECT_EQ(rig.session.settings.text_colour, 8);
    EXPECT_EQ(rig.console.text_at(8, 49, 14), "D - DISPLAY  \xBF");
    EXPECT_EQ(rig.console.attr_at(8, 49), 0x08);
    EXPECT_EQ(rig.console.text_at(23, 49, 17), "SELECT BY LETTER:");
}

// ---- B

TEST(Beeps, BSwitchesThemOffAndOnAndStoresEachTime) {
    TestRig rig;
    Session& s = rig.session;

    EXPECT_EQ(switch_beeps(s), MenuReturn::prompt);
    EXPECT_EQ(s.settings.beeps_off, 1);
    EXPECT_EQ(rig.console.text_at(23, 49, 22), "BEEPS TURNED OFF      ");
    // The new setting already counts for the command's own beep: silent when it switches off,
    // heard when it switches on.
    EXPECT_TRUE(rig.sound.tones.empty()) << "the beeps are off now";
    EXPECT_EQ(zone_of(rig.disk.bytes("KVA.DEF"), 0), 1);
    ASSERT_FALSE(rig.clock.pauses.empty()) << "the message stays up for a moment";
    EXPECT_GE(rig.clock.pauses.back(), 500);

    // The dots show how far the message reaches. ON with its six blanks is 21 characters, enough
    // to cover the longer OFF text, and the dot in the 22nd column survives.
    rig.console.put(23, 49, std::string(32, '.'), 0x07);
    EXPECT_EQ(switch_beeps(s), MenuReturn::prompt);
    EXPECT_EQ(s.settings.beeps_off, 0);
    EXPECT_EQ(rig.console.text_at(23, 49, 22), "BEEPS TURNED ON      .");
    EXPECT_EQ(rig.sound.tones, OK_BEEP);
    EXPECT_EQ(zone_of(rig.disk.bytes("KVA.DEF"), 0), 0);
}

TEST(Beeps, AnyValueButZeroCountsAsOff) {
    TestRig rig;
    // The switch tests for zero, not for 1: -3 counts as off, so B turns the beeps on and leaves a
    // plain 0.
    rig.session.settings.beeps_off = -3;
    switch_beeps(rig.session);
    EXPECT_EQ(rig.session.settings.beeps_off, 0);
    EXPECT_EQ(rig.sound.tones, OK_BEEP);
}

TEST(Beeps, BIsAcceptedAtTheMenuAndTheErrorBeepFollowsIt) {
    TestRig rig;
    // The changed file is why x is refused. The message in the last check proves that the refusal
    // took place, which silence alone would not.
    rig.session.names.file_state = namefile::FILE_CHANGED;
    rig.keyboard.type("bx");  // x is refused with the error beep, silent now
    try {
        run_program(rig.session);
    } catch (const ScriptEnd&) {
    }
    EXPECT_EQ(rig.session.settings.beeps_off, 1);
    EXPECT_TRUE(rig.sound.tones.empty());
    EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
}

}  // namespace
}  // namespace kva::commands
