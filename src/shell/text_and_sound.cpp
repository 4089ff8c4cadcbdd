/*
 * Sounds a three-tone signal unless the settings turn beeps off, and tests waiting keys for Esc.
 */
#include "shell/text_and_sound.h"

#include "session.h"
#include "text/ascii_case.h"

namespace kva::shell {

namespace {

void three_tones(Session& s, int a, int b, double ticks) {
    if (s.settings.beeps_off != 0) return;
    s.io.console.flush();
    s.io.sound.tone(a, ticks);
    s.io.sound.tone(b, ticks);
    s.io.sound.tone(a, ticks);
}

}  // namespace

void beep_ok(Session& s) { three_tones(s, 750, 1000, 0.8); }

void beep_error(Session& s) { three_tones(s, 350, 200, 2.0); }

bool esc_pressed(Session& s) {
    auto key = key_waiting(s);
    return key && !key->extended && key->code == platform::CHAR_ESC;
}

bool esc_ends_wait(Session& s) {
    // The keyboard is polled just when no key is held, so a held 'a' stays in s.typed_ahead and
    // repeated calls return false.
    if (!s.typed_ahead) s.typed_ahead = s.io.keyboard.poll_key();
    if (!s.typed_ahead || s.typed_ahead->extended || s.typed_ahead->code != platform::CHAR_ESC) return false;
    s.typed_ahead.reset();
    return true;
}

// The range test comes first, so a code too large for a char is not cut by the cast.
int upper_key(int code) { return code >= 'a' && code <= 'z' ? platform::ascii_upper(static_cast<char>(code)) : code; }

}  // namespace kva::shell
