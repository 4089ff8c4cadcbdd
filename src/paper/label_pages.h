#pragma once
// Where a printout's label blocks go: the labels of one page (a sheet's
// labels, or the address zone of an envelope), how they are set, and what
// every page shows besides them (an envelope's return address).
#include <optional>
#include <string>
#include <vector>

#include "paper/envelope.h"
#include "paper/label_sheet.h"
#include "paper/label_style.h"
#include "paper/postal_settings.h"

namespace kva::platform {

struct LabelPages {
    double page_width = 0;  // points
    double page_height = 0;
    std::vector<PlacedLabel> labels;  // of one page, in order
    LabelStyle style;
    double most_pitch = 0;                    // the largest line pitch; 0: the label's height decides
    std::vector<std::string> return_address;  // UTF-8 lines, on every page
    LabelRect return_area;
    std::optional<ImbSettings> barcode;  // an Intelligent Mail barcode under each US address
};

// A sheet's pages: its labels in order.
LabelPages sheet_pages(const LabelSheet& sheet, const LabelStyle& style);

// One envelope a page: the address in its zone, the return address in the
// top left corner.
LabelPages envelope_pages(const Envelope& envelope, const EnvelopeZones& zones, const LabelStyle& style,
                          std::vector<std::string> return_address);

}  // namespace kva::platform
