#include "platform/sound/alsa_sound.h"

#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

namespace kva::platform {

namespace {

constexpr unsigned SAMPLE_RATE = 44100;
constexpr unsigned LATENCY_US = 50000;
constexpr std::int16_t AMPLITUDE = 6000;
constexpr int LOWEST_HZ = 20;
constexpr int HIGHEST_HZ = 20000;
// Tones closer together than this belong to one beep.
constexpr auto GROUP_GAP = std::chrono::milliseconds(300);

// ALSA reports its troubles on stderr, which is the screen: keep it quiet.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void sleep_seconds(double seconds) {
    if (seconds <= 0) return;
    struct timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

AlsaSound::AlsaSound(std::function<void()> bell, std::string device)
    : bell_(std::move(bell)), device_(std::move(device)) {}

AlsaSound::~AlsaSound() {
    if (pcm_ != nullptr) {
        snd_pcm_drain(pcm_);
        snd_pcm_close(pcm_);
    }
    if (tried_) snd_config_update_free_global();
}

bool AlsaSound::open_device() {
    if (tried_) return pcm_ != nullptr;
    tried_ = true;
    snd_lib_error_set_handler(quiet_alsa);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a busy device cannot hang the program,
    // then switched to blocking writes.
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SAMPLE_RATE, 1,
                           LATENCY_US) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    return true;
}

void AlsaSound::play(int hz, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * SAMPLE_RATE);
    std::vector<std::int16_t> samples(frames, 0);
    if (hz >= LOWEST_HZ && hz <= HIGHEST_HZ) {
        const double half_period = SAMPLE_RATE / (2.0 * hz);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = (static_cast<long>(static_cast<double>(i) / half_period) % 2 == 0) ? AMPLITUDE : -AMPLITUDE;
    }
    std::size_t done = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data() + done, frames - done);
        if (n < 0) {
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
                // The device failed for good: the bell from now on.
                snd_pcm_close(pcm_);
                pcm_ = nullptr;
                sleep_seconds(static_cast<double>(frames - done) / SAMPLE_RATE);
                return;
            }
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    snd_pcm_drain(pcm_);
    snd_pcm_prepare(pcm_);
}

void AlsaSound::tone(int hz, double ticks) {
    const double seconds = std::max(0.0, ticks / TICKS_PER_SECOND);
    const auto now = std::chrono::steady_clock::now();
    const bool starts_group = !played_before_ || now - last_tone_end_ > GROUP_GAP;
    played_before_ = true;
    if (open_device()) {
        play(hz, seconds);
    } else {
        if (starts_group && bell_) bell_();
        sleep_seconds(seconds);
    }
    last_tone_end_ = std::chrono::steady_clock::now();
}

}  // namespace kva::platform
