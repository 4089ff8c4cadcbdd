#pragma once
// The Intelligent Mail barcode of a US mail piece: its 65 bars from
// libzint's encoding, drawn with cairo at the US post's own dimensions
// (paper/postal_settings.h). Inside the PDF module.
#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

// The bars of a tracking code (20 digits) and a routing code (0, 5, 9 or
// 11 digits), left to right, each F (full), A (ascender), D (descender)
// or T (tracker); nothing when zint refuses them, with its reason in why.
std::optional<std::string> imb_bars(std::string_view tracking, std::string_view routing, std::string& why);

struct BarRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where each bar goes, for a barcode whose first bar's left edge is at
// left and whose full bars' tops are at top (points, y down).
std::vector<BarRect> imb_bar_rects(std::string_view bars, double left, double top);

// Draws the bars in black there.
void draw_imb(cairo_t* cr, std::string_view bars, double left, double top);

}  // namespace kva::platform
