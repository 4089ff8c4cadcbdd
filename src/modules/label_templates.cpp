#include "platform/sheets/label_templates.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/shared/unique_fd.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* PAPER_SIZES_FILE = "paper-sizes.xml";

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Thrown while a document is read: the whole file is skipped for this.
struct FileRefused {
    std::string reason;
};

std::string cannot_read(int error) { return std::string("cannot be read: ") + std::strerror(error); }

// The bytes of a template file, or nothing with the reason (none for a
// file that is not there). Only a regular file is read, opened without
// waiting and looked at again once open: a FIFO would hold the program up
// for good and a device could be read without end.
std::optional<std::string> read_template_file(const std::string& path, std::string& refused) {
    constexpr const char* NOT_REGULAR = "not a regular file";
    const std::string too_large = "larger than " + std::to_string(MAX_TEMPLATE_FILE_BYTES >> 20) + " MB";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) refused = cannot_read(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        refused = NOT_REGULAR;
        return std::nullopt;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        refused = cannot_read(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        refused = NOT_REGULAR;
        return std::nullopt;
    }
    if (st.st_size > static_cast<off_t>(MAX_TEMPLATE_FILE_BYTES)) {
        refused = too_large;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refused = cannot_read(errno);
            return std::nullopt;
        }
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_TEMPLATE_FILE_BYTES) {  // grown since
            refused = too_large;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The parser's handler for an entity declaration: it only notes that
// there was one (nothing is declared) and ends the reading there.
void note_entity(void* context, const xmlChar* /*name*/, int /*type*/, const xmlChar* /*public_id*/,
                 const xmlChar* /*system_id*/, xmlChar* /*content*/) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

constexpr const char* DECLARES_ENTITIES = "declares entities, which templates do not use";

// The document of a template file, or nothing (a skipped file noted, also
// one that is not well-formed XML). Entities are neither substituted nor
// allowed, and no DTD is loaded: an entity repeated in attributes would be
// expanded again for each one read. A declaration is seen as the parser
// meets it, so that a file which declares one is named for it whatever
// else is wrong with it.
XmlDoc parse_xml(const std::string& path, const std::string& bytes, std::vector<SkippedTemplate>& skipped) {
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser || parser->sax == nullptr) throw std::bad_alloc();
    bool declares_entities = false;
    parser->_private = &declares_entities;
    parser->sax->entityDecl = note_entity;
    XmlDoc doc(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (declares_entities) {
        skipped.push_back({path, "", DECLARES_ENTITIES});
        return nullptr;
    }
    if (!doc) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        const std::string where =
            error != nullptr && error->line > 0 ? " (line " + std::to_string(error->line) + ")" : "";
        skipped.push_back({path, "", "not well-formed XML" + where});
    }
    return doc;
}

XmlDoc read_xml(const std::string& path, std::vector<SkippedTemplate>& skipped) {
    std::string refused;
    std::optional<std::string> bytes = read_template_file(path, refused);
    if (!bytes) {
        if (!refused.empty()) skipped.push_back({path, "", refused});
        return nullptr;
    }
    return parse_xml(path, *bytes, skipped);
}

// Element names without their namespace (some files declare one).
bool is(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, XmlCharFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return std::nullopt;
    if (static_cast<std::size_t>(xmlStrlen(value.get())) > MAX_TEMPLATE_ATTRIBUTE_BYTES)
        throw FileRefused{"an attribute longer than " + std::to_string(MAX_TEMPLATE_ATTRIBUTE_BYTES) + " bytes"};
    return std::string(reinterpret_cast<const char*>(value.get()));
}

// True when the UTF-8 text holds a control character (C0, DEL or C1): a
// name that could not be shown on a terminal as it is.
bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

constexpr const char* CONTROL_IN_NAME = "a name or description with control characters";

std::string text_attribute(const xmlNode* node, const char* name) { return attribute(node, name).value_or(""); }

// A length attribute in points; a missing one is `missing`, a bad one nothing.
std::optional<double> length_attribute(const xmlNode* node, const char* name, std::optional<double> missing) {
    auto text = attribute(node, name);
    if (!text) return missing;
    return parse_length(*text);
}

std::optional<int> count_attribute(const xmlNode* node, const char* name) {
    auto text = attribute(node, name);
    if (!text) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size() || value < 1) return std::nullopt;
    return value;
}

using PaperSizes = std::map<std::string, std::pair<double, double>>;

PaperSizes paper_sizes_of(xmlDoc* doc) {
    PaperSizes sizes;
    xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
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

// A length attribute of `element` ("a label"), or nothing with the reason
// in refused: missing when it must be given, not a length, or not above 0
// when it is a size.
std::optional<double> checked_length(const xmlNode* node, const char* name, const char* element,
                                     std::optional<double> missing, bool size, std::string& refused) {
    if (!attribute(node, name)) {
        if (!missing) refused = std::string(element) + " without its " + name;
        return missing;
    }
    const std::optional<double> value = length_attribute(node, name, missing);
    if (!value) {
        refused = std::string(element) + " " + name + " that is not a length";
    } else if (size && *value <= 0) {
        refused = std::string(element) + " " + name + " that is not above 0";
        return std::nullopt;
    }
    return value;
}

// One <Label-...> element with its margin and layouts; nothing, with the
// reason in refused, when a size or layout cannot be read.
std::optional<LabelKind> read_label(const xmlNode* node, LabelShape shape, std::string& refused) {
    LabelKind kind;
    kind.shape = shape;
    if (shape == LabelShape::round || shape == LabelShape::cd) {
        auto radius = checked_length(node, "radius", "a label", std::nullopt, true, refused);
        if (!radius) return std::nullopt;
        kind.width = kind.height = 2 * *radius;
        if (shape == LabelShape::cd) {
            auto hole = checked_length(node, "hole", "a label", 0.0, false, refused);
            if (!hole) return std::nullopt;
            kind.hole = *hole;
        }
    } else {
        auto width = checked_length(node, "width", "a label", std::nullopt, true, refused);
        if (!width) return std::nullopt;
        auto height = checked_length(node, "height", "a label", std::nullopt, true, refused);
        if (!height) return std::nullopt;
        auto corner = checked_length(node, "round", "a label", 0.0, false, refused);
        if (!corner) return std::nullopt;
        kind.width = *width;
        kind.height = *height;
        kind.corner = *corner;
    }
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        if (is(n, "Markup-margin")) {
            kind.margin = length_attribute(n, "size", 0.0).value_or(0.0);
        } else if (is(n, "Layout")) {
            auto nx = count_attribute(n, "nx");
            auto ny = count_attribute(n, "ny");
            if (!nx || !ny) {
                refused = std::string("a layout ") + (nx ? "ny" : "nx") + " that is not a count above 0";
                return std::nullopt;
            }
            auto x0 = checked_length(n, "x0", "a layout", 0.0, false, refused);
            auto y0 = checked_length(n, "y0", "a layout", 0.0, false, refused);
            auto dx = checked_length(n, "dx", "a layout", 0.0, false, refused);
            auto dy = checked_length(n, "dy", "a layout", 0.0, false, refused);
            if (!x0 || !y0 || !dx || !dy) return std::nullopt;
            kind.layouts.push_back({*nx, *ny, *x0, *y0, *dx, *dy});
        }
    }
    if (kind.layouts.empty()) {
        refused = "a label without a layout";
        return std::nullopt;
    }
    return kind;
}

std::string description_of(const xmlNode* node) {
    auto text = attribute(node, "_description");
    return text ? *text : text_attribute(node, "description");
}

long long declared_labels(const LabelSheet& sheet) {
    long long labels = 0;
    for (const LabelKind& kind : sheet.kinds)
        for (const LabelLayout& layout : kind.layouts) labels += static_cast<long long>(layout.nx) * layout.ny;
    return labels;
}

// A <Template> with its own geometry; nothing when it cannot be used,
// with the reason when it is refused. Its labels are taken from the
// file's labels_left before they are placed.
std::optional<LabelSheet> read_template(const xmlNode* node, const PaperSizes& papers, long long& labels_left,
                                        std::string& refused) {
    LabelSheet sheet;
    sheet.brand = text_attribute(node, "brand");
    sheet.part = text_attribute(node, "part");
    sheet.description = description_of(node);
    sheet.paper = text_attribute(node, "size");
    if (sheet.brand.empty() || sheet.part.empty()) return std::nullopt;
    for (const std::string* text : {&sheet.brand, &sheet.part, &sheet.description, &sheet.paper}) {
        if (has_control(*text)) {
            refused = CONTROL_IN_NAME;
            return std::nullopt;
        }
    }
    if (sheet.paper == "Other") {
        auto width = checked_length(node, "width", "a paper", std::nullopt, true, refused);
        if (!width) return std::nullopt;
        auto height = checked_length(node, "height", "a paper", std::nullopt, true, refused);
        if (!height) return std::nullopt;
        sheet.page_width = *width;
        sheet.page_height = *height;
    } else {
        auto paper = papers.find(sheet.paper);
        if (paper == papers.end()) return std::nullopt;
        std::tie(sheet.page_width, sheet.page_height) = paper->second;
    }
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        if (auto shape = shape_of(n)) {
            auto kind = read_label(n, *shape, refused);
            if (!kind) return std::nullopt;
            sheet.kinds.push_back(std::move(*kind));
        }
    }
    if (sheet.kinds.empty()) return std::nullopt;
    // Sizes and counts no sheet has are damage; one with no label on its
    // paper cannot be printed on.
    refused = sheet_fault(sheet);
    if (!refused.empty()) return std::nullopt;
    labels_left -= declared_labels(sheet);
    if (labels_left < 0)
        throw FileRefused{"its templates hold more than " + std::to_string(MAX_TEMPLATE_FILE_LABELS) + " labels"};
    const std::vector<PlacedLabel> labels = placed_labels(sheet);
    if (labels.empty()) return std::nullopt;
    if (text_areas_overlap(labels)) {
        refused = "its labels overlap";
        return std::nullopt;
    }
    return sheet;
}

struct Equivalent {
    std::string brand;
    std::string part;
    std::string equivalent_of;
    std::string description;
};

// What one template file adds to the library.
struct FileContents {
    std::vector<LabelSheet> sheets;
    std::vector<Equivalent> equivalents;
    std::vector<SkippedTemplate> skipped;
};

// The templates of one document; throws FileRefused for the whole file.
FileContents templates_of(xmlDoc* doc, const std::string& file, const PaperSizes& papers) {
    FileContents contents;
    long long labels_left = MAX_TEMPLATE_FILE_LABELS;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr || !is(root, "Glabels-templates")) return contents;
    for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
        if (!is(n, "Template")) continue;
        std::string refused;
        if (auto equiv = attribute(n, "equiv")) {
            Equivalent e{text_attribute(n, "brand"), text_attribute(n, "part"), *equiv, description_of(n)};
            if (has_control(e.brand) || has_control(e.part) || has_control(e.description)) {
                refused = CONTROL_IN_NAME;
            } else {
                contents.equivalents.push_back(std::move(e));
            }
        } else if (auto sheet = read_template(n, papers, labels_left, refused)) {
            contents.sheets.push_back(std::move(*sheet));
        }
        if (!refused.empty()) {
            const std::string brand = text_attribute(n, "brand"), part = text_attribute(n, "part");
            const bool named = refused != CONTROL_IN_NAME && !brand.empty() && !part.empty();
            contents.skipped.push_back({file, named ? brand + " " + part : "", refused});
        }
    }
    return contents;
}

// The template files of a folder in name order, paper-sizes.xml left out.
std::vector<std::string> template_files(const std::string& folder) {
    if (folder.empty()) {
        throw LabelSheetError(
            "no label-sheet templates found: install glabels-data or set KORVELLA_LABEL_TEMPLATES to their folder");
    }
    std::error_code error;
    std::vector<std::string> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The paper sizes are read once; they hold no templates.
        if (it->path().extension() == ".xml" && it->path().filename() != PAPER_SIZES_FILE)
            files.push_back(it->path().string());
    }
    if (error) throw LabelSheetError("label-sheet templates: " + folder + ": " + error.message());
    std::sort(files.begin(), files.end());
    return files;
}

PaperSizes folder_paper_sizes(const std::string& folder, std::vector<SkippedTemplate>& skipped) {
    xmlInitParser();
    const std::string paper_file = (fs::path(folder) / PAPER_SIZES_FILE).string();
    XmlDoc paper_doc = read_xml(paper_file, skipped);
    try {
        return paper_sizes_of(paper_doc.get());
    } catch (const FileRefused& refused) {
        skipped.push_back({paper_file, "", refused.reason});
        return {};
    }
}

// What one file adds, from its bytes; nothing for a file skipped whole.
// What it skips goes to skipped.
std::optional<FileContents> contents_of(const std::string& file, const std::string& bytes, const PaperSizes& papers,
                                        std::vector<SkippedTemplate>& skipped) {
    XmlDoc doc = parse_xml(file, bytes, skipped);
    if (!doc) return std::nullopt;
    try {
        FileContents contents = templates_of(doc.get(), file, papers);
        std::move(contents.skipped.begin(), contents.skipped.end(), std::back_inserter(skipped));
        contents.skipped.clear();
        return contents;
    } catch (const FileRefused& refused) {
        skipped.push_back({file, "", refused.reason});
        return std::nullopt;
    }
}

// The sheets of the files read, in the order of the files, with their
// equivalent parts: an equivalent part is the part it names, of the same
// maker, under its own number; the first template of a name wins.
void add_contents(LabelLibrary& library, std::vector<FileContents>& files) {
    std::vector<Equivalent> equivalents;
    for (FileContents& contents : files) {
        std::move(contents.sheets.begin(), contents.sheets.end(), std::back_inserter(library.sheets));
        std::move(contents.equivalents.begin(), contents.equivalents.end(), std::back_inserter(equivalents));
    }
    std::map<std::string, std::size_t> by_name;
    for (std::size_t i = 0; i < library.sheets.size(); ++i)
        by_name.emplace(sheet_key(library.sheets[i].brand, library.sheets[i].part), i);
    for (const Equivalent& e : equivalents) {
        auto original = by_name.find(sheet_key(e.brand, e.equivalent_of));
        // Named as every template must be: by its maker and its part.
        if (e.brand.empty() || e.part.empty()) continue;
        if (original == by_name.end() || by_name.contains(sheet_key(e.brand, e.part))) continue;
        LabelSheet sheet = library.sheets[original->second];
        sheet.part = e.part;
        sheet.equivalent_of = e.equivalent_of;
        if (!e.description.empty()) sheet.description = e.description;
        by_name.emplace(sheet_key(sheet.brand, sheet.part), library.sheets.size());
        library.sheets.push_back(std::move(sheet));
    }
    std::sort(library.sheets.begin(), library.sheets.end(), [](const LabelSheet& a, const LabelSheet& b) {
        return sheet_key(a.brand, a.part) < sheet_key(b.brand, b.part);
    });
}

// The values of the equiv attributes a file's text holds, lower-cased, as
// a cheap look that needs no parsing.
std::vector<std::string> equiv_values(const std::string& lower_text) {
    std::vector<std::string> values;
    for (std::size_t at = lower_text.find("equiv"); at != std::string::npos; at = lower_text.find("equiv", at + 1)) {
        std::size_t i = lower_text.find_first_not_of(" \t\r\n", at + 5);
        if (i == std::string::npos || lower_text[i] != '=') continue;
        i = lower_text.find_first_not_of(" \t\r\n", i + 1);
        if (i == std::string::npos || (lower_text[i] != '"' && lower_text[i] != '\'')) continue;
        const std::size_t end = lower_text.find(lower_text[i], i + 1);
        if (end == std::string::npos) break;
        values.push_back(lower_text.substr(i + 1, end - i - 1));
    }
    return values;
}

}  // namespace

LabelLibrary read_label_library(const std::string& folder) {
    const std::vector<std::string> files = template_files(folder);
    LabelLibrary library;
    library.folder = folder;
    const PaperSizes papers = folder_paper_sizes(folder, library.skipped);
    std::vector<FileContents> contents;
    for (const std::string& file : files) {
        std::string refused;
        std::optional<std::string> bytes = read_template_file(file, refused);
        if (!bytes) {
            if (!refused.empty()) library.skipped.push_back({file, "", refused});
            continue;
        }
        if (auto c = contents_of(file, *bytes, papers, library.skipped)) contents.push_back(std::move(*c));
    }
    add_contents(library, contents);
    if (library.sheets.empty()) throw LabelSheetError("no label-sheet templates in " + folder, library.skipped);
    return library;
}

LabelLibrary read_label_library_holding(const std::string& folder, const std::vector<std::string>& words) {
    const std::vector<std::string> files = template_files(folder);
    LabelLibrary library;
    library.folder = folder;
    std::vector<std::string> wanted;
    for (const std::string& word : words)
        if (!word.empty()) wanted.push_back(ascii_lower(word));

    // A cheap look at the text of every file first; a file that cannot be
    // read (not a regular file, too large) is told as the whole library
    // tells it.
    struct Seen {
        std::string bytes;
        std::string lower;
        bool read = false;
    };
    std::vector<Seen> seen(files.size());
    std::vector<std::vector<SkippedTemplate>> skipped(files.size());
    bool any = false;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string refused;
        std::optional<std::string> bytes = read_template_file(files[f], refused);
        if (!bytes) {
            if (!refused.empty()) skipped[f].push_back({files[f], "", refused});
            continue;
        }
        seen[f].lower = ascii_lower(*bytes);
        seen[f].bytes = std::move(*bytes);
        for (const std::string& word : wanted) {
            if (seen[f].lower.find(word) != std::string::npos) {
                seen[f].read = any = true;
                break;
            }
        }
    }
    if (!any) return library;
    const PaperSizes papers = folder_paper_sizes(folder, library.skipped);
    std::vector<std::optional<FileContents>> contents(files.size());
    auto read = [&](std::size_t f) { contents[f] = contents_of(files[f], seen[f].bytes, papers, skipped[f]); };
    for (std::size_t f = 0; f < files.size(); ++f)
        if (seen[f].read) read(f);

    // Equivalent parts may name a part of another file, and a part of
    // these files may have equivalents in another: those files are read
    // too.
    std::set<std::string> parts, originals, keys;
    for (const auto& c : contents) {
        if (!c) continue;
        for (const LabelSheet& sheet : c->sheets) {
            parts.insert(ascii_lower(sheet.part));
            keys.insert(sheet_key(sheet.brand, sheet.part));
        }
    }
    // Only originals not read yet are looked for.
    for (const auto& c : contents) {
        if (!c) continue;
        for (const Equivalent& e : c->equivalents)
            if (!keys.contains(sheet_key(e.brand, e.equivalent_of))) originals.insert(ascii_lower(e.equivalent_of));
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (seen[f].read || seen[f].lower.empty()) continue;
        bool needed = false;
        for (const std::string& value : equiv_values(seen[f].lower)) needed = needed || parts.contains(value);
        for (auto it = originals.begin(); !needed && it != originals.end(); ++it)
            needed = seen[f].lower.find(*it) != std::string::npos;
        if (needed) read(f);
    }
    std::vector<FileContents> used;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::move(skipped[f].begin(), skipped[f].end(), std::back_inserter(library.skipped));
        if (contents[f]) used.push_back(std::move(*contents[f]));
    }
    add_contents(library, used);
    return library;
}

std::vector<NamedPaper> read_paper_sizes(const std::string& folder) {
    std::vector<NamedPaper> papers;
    if (folder.empty()) return papers;
    xmlInitParser();
    std::vector<SkippedTemplate> skipped;
    XmlDoc doc = read_xml((fs::path(folder) / PAPER_SIZES_FILE).string(), skipped);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) return papers;
    try {
        for (xmlNode* n = root->children; n != nullptr; n = n->next) {
            if (!is(n, "Paper-size")) continue;
            auto width = length_attribute(n, "width", std::nullopt);
            auto height = length_attribute(n, "height", std::nullopt);
            NamedPaper paper{text_attribute(n, "id"), text_attribute(n, "_name"), text_attribute(n, "pwg_size"), 0, 0};
            if (paper.name.empty()) paper.name = text_attribute(n, "name");
            if (!width || !height || *width < MIN_LABEL_SIDE || *height < MIN_LABEL_SIDE || *width > MAX_PAPER_SIDE ||
                *height > MAX_PAPER_SIDE || has_control(paper.id) || has_control(paper.name))
                continue;
            paper.width = *width;
            paper.height = *height;
            papers.push_back(std::move(paper));
        }
    } catch (const FileRefused&) {
        return {};
    }
    return papers;
}

}  // namespace kva::platform
