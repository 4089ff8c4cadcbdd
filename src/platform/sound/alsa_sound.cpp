#include "platform/sound/alsa_sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/shared/loaded_library.h"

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

// libasound, loaded at the first tone rather than at every start: most
// runs never sound one, and the library with its configuration is a good
// part of what a start would load. Its calls are looked up by name; a
// library that is missing or lacks one gives the bell instead.
struct Alsa {
    decltype(&snd_lib_error_set_handler) set_error_handler;
    decltype(&snd_pcm_open) open;
    decltype(&snd_pcm_nonblock) nonblock;
    decltype(&snd_pcm_set_params) set_params;
    decltype(&snd_pcm_writei) writei;
    decltype(&snd_pcm_recover) recover;
    decltype(&snd_pcm_drain) drain;
    decltype(&snd_pcm_prepare) prepare;
    decltype(&snd_pcm_close) close;
    decltype(&snd_config_update_free_global) free_config;
};

// The library's calls, or nullptr where it does not load (tried once).
const Alsa* alsa() {
    static const Alsa* const loaded = []() -> const Alsa* {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Alsa a;
        if (look_up(library, "snd_lib_error_set_handler", a.set_error_handler) &&
            look_up(library, "snd_pcm_open", a.open) && look_up(library, "snd_pcm_nonblock", a.nonblock) &&
            look_up(library, "snd_pcm_set_params", a.set_params) && look_up(library, "snd_pcm_writei", a.writei) &&
            look_up(library, "snd_pcm_recover", a.recover) && look_up(library, "snd_pcm_drain", a.drain) &&
            look_up(library, "snd_pcm_prepare", a.prepare) && look_up(library, "snd_pcm_close", a.close) &&
            look_up(library, "snd_config_update_free_global", a.free_config))
            return &a;
        dlclose(library);
        return nullptr;
    }();
    return loaded;
}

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
    const Alsa* a = tried_ ? alsa() : nullptr;
    if (a == nullptr) return;
    if (pcm_ != nullptr) {
        a->drain(pcm_);
        a->close(pcm_);
    }
    a->free_config();
}

bool AlsaSound::open_device() {
    if (tried_) return pcm_ != nullptr;
    tried_ = true;
    const Alsa* a = alsa();
    if (a == nullptr) return false;
    a->set_error_handler(quiet_alsa);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a busy device cannot hang the program,
    // then switched to blocking writes.
    if (a->open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (a->nonblock(pcm, 0) < 0 ||
        a->set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SAMPLE_RATE, 1, LATENCY_US) < 0) {
        a->close(pcm);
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
    const Alsa& a = *alsa();  // the device is open, so the library is loaded
    std::size_t done = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = a.writei(pcm_, samples.data() + done, frames - done);
        if (n < 0) {
            if (a.recover(pcm_, static_cast<int>(n), 1) < 0) {
                // The device failed for good: the bell from now on.
                a.close(pcm_);
                pcm_ = nullptr;
                sleep_seconds(static_cast<double>(frames - done) / SAMPLE_RATE);
                return;
            }
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    a.drain(pcm_);
    a.prepare(pcm_);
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
