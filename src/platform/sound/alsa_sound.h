#pragma once
// Tones through ALSA, or the terminal bell where no sound device opens.
#include <chrono>
#include <functional>
#include <string>

#include "platform/sound/sound.h"

typedef struct _snd_pcm snd_pcm_t;

namespace kva::platform {

class AlsaSound final : public Sound {
public:
    // bell rings the terminal's bell; it stands in for the tones when
    // the device cannot be opened. The device opens at the first tone.
    explicit AlsaSound(std::function<void()> bell, std::string device = "default");
    ~AlsaSound() override;
    AlsaSound(const AlsaSound&) = delete;
    AlsaSound& operator=(const AlsaSound&) = delete;

    // A square wave of hz for ticks / 18.2 seconds; returns when it has
    // sounded. With the bell, the first tone of a group (the beeps are
    // three tones in a row) rings once and the others stay silent, each
    // still taking its time.
    void tone(int hz, double ticks) override;

    // True once the device has opened.
    bool has_device() const { return pcm_ != nullptr; }

private:
    bool open_device();
    void play(int hz, double seconds);

    std::function<void()> bell_;
    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    bool tried_ = false;
    bool played_before_ = false;
    std::chrono::steady_clock::time_point last_tone_end_{};
};

}  // namespace kva::platform
