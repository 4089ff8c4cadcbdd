// A label-sheet template document, in the folder the program reads its
// templates from: as a template file beside a paper-sizes file, or (when
// it is one) as the paper-sizes file beside a template file. Loading never
// crashes; a library it refuses comes with the program's message; every
// sheet it yields can be found by its name and has labels on its paper,
// each of a positive size with its text area inside it and on the paper,
// the page's labels top to bottom and left to right.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/sheets/label_sheet.h"
#include "platform/sheets/label_templates.h"

namespace {

using namespace kva;
using platform::LabelRect;

constexpr const char* TARGET = "label_template";

const char* const PAPER_SIZES = R"(<?xml version="1.0"?>
<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" pwg_size="iso_a4" width="210mm" height="297mm"/>
  <Paper-size id="US-Letter" _name="US Letter" pwg_size="na_letter" width="8.5in" height="11in"/>
  <Paper-size id="A5" _name="A5" pwg_size="iso_a5" width="148mm" height="210mm"/>
</Glabels-paper-sizes>
)";

const char* const TEMPLATES = R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Avery" part="5160" size="US-Letter" _description="Address Labels">
    <Label-rectangle id="0" width="2.625in" height="1in" round="0.0625in">
      <Markup-margin size="0.0625in"/>
      <Layout nx="3" ny="10" x0="0.1875in" y0="0.5in" dx="2.75in" dy="1in"/>
    </Label-rectangle>
  </Template>
  <Template brand="Test" part="Round" size="A5" _description="Round labels">
    <Label-round id="0" radius="20mm"><Layout nx="3" ny="4" x0="5mm" y0="5mm" dx="47mm" dy="50mm"/></Label-round>
  </Template>
  <Template brand="Test" part="CD" size="A4" _description="CD labels">
    <Label-cd id="0" radius="58.5mm" hole="20.5mm"><Layout nx="1" ny="2" x0="46.5mm" y0="21.5mm" dx="0" dy="137mm"/></Label-cd>
  </Template>
</Glabels-templates>
)";

std::string shown(const LabelRect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
           std::to_string(r.height) + ")";
}

bool positive(const LabelRect& r) { return r.width > 0 && r.height > 0 && std::isfinite(r.width) && std::isfinite(r.height); }

bool inside(const LabelRect& inner, const LabelRect& outer) {
    constexpr double SLACK = 1e-6;  // rounding of the insets
    return inner.x >= outer.x - SLACK && inner.y >= outer.y - SLACK &&
           inner.x + inner.width <= outer.x + outer.width + SLACK &&
           inner.y + inner.height <= outer.y + outer.height + SLACK;
}

void check_sheet(const platform::LabelLibrary& library, const platform::LabelSheet& sheet) {
    const std::string name = platform::sheet_name(sheet);
    if (sheet.brand.empty() || sheet.part.empty()) fuzz::broken(TARGET, "a sheet without a maker or part: " + name);
    const platform::LabelSheet& found = platform::find_label_sheet(library, name);
    if (platform::normalised_sheet_name(platform::sheet_name(found)) != platform::normalised_sheet_name(name))
        fuzz::broken(TARGET, name + " is found as " + platform::sheet_name(found));
    const LabelRect paper{0, 0, sheet.page_width, sheet.page_height};
    if (!positive(paper)) fuzz::broken(TARGET, name + ": its paper is " + shown(paper));

    const auto labels = platform::placed_labels(sheet);
    if (labels.empty()) fuzz::broken(TARGET, name + " has no label on its paper");
    if (static_cast<long long>(labels.size()) > platform::MAX_SHEET_LABELS)
        fuzz::broken(TARGET, name + " has " + std::to_string(labels.size()) + " labels");
    // In order: no label comes after one more than a point lower (rows go
    // down the page, a row's tops lie within a point), and of labels at
    // the same height the left one comes first.
    double lowest_top = labels.front().outline.y;
    std::map<double, double> last_left_at_top;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const platform::PlacedLabel& l = labels[i];
        auto which = [&] { return name + ", label " + std::to_string(i + 1) + " " + shown(l.outline); };
        if (!positive(l.outline)) fuzz::broken(TARGET, which() + " has no size");
        if (!positive(l.text_area) || !inside(l.text_area, l.outline))
            fuzz::broken(TARGET, which() + ": its text area " + shown(l.text_area) + " is not inside it");
        if (!inside(l.text_area, paper)) fuzz::broken(TARGET, which() + ": its text area is off the paper");
        if (l.outline.y < lowest_top - 1.0) fuzz::broken(TARGET, which() + " comes after a lower row");
        lowest_top = std::max(lowest_top, l.outline.y);
        auto [at, first] = last_left_at_top.emplace(l.outline.y, l.outline.x);
        if (!first && l.outline.x < at->second)
            fuzz::broken(TARGET, which() + " comes after a label to its right at its height");
        at->second = l.outline.x;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    static const std::string folder = fuzz::scratch_path("templates");
    std::filesystem::create_directories(folder);
    const bool paper_sizes = document.find("Glabels-paper-sizes") != std::string::npos;
    fuzz::write_file(folder + "/paper-sizes.xml", paper_sizes ? document : PAPER_SIZES);
    fuzz::write_file(folder + "/test-templates.xml", paper_sizes ? TEMPLATES : document);

    platform::LabelLibrary library;
    try {
        library = platform::load_label_library(folder);
    } catch (const platform::LabelSheetError& e) {
        // Refused: the program's own message, naming the folder.
        if (std::string(e.what()) != "no label-sheet templates in " + folder)
            fuzz::broken(TARGET, std::string("refused with \"") + e.what() + "\"");
        return 0;
    }
    for (const platform::LabelSheet& sheet : library.sheets) check_sheet(library, sheet);
    return 0;
}
