/*
 * Drives key upper-casing, the two beeps and the Esc checks against the fakes in a TestRig. The
 * beep test compares the tones the fake sound recorded. The Esc tests queue keys on the fake
 * keyboard, then check both the answer and what is left in the queue, since which keys a call
 * takes matters as much as what it returns.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/text_and_sound.h"
#include "support/fake_platform.h"

namespace kva::shell {
namespace {

using test::TestRig;

// Only 97 to 122 move, down by 32; 96 and 123 sit just outside that range and come back unchanged,
// as do 200 and -35.
TEST(TrimTest, UpperKey) {
    for (auto [in, out] : std::vector<std::pair<int, int>>{
             {97, 65}, {122, 90}, {109, 77}, {65, 65}, {96, 96}, {123, 123}, {48, 48}, {200, 200}, {-35, -35}}) {
        EXPECT_EQ(upper_key(in), out) << in;
    }
}

struct BeepCase {
    const char* name;
    void (*beep)(Session&);
    std::vector<std::pair<int, double>> tones;
};

TEST(BeepTest, TonesAndSilence) {
    for (const BeepCase& c : {BeepCase{"ok", beep_ok, {{750, 0.8}, {1000, 0.8}, {750, 0.8}}},
                              BeepCase{"error", beep_error, {{350, 2.0}, {200, 2.0}, {350, 2.0}}}}) {
        TestRig on;
        c.beep(on.session);
        EXPECT_EQ(on.sound.tones, c.tones) << c.name;

        // A fresh rig, so that the tones of the first one cannot be counted here.
        TestRig off;
        off.session.settings.beeps_off = 1;
        c.beep(off.session);
        EXPECT_TRUE(off.sound.tones.empty()) << c.name;
    }
}

class EscPressedTest : public ::testing::Test {
protected:
    TestRig rig;
    Session& s = rig.session;
};

TEST_F(EscPressedTest, NoKeyWaitingIsNoEsc) {
    EXPECT_FALSE(esc_pressed(s));
    EXPECT_EQ(rig.keyboard.polls, 1);
}

TEST_F(EscPressedTest, EscIsSeenAndTaken) {
    rig.keyboard.esc().type("a");
    EXPECT_TRUE(esc_pressed(s));
    EXPECT_EQ(rig.keyboard.keys.size(), 1U);
}

TEST_F(EscPressedTest, AnotherKeyIsConsumed) {
    rig.keyboard.type("a").fkey(6).esc();
    EXPECT_FALSE(esc_pressed(s));
    EXPECT_FALSE(esc_pressed(s)) << "F6 is not Esc";
    EXPECT_TRUE(esc_pressed(s));
    EXPECT_TRUE(rig.keyboard.keys.empty());
}

// While a printer call waits, Esc ends the wait and is taken; any other
// key waits for the menu, and nothing is read past it.
TEST_F(EscPressedTest, AWaitForAPrinterTakesOnlyEsc) {
    rig.keyboard.type("a").esc();
    EXPECT_FALSE(esc_ends_wait(s));
    EXPECT_FALSE(esc_ends_wait(s)) << "the key kept is looked at again";
    EXPECT_EQ(rig.keyboard.keys.size(), 1U) << "the Esc after it stays too";
    // Fetching the kept key clears the way to the Esc behind it, which the next call then finds.
    EXPECT_EQ(wait_for_key(s), platform::Key::character('a'));

    EXPECT_TRUE(esc_ends_wait(s));
    EXPECT_FALSE(s.typed_ahead.has_value()) << "the Esc that ended the wait does not leave the menu too";
    EXPECT_FALSE(esc_ends_wait(s));
}

}  // namespace
}  // namespace kva::shell
