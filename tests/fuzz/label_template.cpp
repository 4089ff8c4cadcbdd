// A label-sheet template document, in the folder the program reads its
// templates from: as a template file beside a paper-sizes file, or (when
// it is one) as the paper-sizes file beside a template file. Loading never
// crashes; a library it refuses comes with the program's message; every
// sheet it yields can be found by its name and has labels on its paper,
// each of a positive size with its text area inside it and on the paper,
// no two text areas overlapping, the page's labels top to bottom and left
// to right, on a paper and of sizes a real sheet can have; every line
// telling of a skipped template holds no control character. Looking a
// sheet up by reading only the files that hold it finds the same sheet;
// the paper sizes read as envelopes lie in landscape, of a size a paper
// can have; and the document read as a return address gives at most four
// lines without a control character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "paper/envelope.h"
#include "paper/label_sheet.h"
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

// How far two rectangles overlap, the less of across and down (not more
// than 0 when they do not); text areas may overlap by a rounding error.
double overlap(const LabelRect& a, const LabelRect& b) {
    return std::min(std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
                    std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
}
constexpr double OVERLAP_SLACK = 0.011;

void check_sheet(const platform::LabelLibrary& library, const platform::LabelSheet& sheet) {
    const std::string name = platform::sheet_name(sheet);
    if (sheet.brand.empty() || sheet.part.empty()) fuzz::broken(TARGET, "a sheet without a maker or part: " + name);
    const platform::LabelSheet& found = platform::find_label_sheet(library, name);
    if (platform::normalised_sheet_name(platform::sheet_name(found)) != platform::normalised_sheet_name(name))
        fuzz::broken(TARGET, name + " is found as " + platform::sheet_name(found));
    const LabelRect paper{0, 0, sheet.page_width, sheet.page_height};
    if (!positive(paper)) fuzz::broken(TARGET, name + ": its paper is " + shown(paper));

    if (!(sheet.page_width <= platform::MAX_PAPER_SIDE && sheet.page_height <= platform::MAX_PAPER_SIDE))
        fuzz::broken(TARGET, name + ": its paper is " + shown(paper));
    for (const platform::LabelKind& kind : sheet.kinds) {
        if (!(kind.width >= platform::MIN_LABEL_SIDE && kind.height >= platform::MIN_LABEL_SIDE))
            fuzz::broken(TARGET, name + ": a label of " + std::to_string(kind.width) + " x " +
                                     std::to_string(kind.height));
    }

    const auto labels = platform::placed_labels(sheet);
    if (labels.empty()) fuzz::broken(TARGET, name + " has no label on its paper");
    // Every pair, where that is quick: the sweep's answer checked.
    if (labels.size() <= 500) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                if (overlap(labels[i].text_area, labels[j].text_area) > OVERLAP_SLACK)
                    fuzz::broken(TARGET, name + ": the text areas of labels " + std::to_string(i + 1) + " and " +
                                             std::to_string(j + 1) + " overlap");
            }
        }
    }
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

    auto check_skipped = [](const std::vector<platform::SkippedTemplate>& skipped) {
        for (const platform::SkippedTemplate& s : skipped) {
            const std::string line = platform::describe(s);
            for (std::size_t i = 0; i < line.size(); ++i) {
                const auto c = static_cast<unsigned char>(line[i]);
                const bool c1 = c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0;
                if (c < 0x20 || c == 0x7F || c1) fuzz::broken(TARGET, "a control character in \"" + line + "\"");
            }
        }
    };
    platform::LabelLibrary library;
    try {
        library = platform::load_label_library(folder);
    } catch (const platform::LabelSheetError& e) {
        // Refused: the program's own message, naming the folder.
        if (std::string(e.what()) != "no label-sheet templates in " + folder)
            fuzz::broken(TARGET, std::string("refused with \"") + e.what() + "\"");
        check_skipped(e.skipped);
        return 0;
    }
    check_skipped(library.skipped);
    for (const platform::LabelSheet& sheet : library.sheets) {
        check_sheet(library, sheet);
        const std::string name = platform::sheet_name(sheet);
        const platform::LabelLibrary some = platform::load_label_library_for_sheet(folder, name);
        check_skipped(some.skipped);
        const platform::LabelSheet& quick = platform::find_label_sheet(some, name);
        const platform::LabelSheet& whole = platform::find_label_sheet(library, name);
        if (quick.page_width != whole.page_width || quick.page_height != whole.page_height ||
            platform::placed_labels(quick).size() != platform::placed_labels(whole).size())
            fuzz::broken(TARGET, name + " is another sheet when only the files that hold it are read");
    }

    const std::vector<platform::NamedPaper> papers = platform::load_paper_sizes(folder);
    for (const std::string& wanted : platform::envelope_names(papers)) {
        auto envelope = platform::standard_envelope(wanted);
        if (!envelope) envelope = platform::library_envelope(wanted, papers);
        if (!envelope || !(envelope->width >= envelope->height && envelope->height > 0 &&
                           envelope->width <= platform::MAX_PAPER_SIDE))
            fuzz::broken(TARGET, "the envelope " + wanted + " is not one");
    }
    const std::vector<std::string> lines = platform::return_address_lines(document);
    if (lines.size() > platform::MAX_RETURN_ADDRESS_LINES) fuzz::broken(TARGET, "more than four return lines");
    for (const std::string& line : lines)
        for (char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fuzz::broken(TARGET, "a control in " + line);
    return 0;
}
