#pragma once
// Small routines many commands share: the beeps, the Esc test and the
// clean-ups applied to typed entries.
#include <string>
#include <string_view>

namespace kva { struct Session; }

namespace kva::shell {

void beep_ok(Session& s);
void beep_error(Session& s);
// True when the next waiting key is Esc; a different waiting key is consumed.
bool esc_pressed(Session& s);

// Each returns the resulting length and leaves the text in text.
int trim_right(std::string& text);
int trim_upper(std::string& text);  // empty result becomes " " (length 0)
int upper_key(int code);
int normalize_zip(std::string& text);

}  // namespace kva::shell
