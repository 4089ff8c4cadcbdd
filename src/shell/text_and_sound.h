#pragma once
// Small routines many commands share: the beeps, the Esc test and the
// capital of a typed key.
#include <string>
#include <string_view>

namespace kva { struct Session; }

namespace kva::shell {

void beep_ok(Session& s);
void beep_error(Session& s);
// True when the next waiting key is Esc; a different waiting key is consumed.
bool esc_pressed(Session& s);
// Asked while a device call waits (the printer's stop hook): true when Esc
// was pressed, which it takes. Any other key is kept for the next wait
// for a key, and no key is looked at past it.
bool esc_ends_wait(Session& s);

// A typed key's code with a small ASCII letter as its capital.
int upper_key(int code);

}  // namespace kva::shell
