#include "shell/text_and_sound.h"

#include "session.h"
#include "platform/shared/ascii_case.h"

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
    if (!s.typed_ahead) s.typed_ahead = s.io.keyboard.poll_key();
    if (!s.typed_ahead || s.typed_ahead->extended || s.typed_ahead->code != platform::CHAR_ESC) return false;
    s.typed_ahead.reset();
    return true;
}

int trim_right(std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    text.resize(n);
    return static_cast<int>(n);
}

int trim_upper(std::string& text) {
    int n = trim_right(text);
    if (n == 0) {
        text = " ";
        return 0;
    }
    text = platform::ascii_upper(text);
    return n;
}

int upper_key(int code) { return code >= 'a' && code <= 'z' ? platform::ascii_upper(static_cast<char>(code)) : code; }

int normalize_zip(std::string& text) {
    int n = trim_upper(text);
    if (n >= 7 && text[3] == ' ') {
        text = text.substr(0, 3) + text.substr(4, 3);
        n = 6;
    }
    return n;
}

}  // namespace kva::shell
