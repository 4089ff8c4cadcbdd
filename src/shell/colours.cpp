#include "shell/colours.h"

#include <cstdint>

#include "session.h"

namespace kva::shell {

void apply_colours(Session& s) {
    const int text = s.settings.text_colour;
    const int background = s.settings.background_colour;
    // Reverse video swaps the two; a bright text colour (8-15) cannot be a
    // background, so its dark twin is used there.
    const int inverse_background = text > 7 ? text - 8 : text;
    s.screen.normal_attribute = static_cast<std::uint8_t>(background * 16 + text);
    s.screen.inverse_attribute = static_cast<std::uint8_t>(inverse_background * 16 + background);
    s.screen.pending_attribute = s.screen.normal_attribute;
    s.io.console.set_colours(s.screen.normal_attribute);
    s.io.console.clear(s.screen.normal_attribute);
}

}  // namespace kva::shell
