/*
 * Describes the pages of a label printout in one common form, for a sheet with many labels or for
 * an envelope, which becomes a page with a single label.
 */
#include "paper/label_pages.h"

#include <utility>

namespace kva::platform {

LabelPages sheet_pages(const LabelSheet& sheet, const LabelStyle& style) {
    LabelPages pages;
    pages.page_width = sheet.page_width;
    pages.page_height = sheet.page_height;
    // Holds only the labels whose text area lies on the paper, already in reading order.
    pages.labels = placed_labels(sheet);
    pages.style = style;
    return pages;
}

LabelPages envelope_pages(const Envelope& envelope, const EnvelopeZones& zones, const LabelStyle& style,
                          std::vector<std::string> return_address) {
    LabelPages pages;
    pages.page_width = envelope.width;
    pages.page_height = envelope.height;
    PlacedLabel address;
    address.outline = {0, 0, envelope.width, envelope.height};
    // The outline is the whole envelope, but the text gets only the address zone.
    address.text_area = zones.address;
    pages.labels.push_back(address);
    pages.style = style;
    pages.style.first_label = 1;  // every envelope is a page of its own
    pages.centred = false;        // the post's zone begins where the address does
    pages.return_address = std::move(return_address);
    pages.return_area = zones.return_address;
    return pages;
}

}  // namespace kva::platform
