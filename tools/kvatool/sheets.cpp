/*
 * Prints one row for each label sheet that matches a search word, with its name, paper, label grid
 * or count, label size and description. The library is loaded first, from the given folder or the
 * environment's. Each sheet's texts are then joined and searched with letter case folded, and the
 * small helpers turn a matching sheet into padded columns. Rows go to out, while skipped templates
 * and failures go to err.
 */
#include "kvatool/sheets.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"
#include "kvatool/text_convert.h"
#include "platform/sheets/label_templates.h"
#include "text/ascii_case.h"

namespace kva::kvatool {

namespace {

using platform::LabelShape;
using platform::LabelSheet;

// Points in one millimetre: 72 points and 25.4 mm to the inch, so 72 points divided by this print
// as "25.4".
constexpr double MM = 72 / 25.4;

std::string millimetres(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", points / MM);
    return text;
}

// "3 x 10" for one layout, otherwise the count of labels.
std::string labels_of(const LabelSheet& sheet) {
    if (sheet.kinds.size() == 1 && sheet.kinds[0].layouts.size() == 1) {
        const auto& layout = sheet.kinds[0].layouts[0];
        return std::to_string(layout.nx) + " x " + std::to_string(layout.ny);
    }
    // Several kinds or layouts have no single grid to name, so the placed labels are counted
    // instead.
    return std::to_string(platform::placed_labels(sheet).size());
}

std::string size_of(const LabelSheet& sheet) {
    // Only the first kind is described, and front() needs the sheet to have at least one.
    const auto& kind = sheet.kinds.front();
    switch (kind.shape) {
    case LabelShape::round:
        return "round " + millimetres(kind.width) + " mm";
    case LabelShape::cd:
        return "disc " + millimetres(kind.width) + " mm";
    case LabelShape::ellipse:
        return "oval " + millimetres(kind.width) + " x " + millimetres(kind.height) + " mm";
    case LabelShape::rectangle:
        break;
    }
    return millimetres(kind.width) + " x " + millimetres(kind.height) + " mm";
}

// A text longer than width is kept whole, and the added blank still parts it from the next column:
// "3 x 10" at width 7 takes 8 characters.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
}

}  // namespace

int list_sheets(const std::string& word, std::ostream& out, std::ostream& err, const std::string& folder) {
    auto tell_skipped = [&err](const std::vector<platform::SkippedTemplate>& skipped) {
        for (const auto& s : skipped) err << "kvatool: skipped " << harmless(platform::describe(s)) << "\n";
    };
    platform::LabelLibrary library;
    const std::string from = folder.empty() ? platform::label_template_folder_from_environment() : folder;
    // A word that XML writes as it is can be looked for in the files' text
    // first: only the files that hold it are read.
    const bool plain_word = !word.empty() && word.find_first_of(" &<>\"'") == std::string::npos &&
                            std::all_of(word.begin(), word.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    try {
        if (plain_word) library = platform::load_label_library_holding(from, {word});
        // Also reached when the quick search finds nothing, as a word may match only text put
        // together below, such as "(as". The assignment replaces the first result whole, its
        // skipped list included.
        if (library.sheets.empty()) library = platform::load_label_library(from);
    } catch (const platform::LabelSheetError& e) {
        // The load threw before library was assigned, so the skipped templates come from the
        // exception.
        tell_skipped(e.skipped);
        err << "kvatool: " << harmless(e.what()) << "\n";
        return EXIT_FAILED;
    }
    tell_skipped(library.skipped);
    std::string wanted = platform::ascii_lower(word);
    int shown = 0;
    for (const LabelSheet& sheet : library.sheets) {
        std::string name = platform::sheet_name(sheet);
        std::string description = sheet.description;
        // Added before the search, so a sheet is also found by the part it is equivalent to.
        if (!sheet.equivalent_of.empty()) description += " (as " + sheet.brand + " " + sheet.equivalent_of + ")";
        if (!wanted.empty() &&
            platform::ascii_lower(name + " " + sheet.paper + " " + description).find(wanted) == std::string::npos)
            continue;
        // The templates are files from outside: their texts are shown harmless.
        out << padded(harmless(name), 24) << padded(harmless(sheet.paper), 10) << padded(labels_of(sheet), 7)
            << padded(size_of(sheet), 18) << harmless(description) << "\n";
        ++shown;
    }
    if (shown == 0) {
        err << "kvatool: no label sheet matches \"" << harmless(word) << "\" in " << harmless(library.folder) << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace kva::kvatool
