/*
 * Checks that a beep, made of three tones in a row, rings the fallback bell once when the device
 * cannot be opened, and not at all when a device takes the tones.
 */
#include "platform/sound/alsa_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kva::platform {
namespace {

void beep(AlsaSound& sound) {
    sound.tone(750, 0.8);
    sound.tone(1000, 0.8);
    sound.tone(750, 0.8);
}

TEST(AlsaSound, WithoutADeviceTheBellRingsOncePerBeep) {
    int rings = 0;
    AlsaSound sound([&rings] { ++rings; }, "no_such_device_here");
    beep(sound);
    EXPECT_FALSE(sound.has_device());
    EXPECT_EQ(rings, 1);
    // Without the pause, the next three tones could count as part of the first beep.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    beep(sound);
    EXPECT_EQ(rings, 2);
}

TEST(AlsaSound, WithADeviceTheTonesPlayAndTheBellStaysQuiet) {
    int rings = 0;
    AlsaSound sound([&rings] { ++rings; }, "null");  // ALSA's device that takes samples and drops them
    beep(sound);
    if (!sound.has_device()) GTEST_SKIP() << "ALSA has no null device here";
    EXPECT_EQ(rings, 0);
}

}  // namespace
}  // namespace kva::platform
