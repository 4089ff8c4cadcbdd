#include "shell/colours.h"

#include <cstdint>

#include "session.h"

namespace kva::shell {

void apply_colours(Session& s) {
    const int text = s.settings.text_colour;
    const int background = s.settings.background_colour;
    // Reverse video swaps the two; a bright text colour (8-15) cannot be a
    // background, so its dark twin is used there. Bit 4 of a colour (from
    // a settings file; the dialogue never gives it) becomes the blink bit.
    const int text_base = text > 7 ? text - 8 : text;
    const int normal = background * 16 + (text & 15) + (text & 16) * 8;
    const int inverse = text_base * 16 + (background & 15) + (background & 16) * 8;
    s.screen.normal_attribute = static_cast<std::uint8_t>(normal & 0xFF);
    s.screen.inverse_attribute = static_cast<std::uint8_t>(inverse & 0xFF);
    s.screen.pending_attribute = s.screen.normal_attribute;
    // Colours other than the ones the program starts with were chosen
    // (with K, now or in an earlier run).
    const namefile::Settings defaults;
    s.io.console.colours_chosen(text != defaults.text_colour || background != defaults.background_colour);
    s.io.console.set_colours(s.screen.normal_attribute);
    s.io.console.clear(s.screen.normal_attribute);
}

}  // namespace kva::shell
