#include "platform/pdf/pdf_printout.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/imb_barcode.h"
#include "paper/line_printer.h"
#include "platform/pdf/pdf_module.h"
#include "text/cp437.h"
#include "platform/shared/device_error.h"

namespace kva::platform {

namespace {

// The font of the line printer's pages; pango and fontconfig fall back to
// another font for a character it lacks.
constexpr const char* FONT_FAMILIES = "DejaVu Sans Mono, monospace";
constexpr double REFERENCE_SIZE = 100;  // points, for measuring glyphs

// A line printer's page: 10 characters an inch, 6 lines an inch, scaled
// down alike so that 80 × 66 fit inside this margin of the paper.
constexpr double PAGE_MARGIN = 0.4 * 72;
constexpr double PRINTER_CELL = 72.0 / 10;
constexpr double PRINTER_PITCH = 72.0 / 6;

struct PrinterGlyph {
    cairo_font_face_t* face = nullptr;  // nothing: no font has the character
    unsigned long index = 0;
    double advance = 0;  // em
    std::string utf8;
};

// The glyph of each code page 437 character, found once per run. Sizes are
// in em; pages are drawn with hinting off, so they scale exactly.
struct PrinterFont {
    std::array<PrinterGlyph, 256> glyphs{};
    double cell = 0.6;  // the advance of the monospaced font
    double ascent = 0.8;
    double descent = 0.2;
};

// Font options without hinting, so that glyphs keep their true widths at
// every size; pango and cairo copy them where they are set.
struct Unhinted {
    cairo_font_options_t* options = cairo_font_options_create();
    Unhinted() {
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    }
    ~Unhinted() { cairo_font_options_destroy(options); }
    Unhinted(const Unhinted&) = delete;
    Unhinted& operator=(const Unhinted&) = delete;
};

PrinterFont build_printer_font() {
    PrinterFont font;
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    pango_cairo_context_set_font_options(context, Unhinted().options);
    PangoFontDescription* description = pango_font_description_from_string(FONT_FAMILIES);
    pango_font_description_set_absolute_size(description, REFERENCE_SIZE * PANGO_SCALE);
    pango_context_set_font_description(context, description);
    PangoAttrList* attributes = pango_attr_list_new();

    for (int byte = 32; byte < 256; ++byte) {
        PrinterGlyph& glyph = font.glyphs[static_cast<std::size_t>(byte)];
        append_utf8(glyph.utf8, cp437_to_unicode(static_cast<std::uint8_t>(byte)));
        int length = static_cast<int>(glyph.utf8.size());
        GList* items = pango_itemize(context, glyph.utf8.c_str(), 0, length, attributes, nullptr);
        if (items == nullptr) continue;
        auto* item = static_cast<PangoItem*>(items->data);
        PangoGlyphString* shaped = pango_glyph_string_new();
        pango_shape(glyph.utf8.c_str(), length, &item->analysis, shaped);
        if (shaped->num_glyphs > 0 && item->analysis.font != nullptr &&
            (shaped->glyphs[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) {
            cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(item->analysis.font));
            if (scaled != nullptr) {
                glyph.face = cairo_font_face_reference(cairo_scaled_font_get_font_face(scaled));
                glyph.index = shaped->glyphs[0].glyph;
                glyph.advance = shaped->glyphs[0].geometry.width / double(PANGO_SCALE) / REFERENCE_SIZE;
            }
        }
        pango_glyph_string_free(shaped);
        g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    }
    if (font.glyphs['M'].advance > 0) font.cell = font.glyphs['M'].advance;

    if (PangoFont* primary = pango_context_load_font(context, description)) {
        PangoFontMetrics* metrics = pango_font_get_metrics(primary, nullptr);
        font.ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE) / REFERENCE_SIZE;
        font.descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE) / REFERENCE_SIZE;
        pango_font_metrics_unref(metrics);
        g_object_unref(primary);
    }
    pango_attr_list_unref(attributes);
    pango_font_description_free(description);
    g_object_unref(context);
    g_object_unref(map);
    return font;
}

const PrinterFont& printer_font() {
    static const PrinterFont font = build_printer_font();
    return font;
}

// Where the marks of one page or label go: the top left of column 1 and
// line 1, the size of a character cell, and the font size.
struct Grid {
    double left = 0;
    double top = 0;
    double cell = 0;
    double pitch = 0;
    double size = 0;
    double baseline = 0;  // below the top of a line
};

Grid line_printer_grid(PaperSize paper) {
    const PrinterFont& font = printer_font();
    double scale = std::min((paper.width - 2 * PAGE_MARGIN) / (LINE_PRINTER_COLUMNS * PRINTER_CELL),
                            (paper.height - 2 * PAGE_MARGIN) / (LINE_PRINTER_LINES * PRINTER_PITCH));
    Grid g;
    g.cell = PRINTER_CELL * scale;
    g.pitch = PRINTER_PITCH * scale;
    g.size = g.cell / font.cell;
    g.left = (paper.width - LINE_PRINTER_COLUMNS * g.cell) / 2;
    g.top = (paper.height - LINE_PRINTER_LINES * g.pitch) / 2;
    g.baseline = (g.pitch - (font.ascent + font.descent) * g.size) / 2 + font.ascent * g.size;
    return g;
}

// Draws the marks, one run of glyphs per line and font.
void draw_marks(cairo_t* cr, const std::vector<PrintedMark>& marks, const Grid& g) {
    const PrinterFont& font = printer_font();
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, g.size, 0, 0, g.size, 0, 0);
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string text;
    for (std::size_t i = 0; i < marks.size();) {
        const PrinterGlyph& first = font.glyphs[marks[i].byte];
        int line = marks[i].line;
        glyphs.clear();
        clusters.clear();
        text.clear();
        std::size_t j = i;
        for (; j < marks.size(); ++j) {
            const PrintedMark& m = marks[j];
            const PrinterGlyph& glyph = font.glyphs[m.byte];
            if (m.line != line || glyph.face != first.face) break;
            if (j > i && m.column <= marks[j - 1].column) break;  // printed over: a run of its own
            double x = g.left + m.column * g.cell + (g.cell - glyph.advance * g.size) / 2;
            glyphs.push_back({glyph.index, x, g.top + line * g.pitch + g.baseline});
            clusters.push_back({static_cast<int>(glyph.utf8.size()), 1});
            text += glyph.utf8;
        }
        if (first.face != nullptr) {
            cairo_set_font_face(cr, first.face);
            cairo_set_font_matrix(cr, &matrix);
            cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                   static_cast<int>(glyphs.size()), clusters.data(),
                                   static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
        }
        i = j;
    }
}

// The proportional font labels and envelopes are set in, for one
// printout: its description at the reference size and its ascent and
// descent in em.
class LabelFont {
public:
    LabelFont(cairo_t* cr, const std::string& family) {
        context_ = pango_cairo_create_context(cr);
        pango_cairo_context_set_font_options(context_, Unhinted().options);
        description_ = pango_font_description_new();
        pango_font_description_set_family(description_, family.c_str());
        pango_font_description_set_absolute_size(description_, REFERENCE_SIZE * PANGO_SCALE);
        PangoFontMetrics* metrics = pango_context_get_metrics(context_, description_, nullptr);
        const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE) / REFERENCE_SIZE;
        const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE) / REFERENCE_SIZE;
        pango_font_metrics_unref(metrics);
        if (ascent > 0 && descent >= 0) {
            ascent_ = ascent;
            descent_ = descent;
        }
        if (!has_family(family)) {
            std::string taken = "another font";
            if (PangoFont* font = pango_context_load_font(context_, description_)) {
                PangoFontDescription* chosen = pango_font_describe(font);
                if (const char* name = pango_font_description_get_family(chosen)) taken = std::string("\"") + name + "\"";
                pango_font_description_free(chosen);
                g_object_unref(font);
            }
            note_ = "KORVELLA_LABEL_FONT: fontconfig has no font \"" + family + "\"; " + taken + " was used";
        }
    }
    ~LabelFont() {
        for (auto& [key, sized] : sized_) {
            pango_item_free(sized.item);
            pango_font_description_free(sized.description);
        }
        pango_attr_list_unref(attributes_);
        pango_font_description_free(description_);
        g_object_unref(context_);
    }
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    // The height of a line, in em.
    double line_height() const { return ascent_ + descent_; }
    // Why the font asked for was not the one used; empty when it was.
    const std::string& note() const { return note_; }

    // The width of the widest of the lines (UTF-8), in em.
    double widest(const std::vector<std::string>& lines) {
        const Sized& sized = at_size(REFERENCE_SIZE);
        double widest = 0;
        for (const std::string& text : lines) {
            if (text.empty()) continue;
            Shaped line = shape(text, sized);
            widest = std::max(widest, line.width / REFERENCE_SIZE);
            release(line);
        }
        return widest;
    }

    // Draws the lines (an empty one leaves its line empty) from x, the
    // first one's top at top, at `size` points and `pitch` apart. A line
    // wider than `width` is drawn narrower, to the width.
    void draw(cairo_t* cr, const std::vector<std::string>& lines, double x, double top, double width, double size,
              double pitch) {
        const Sized& sized = at_size(size);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            Shaped line = shape(lines[i], sized);
            cairo_save(cr);
            cairo_translate(cr, x, top + static_cast<double>(i) * pitch + ascent_ * size);
            if (line.width > width) cairo_scale(cr, width / line.width, 1);
            cairo_move_to(cr, 0, 0);
            if (line.glyphs != nullptr) {
                pango_cairo_show_glyph_string(cr, sized.item->analysis.font, line.glyphs);
            } else {
                pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(line.layout, 0));
            }
            cairo_restore(cr);
            release(line);
        }
    }

private:
    // The font at one size, as pango chose it for the family, and the
    // analysis its lines are shaped with.
    struct Sized {
        PangoFontDescription* description;
        PangoItem* item;
    };

    // A line shaped at one size, and its width in points.
    struct Shaped {
        PangoGlyphString* glyphs = nullptr;
        PangoLayout* layout = nullptr;
        double width = 0;
    };

    // Each line is shaped straight into glyphs in the font: itemizing and
    // laying out every line took most of a sheet's time. A line with a
    // character the font lacks goes through a layout, which finds another
    // font for it.
    Shaped shape(const std::string& text, const Sized& sized) {
        Shaped line;
        PangoRectangle logical{};
        if (font_holds(sized.item->analysis.font, text)) {
            line.glyphs = pango_glyph_string_new();
            pango_shape(text.data(), static_cast<int>(text.size()), &sized.item->analysis, line.glyphs);
            pango_glyph_string_extents(line.glyphs, sized.item->analysis.font, nullptr, &logical);
        } else {
            line.layout = pango_layout_new(context_);
            pango_layout_set_font_description(line.layout, sized.description);
            pango_layout_set_text(line.layout, text.data(), static_cast<int>(text.size()));
            pango_layout_get_extents(line.layout, nullptr, &logical);
        }
        line.width = logical.width / double(PANGO_SCALE);
        return line;
    }

    static void release(Shaped& line) {
        if (line.glyphs != nullptr) pango_glyph_string_free(line.glyphs);
        if (line.layout != nullptr) g_object_unref(line.layout);
        line = {};
    }

    const Sized& at_size(double size) {
        const long key = std::lround(size * 1000);
        auto found = sized_.find(key);
        if (found != sized_.end()) return found->second;
        PangoFontDescription* description = pango_font_description_copy(description_);
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        pango_context_set_font_description(context_, description);
        GList* items = pango_itemize(context_, "A", 0, 1, attributes_, nullptr);
        auto* item = static_cast<PangoItem*>(items->data);
        for (GList* rest = items->next; rest != nullptr; rest = rest->next)
            pango_item_free(static_cast<PangoItem*>(rest->data));
        g_list_free(items);
        return sized_.emplace(key, Sized{description, item}).first->second;
    }

    // Whether fontconfig has the family (in any letter case), or it is
    // one of the generic names fontconfig gives a font for.
    bool has_family(const std::string& family) const {
        for (const char* generic : {"sans", "sans-serif", "serif", "monospace", "mono", "system-ui"})
            if (g_ascii_strcasecmp(family.c_str(), generic) == 0) return true;
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_context_get_font_map(context_), &families, &count);
        bool found = false;
        for (int i = 0; i < count && !found; ++i)
            found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
        g_free(families);
        return found;
    }

    // Whether the font has a glyph for every character of the UTF-8 text.
    static bool font_holds(PangoFont* font, const std::string& text) {
        for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p))
            if (static_cast<unsigned char>(*p) >= 0x80 && !pango_font_has_char(font, g_utf8_get_char(p))) return false;
        return true;
    }

    PangoContext* context_ = nullptr;
    PangoFontDescription* description_ = nullptr;
    PangoAttrList* attributes_ = pango_attr_list_new();
    std::map<long, Sized> sized_;
    double ascent_ = 0.93;
    double descent_ = 0.24;
    std::string note_;
};

// A label's block as it came: the label it goes into (of the page's) and
// its lines, without the empty ones at its end, the widest in em, and the
// bars of its barcode.
struct HeldLabel {
    std::size_t place = 0;
    std::vector<std::string> lines;
    double widest = 0;
    std::optional<std::string> bars;
};

// The size every label of a printout is set at: the one named, else the
// largest up to MOST_LABEL_SIZE at which each label's lines fit the area
// they are set in (areas, by the label of the page), at least
// LEAST_LABEL_SIZE.
double printout_label_size(const std::vector<std::vector<HeldLabel>>& pages, const std::vector<LabelRect>& areas,
                           double named, double line_height) {
    if (named > 0) return named;
    double size = MOST_LABEL_SIZE;
    for (const std::vector<HeldLabel>& page : pages) {
        for (const HeldLabel& held : page) {
            if (held.lines.empty()) continue;
            const LabelRect& area = areas[held.place];
            size = std::min(size, area.height / (static_cast<double>(held.lines.size()) * line_height));
            if (held.widest > 0) size = std::min(size, area.width / held.widest);
        }
    }
    return std::max(size, LEAST_LABEL_SIZE);
}

// The path of a label's outline, by its shape.
void outline_path(cairo_t* cr, const PlacedLabel& label) {
    const LabelRect& r = label.outline;
    if (label.shape == LabelShape::rectangle) {
        const double c = std::min({label.corner, r.width / 2, r.height / 2});
        if (c <= 0) {
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            return;
        }
        cairo_new_sub_path(cr);
        cairo_arc(cr, r.x + r.width - c, r.y + c, c, -M_PI / 2, 0);
        cairo_arc(cr, r.x + r.width - c, r.y + r.height - c, c, 0, M_PI / 2);
        cairo_arc(cr, r.x + c, r.y + r.height - c, c, M_PI / 2, M_PI);
        cairo_arc(cr, r.x + c, r.y + c, c, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, r.x + r.width / 2, r.y + r.height / 2);
    cairo_scale(cr, r.width / 2, r.height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// Each label's outline, and with centres a cross at its centre, in thin
// grey lines.
void draw_outlines(cairo_t* cr, const std::vector<PlacedLabel>& labels, bool centres) {
    constexpr double LINE = 0.5, GREY = 0.5;
    cairo_save(cr);
    cairo_set_source_rgb(cr, GREY, GREY, GREY);
    cairo_set_line_width(cr, LINE);
    for (const PlacedLabel& label : labels) {
        outline_path(cr, label);
        if (centres) {
            const LabelRect& r = label.outline;
            const double arm = std::min({r.width, r.height}) / 8;
            const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
            cairo_move_to(cr, cx - arm, cy);
            cairo_line_to(cr, cx + arm, cy);
            cairo_move_to(cr, cx, cy - arm);
            cairo_line_to(cr, cx, cy + arm);
        }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The lines a label's marks make, as UTF-8 text from its first column,
// without the blanks at the end; a later mark in a column replaces an
// earlier one.
std::vector<std::string> label_texts(const std::vector<PrintedMark>& marks) {
    std::vector<std::u32string> cells;
    for (const PrintedMark& m : marks) {
        if (m.line < 0 || m.column < 0) continue;
        const auto line = static_cast<std::size_t>(m.line), column = static_cast<std::size_t>(m.column);
        if (cells.size() <= line) cells.resize(line + 1);
        if (cells[line].size() <= column) cells[line].resize(column + 1, U' ');
        cells[line][column] = m.ch;
    }
    std::vector<std::string> lines(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (char32_t ch : cells[i]) append_utf8(lines[i], ch);
    return lines;
}

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length);

}  // namespace

// A printout drawn with cairo onto a PDF surface that writes to the sink.
class CairoPrintout final : public PdfPrintout {
public:
    CairoPrintout(PdfSink sink, PaperSize paper, const LabelPages* labels);
    ~CairoPrintout() override;
    CairoPrintout(const CairoPrintout&) = delete;
    CairoPrintout& operator=(const CairoPrintout&) = delete;

    void write(std::string_view bytes) override;
    void begin_label_block(int lines) override;
    void set_title(const std::string& title) override {
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    }
    void finish() override;
    int pages() const override { return pages_done_; }
    BarcodeTally barcodes() const override { return barcodes_; }
    std::string font_note() const override { return label_font_ ? label_font_->note() : std::string(); }

private:
    friend struct PdfPrintoutSink;

    void end_page();
    void start_label_page();
    void hold_label();
    std::optional<std::string> barcode_of(const PlacedLabel& label, const std::vector<std::string>& lines);
    // The area a label's lines are set in: its text area less the strip
    // of a barcode, when the label takes one.
    LabelRect lines_area(const PlacedLabel& label) const;
    void draw_label_pages();
    void move_page();
    void check();

    PdfSink sink_;
    PaperSize paper_;
    LabelPages pages_;  // no labels: label blocks print as lines
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<LabelFont> label_font_;
    int write_errno_ = 0;
    bool finished_ = false;

    LinePrinter lines_{LINE_PRINTER_COLUMNS, LINE_PRINTER_LINES};
    LinePrinter label_lines_{0, 0};
    std::vector<PrintedMark> marks_;  // of the page or label being filled
    int page_ = 0;                    // line printer page that marks_ belong to
    int pages_done_ = 0;
    bool in_labels_ = false;
    long label_number_ = -1;  // the label being filled, counted from the sheet's first
    BarcodeTally barcodes_;
    long serial_ = 0;  // of the last barcode, each piece its own
    // The label pages' blocks, drawn at the end, when the one size that
    // fits them all is known.
    std::vector<std::vector<HeldLabel>> held_;
};

struct PdfPrintoutSink {
    static cairo_status_t write(CairoPrintout& p, const unsigned char* data, unsigned int length);
};

namespace {

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length) {
    return PdfPrintoutSink::write(*static_cast<CairoPrintout*>(closure), data, length);
}

}  // namespace

cairo_status_t PdfPrintoutSink::write(CairoPrintout& p, const unsigned char* data, unsigned int length) {
    if (p.finished_ || p.write_errno_ != 0) return CAIRO_STATUS_SUCCESS;  // thrown away
    errno = 0;
    if (p.sink_(data, length)) return CAIRO_STATUS_SUCCESS;
    p.write_errno_ = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

CairoPrintout::CairoPrintout(PdfSink sink, PaperSize paper, const LabelPages* labels)
    : sink_(std::move(sink)), paper_(paper) {
    if (labels != nullptr) pages_.style = labels->style;  // the offset, for every page
    if (labels != nullptr && !labels->labels.empty()) {
        pages_ = *labels;
        // The first block goes into the first label asked for (one past the
        // sheet is the next sheet's first).
        const long first = std::clamp<long>(pages_.style.first_label, 1, static_cast<long>(pages_.labels.size()));
        label_number_ = first - 2;
    }
    printer_font();  // before the surface, so a font problem costs no file
    surface_ = cairo_pdf_surface_create_for_stream(write_to_sink, this, paper.width, paper.height);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "KORVELLA printout");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "KORVELLA");
    cr_ = cairo_create(surface_);
    cairo_set_font_options(cr_, Unhinted().options);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    if (!pages_.labels.empty()) label_font_ = std::make_unique<LabelFont>(cr_, pages_.style.font);
}

CairoPrintout::~CairoPrintout() {
    finished_ = true;  // an unfinished document is thrown away
    label_font_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// The sink's own record counts: cairo does not always keep a failed write
// in its status (not at the end of the document).
void CairoPrintout::check() {
    cairo_status_t status = cairo_surface_status(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cr_);
    if (status == CAIRO_STATUS_SUCCESS && write_errno_ == 0) return;
    std::string why = write_errno_ != 0 ? std::strerror(write_errno_) : cairo_status_to_string(status);
    throw DeviceError(ERR_DEVICE_FAULT, "PDF printout not written: " + why);
}

void CairoPrintout::write(std::string_view bytes) {
    if (in_labels_) {
        label_lines_.feed(bytes, marks_);
        return;
    }
    std::size_t first_new = marks_.size();
    lines_.feed(bytes, marks_);
    if (marks_.empty() || marks_.back().page == page_) return;
    // The paper moved on to another page: the full ones are done.
    std::vector<PrintedMark> later(marks_.begin() + static_cast<std::ptrdiff_t>(first_new), marks_.end());
    marks_.resize(first_new);
    for (const PrintedMark& m : later) {
        while (m.page > page_) end_page();
        marks_.push_back(m);
    }
}

// Moves what is drawn next on the page by the style's offset.
void CairoPrintout::move_page() {
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, pages_.style.offset_x, pages_.style.offset_y);
}

void CairoPrintout::end_page() {
    move_page();
    draw_marks(cr_, marks_, line_printer_grid(paper_));
    cairo_show_page(cr_);
    ++pages_done_;
    ++page_;
    marks_.clear();
    check();
}

// The bars of the label's barcode, counted in the tally: nothing without
// barcodes, on a label too narrow for one, or for an address without a
// usable US ZIP.
std::optional<std::string> CairoPrintout::barcode_of(const PlacedLabel& label, const std::vector<std::string>& lines) {
    if (!pages_.barcode) return std::nullopt;
    if (label.outline.width < IMB_ROOM_WIDTH) {
        ++barcodes_.too_narrow;
        barcodes_.narrow_width = std::max(barcodes_.narrow_width, label.outline.width);
        return std::nullopt;
    }
    const std::string routing = imb_routing(lines);
    std::string why;
    std::optional<std::string> bars;
    if (!routing.empty()) bars = imb_bars(imb_tracking(*pages_.barcode, serial_ + 1), routing, why);
    if (!bars) {
        ++barcodes_.without_zip;
        return std::nullopt;
    }
    ++serial_;
    ++barcodes_.printed;
    return bars;
}

// A barcode goes under the address, in a strip of the text area's bottom,
// its clear zones inside the label. Every label that could take one keeps
// the strip, so that all are set alike.
LabelRect CairoPrintout::lines_area(const PlacedLabel& label) const {
    LabelRect area = label.text_area;
    if (pages_.barcode && label.outline.width >= IMB_ROOM_WIDTH)
        area.height = std::max(0.0, area.height - IMB_ROOM_HEIGHT);
    return area;
}

// The block is held until the printout's size is known; its barcode is
// made now, so that the serials follow the order of the labels.
void CairoPrintout::hold_label() {
    HeldLabel held;
    held.place = static_cast<std::size_t>(label_number_) % pages_.labels.size();
    held.lines = label_texts(marks_);
    held.bars = barcode_of(pages_.labels[held.place], held.lines);
    while (!held.lines.empty() && held.lines.back().empty()) held.lines.pop_back();  // the filler lines
    held.widest = label_font_->widest(held.lines);
    held_.back().push_back(std::move(held));
    marks_.clear();
}

void CairoPrintout::start_label_page() { held_.emplace_back(); }

// Each block's lines at the printout's size, left-aligned in the label's
// text area and centred from top to bottom (on an envelope from the top of
// the address zone); a block with more lines than
// its label holds at that size is set smaller, a line too wide narrower.
void CairoPrintout::draw_label_pages() {
    const double line_height = label_font_->line_height();
    std::vector<LabelRect> areas;
    for (const PlacedLabel& label : pages_.labels) areas.push_back(lines_area(label));
    const double size = printout_label_size(held_, areas, pages_.style.font_size, line_height);
    for (const std::vector<HeldLabel>& page : held_) {
        cairo_pdf_surface_set_size(surface_, pages_.page_width, pages_.page_height);
        move_page();
        if (pages_.style.outlines || pages_.style.centres) draw_outlines(cr_, pages_.labels, pages_.style.centres);
        if (!pages_.return_address.empty()) {
            const LabelRect& area = pages_.return_area;
            // Never larger than the address.
            const double return_size = std::min(RETURN_ADDRESS_PITCH / line_height, size);
            label_font_->draw(cr_, pages_.return_address, area.x, area.y, area.width, return_size,
                              return_size * line_height);
        }
        for (const HeldLabel& held : page) {
            const PlacedLabel& label = pages_.labels[held.place];
            const LabelRect& area = areas[held.place];
            if (!held.lines.empty()) {
                const double lines = static_cast<double>(held.lines.size());
                const double label_size = std::min(size, area.height / (lines * line_height));
                const double pitch = label_size * line_height;
                const double top = area.y + (pages_.centred ? (area.height - lines * pitch) / 2 : 0);
                label_font_->draw(cr_, held.lines, area.x, top, area.width, label_size, pitch);
            }
            if (held.bars) {
                const double right = label.outline.x + label.outline.width - IMB_CLEAR_SIDE - IMB_LENGTH;
                const double left = std::min(std::max(area.x, label.outline.x + IMB_CLEAR_SIDE), right);
                draw_imb(cr_, *held.bars, left, area.y + area.height + IMB_CLEAR_ABOVE);
            }
        }
        cairo_show_page(cr_);
        ++pages_done_;
        check();
    }
    held_.clear();
}

void CairoPrintout::begin_label_block(int /*lines*/) {
    if (pages_.labels.empty()) return;
    if (in_labels_) {
        hold_label();
    } else {
        // Lines printed before the first label keep their page.
        if (!marks_.empty()) end_page();
        marks_.clear();
        in_labels_ = true;
    }
    ++label_number_;
    label_lines_.restart();
    if (held_.empty() || label_number_ % static_cast<long>(pages_.labels.size()) == 0) start_label_page();
}

void CairoPrintout::finish() {
    if (in_labels_) {
        hold_label();
        draw_label_pages();
    } else if (!marks_.empty() || pages_done_ == 0) {
        end_page();
    }
    cairo_surface_finish(surface_);
    check();
    finished_ = true;
}

std::unique_ptr<PdfPrintout> cairo_pdf_printout(PdfSink sink, PaperSize paper, const LabelPages* labels) {
    return std::make_unique<CairoPrintout>(std::move(sink), paper, labels);
}

}  // namespace kva::platform
