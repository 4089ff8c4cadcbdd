#pragma once
// The commands K (screen colours) and B (beeps on or off).
#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

// The colour dialogue: asks for the text and the background colour and
// keeps them in the settings; Esc in the text colour leaves them as they
// were.
void choose_colours(Session& s);

// K: the colour dialogue, then the screen redrawn in the colours and the
// settings stored (also after Esc).
MenuReturn choose_screen_colours(Session& s);

// B: switches the beeps on or off, says which, and stores the settings.
MenuReturn switch_beeps(Session& s);

}  // namespace kva::commands
