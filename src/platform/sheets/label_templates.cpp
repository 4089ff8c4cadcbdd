/*
 * Builds a LabelLibrary from a folder of XML template files. The .xml names are gathered and
 * sorted, the paper sizes are read, and then each template becomes a LabelSheet or is dropped when
 * a value it needs is missing or cannot be read. Templates with an equiv attribute are held back
 * until the files are all read, since the part they name may stand in a later one. The helpers
 * report failure as an empty result, and read_label_library decides what is an error.
 */
#include "platform/sheets/label_templates.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace kva::platform {

namespace {

namespace fs = std::filesystem;


struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Null when the file cannot be opened or is not well-formed XML. The flags forbid network access
// and keep the parser's messages off stderr.
XmlDoc read_xml(const std::string& path) {
    return XmlDoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Element names without their namespace (some files declare one).
bool is(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// libxml2 returns a copy of the value, which is freed here once it is in a string. An attribute
// that is present but empty gives "", not nothing.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string text_attribute(const xmlNode* node, const char* name) { return attribute(node, name).value_or(""); }

// A length attribute in points; a missing one is `missing`, a bad one nothing.
std::optional<double> length_attribute(const xmlNode* node, const char* name, std::optional<double> missing) {
    auto text = attribute(node, name);
    if (!text) return missing;
    return parse_length(*text);
}

// The whole text must be a number of at least 1: "3" gives 3, while "0", "3x", " 3" and a number
// too large for an int give nothing, just as a missing attribute does.
std::optional<int> count_attribute(const xmlNode* node, const char* name) {
    auto text = attribute(node, name);
    if (!text) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size() || value < 1) return std::nullopt;
    return value;
}

using PaperSizes = std::map<std::string, std::pair<double, double>>;

// An unreadable file gives an empty map, which leaves only templates of paper "Other" usable. When
// an id is repeated, the last readable size stands.
PaperSizes read_paper_sizes(const std::string& path) {
    PaperSizes sizes;
    XmlDoc doc = read_xml(path);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) return sizes;
    for (xmlNode* n = root->children; n != nullptr; n = n->next) {
        if (!is(n, "Paper-size")) continue;
        auto width = length_attribute(n, "width", std::nullopt);
        auto height = length_attribute(n, "height", std::nullopt);
        if (width && height) sizes[text_attribute(n, "id")] = {*width, *height};
    }
    return sizes;
}

std::optional<LabelShape> shape_of(const xmlNode* node) {
    if (is(node, "Label-rectangle")) return LabelShape::rectangle;
    if (is(node, "Label-round")) return LabelShape::round;
    if (is(node, "Label-ellipse")) return LabelShape::ellipse;
    if (is(node, "Label-cd")) return LabelShape::cd;
    return std::nullopt;
}

// One <Label-...> element with its margin and layouts; nothing when a
// size or layout cannot be read.
std::optional<LabelKind> read_label(const xmlNode* node, LabelShape shape) {
    LabelKind kind;
    kind.shape = shape;
    // These shapes are given by their radius, so a radius of 60 makes a label 120 wide and 120
    // high.
    if (shape == LabelShape::round || shape == LabelShape::cd) {
        auto radius = length_attribute(node, "radius", std::nullopt);
        if (!radius) return std::nullopt;
        kind.width = kind.height = 2 * *radius;
        if (shape == LabelShape::cd) {
            auto hole = length_attribute(node, "hole", 0.0);
            if (!hole) return std::nullopt;
            kind.hole = *hole;
        }
    } else {
        auto width = length_attribute(node, "width", std::nullopt);
        auto height = length_attribute(node, "height", std::nullopt);
        auto corner = length_attribute(node, "round", 0.0);
        if (!width || !height || !corner) return std::nullopt;
        kind.width = *width;
        kind.height = *height;
        kind.corner = *corner;
    }
    if (kind.width <= 0 || kind.height <= 0) return std::nullopt;
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        if (is(n, "Markup-margin")) {
            // An unreadable margin counts as 0 and does not reject the label, unlike an unreadable
            // size.
            kind.margin = length_attribute(n, "size", 0.0).value_or(0.0);
        } else if (is(n, "Layout")) {
            auto nx = count_attribute(n, "nx");
            auto ny = count_attribute(n, "ny");
            auto x0 = length_attribute(n, "x0", 0.0);
            auto y0 = length_attribute(n, "y0", 0.0);
            auto dx = length_attribute(n, "dx", 0.0);
            auto dy = length_attribute(n, "dy", 0.0);
            // The counts must be present, but an offset or step that is absent is already 0 here,
            // so it fails only when present and unreadable. One bad layout rejects the whole
            // label.
            if (!nx || !ny || !x0 || !y0 || !dx || !dy) return std::nullopt;
            kind.layouts.push_back({*nx, *ny, *x0, *y0, *dx, *dy});
        }
    }
    if (kind.layouts.empty()) return std::nullopt;
    return kind;
}

// The underscored attribute wins whenever it is present, even when it is empty.
std::string description_of(const xmlNode* node) {
    auto text = attribute(node, "_description");
    return text ? *text : text_attribute(node, "description");
}

// A <Template> with its own geometry; nothing when it cannot be used.
std::optional<LabelSheet> read_template(const xmlNode* node, const PaperSizes& papers) {
    LabelSheet sheet;
    sheet.brand = text_attribute(node, "brand");
    sheet.part = text_attribute(node, "part");
    sheet.description = description_of(node);
    sheet.paper = text_attribute(node, "size");
    if (sheet.brand.empty() || sheet.part.empty()) return std::nullopt;
    // "Other" means the template carries its own page size. Any other name must match a paper id
    // exactly, letter case included.
    if (sheet.paper == "Other") {
        auto width = length_attribute(node, "width", std::nullopt);
        auto height = length_attribute(node, "height", std::nullopt);
        if (!width || !height) return std::nullopt;
        sheet.page_width = *width;
        sheet.page_height = *height;
    } else {
        auto paper = papers.find(sheet.paper);
        if (paper == papers.end()) return std::nullopt;
        std::tie(sheet.page_width, sheet.page_height) = paper->second;
    }
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        if (auto shape = shape_of(n)) {
            auto kind = read_label(n, *shape);
            // One unreadable label drops the whole template, so a sheet is never kept with some of
            // its labels missing.
            if (!kind) return std::nullopt;
            sheet.kinds.push_back(std::move(*kind));
        }
    }
    if (sheet.kinds.empty()) return std::nullopt;
    // A sheet of more labels than any sheet has is damage, and one with no
    // label on its paper cannot be printed on.
    long long labels = 0;
    for (const LabelKind& kind : sheet.kinds) {
        for (const LabelLayout& layout : kind.layouts) {
            // The product is taken in long long because 50000 by 50000 is 2,500,000,000, too large
            // for a 32-bit int. Testing after each layout keeps the sum from overflowing and
            // bounds the count before placed_labels is called.
            labels += static_cast<long long>(layout.nx) * layout.ny;
            if (labels > MAX_SHEET_LABELS) return std::nullopt;
        }
    }
    if (placed_labels(sheet).empty()) return std::nullopt;
    return sheet;
}

// A template that has no geometry read for it, only the number of the part whose geometry it
// takes.
struct Equivalent {
    std::string brand;
    std::string part;
    std::string equivalent_of;
    std::string description;
};

// Look-up and the final sort both use this key, so names that normalise alike count as one.
std::string key_of(std::string_view brand, std::string_view part) {
    return normalised_sheet_name(std::string(brand) + " " + std::string(part));
}

}  // namespace

LabelLibrary read_label_library(const std::string& folder) {
    if (folder.empty()) {
        throw LabelSheetError(
            "no label-sheet templates found: install glabels-data or set KORVELLA_LABEL_TEMPLATES to their folder");
    }
    std::error_code error;
    std::vector<std::string> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".xml") files.push_back(it->path().string());
    }
    // An error while opening or walking the folder ends the loop above and is reported here.
    if (error) throw LabelSheetError("label-sheet templates: " + folder + ": " + error.message());
    // Directory order is not defined; sorting makes the choice between templates of one name the
    // same on each run.
    std::sort(files.begin(), files.end());

    xmlInitParser();
    PaperSizes papers = read_paper_sizes((fs::path(folder) / "paper-sizes.xml").string());
    LabelLibrary library;
    library.folder = folder;
    std::vector<Equivalent> equivalents;
    for (const std::string& file : files) {
        XmlDoc doc = read_xml(file);
        if (!doc) continue;
        xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr || !is(root, "Glabels-templates")) continue;
        for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
            if (!is(n, "Template")) continue;
            if (auto equiv = attribute(n, "equiv")) {
                equivalents.push_back({text_attribute(n, "brand"), text_attribute(n, "part"), *equiv,
                                       description_of(n)});
            } else if (auto sheet = read_template(n, papers)) {
                library.sheets.push_back(std::move(*sheet));
            }
        }
    }

    // An equivalent part is the part it names, of the same maker, under its
    // own number; the first template of a name wins.
    std::map<std::string, std::size_t> by_name;
    // Indexes are kept, not pointers, because the loop below grows the vector and may move its
    // sheets. emplace leaves an existing entry alone.
    for (std::size_t i = 0; i < library.sheets.size(); ++i)
        by_name.emplace(key_of(library.sheets[i].brand, library.sheets[i].part), i);
    for (const Equivalent& e : equivalents) {
        auto original = by_name.find(key_of(e.brand, e.equivalent_of));
        // Named as every template must be: by its maker and its part.
        if (e.brand.empty() || e.part.empty()) continue;
        // Left out when its original was not read, or when its own name is already taken.
        if (original == by_name.end() || by_name.contains(key_of(e.brand, e.part))) continue;
        LabelSheet sheet = library.sheets[original->second];
        sheet.part = e.part;
        sheet.equivalent_of = e.equivalent_of;
        if (!e.description.empty()) sheet.description = e.description;
        // The new sheet is entered too, so a later equivalent may name it in turn. The size before
        // push_back is the index it will have.
        by_name.emplace(key_of(sheet.brand, sheet.part), library.sheets.size());
        library.sheets.push_back(std::move(sheet));
    }
    if (library.sheets.empty()) throw LabelSheetError("no label-sheet templates in " + folder);

    // Sorting has to come last, since it would make the indexes in by_name point at other sheets.
    std::sort(library.sheets.begin(), library.sheets.end(), [](const LabelSheet& a, const LabelSheet& b) {
        return key_of(a.brand, a.part) < key_of(b.brand, b.part);
    });
    return library;
}

}  // namespace kva::platform
