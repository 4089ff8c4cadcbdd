#include "modules/imb_barcode.h"

#include <zint.h>

#include <memory>

#include "paper/postal_settings.h"

namespace kva::platform {

namespace {

struct SymbolGone {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// A module of zint's encoding: its rows are bit-packed, eight a byte.
bool module_set(const zint_symbol& symbol, int row, int column) {
    return ((symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

}  // namespace

std::optional<std::string> imb_bars(std::string_view tracking, std::string_view routing, std::string& why) {
    std::unique_ptr<zint_symbol, SymbolGone> symbol(ZBarcode_Create());
    if (!symbol) {
        why = "out of memory";
        return std::nullopt;
    }
    symbol->symbology = BARCODE_USPS_IMAIL;
    std::string data(tracking);
    if (!routing.empty()) data += "-" + std::string(routing);
    const int status =
        ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    if (status >= ZINT_ERROR) {
        why = symbol->errtxt;
        return std::nullopt;
    }
    // Three rows: the ascenders, the trackers, the descenders; a bar in
    // every other column.
    if (symbol->rows != 3 || symbol->width != 2 * IMB_BARS - 1) {
        why = "not a barcode of 65 bars";
        return std::nullopt;
    }
    std::string bars;
    for (int column = 0; column < symbol->width; column += 2) {
        const bool up = module_set(*symbol, 0, column), down = module_set(*symbol, 2, column);
        bars += up && down ? 'F' : up ? 'A' : down ? 'D' : 'T';
    }
    return bars;
}

std::vector<BarRect> imb_bar_rects(std::string_view bars, double left, double top) {
    // The tracker sits in the middle of a full bar; an ascender reaches
    // from the tracker's bottom to the top, a descender from its top down.
    const double tracker_top = top + (IMB_FULL_HEIGHT - IMB_TRACKER_HEIGHT) / 2;
    const double tracker_bottom = tracker_top + IMB_TRACKER_HEIGHT;
    std::vector<BarRect> rects;
    rects.reserve(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double x = left + static_cast<double>(i) * IMB_PITCH;
        switch (bars[i]) {
        case 'F':
            rects.push_back({x, top, IMB_BAR_WIDTH, IMB_FULL_HEIGHT});
            break;
        case 'A':
            rects.push_back({x, tracker_bottom - IMB_HALF_HEIGHT, IMB_BAR_WIDTH, IMB_HALF_HEIGHT});
            break;
        case 'D':
            rects.push_back({x, tracker_top, IMB_BAR_WIDTH, IMB_HALF_HEIGHT});
            break;
        default:
            rects.push_back({x, tracker_top, IMB_BAR_WIDTH, IMB_TRACKER_HEIGHT});
            break;
        }
    }
    return rects;
}

void draw_imb(cairo_t* cr, std::string_view bars, double left, double top) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const BarRect& r : imb_bar_rects(bars, left, top)) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace kva::platform
