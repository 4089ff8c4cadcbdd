#include "platform/pdf/pdf_printout.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf/line_printer.h"
#include "platform/pdf/pdf_module.h"
#include "platform/shared/cp437.h"
#include "platform/shared/device_error.h"

namespace kva::platform {

namespace {

// The font of every printout; pango and fontconfig fall back to another
// font for a character it lacks.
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

PrinterFont build_printer_font() {
    PrinterFont font;
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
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

// A label's lines share its text area's height; the font is as large as
// that line height allows.
Grid label_grid(const LabelRect& area, int lines) {
    const PrinterFont& font = printer_font();
    Grid g;
    g.pitch = area.height / lines;
    g.size = g.pitch / (font.ascent + font.descent);
    g.cell = g.size * font.cell;
    g.left = area.x;
    g.top = area.y;
    g.baseline = font.ascent * g.size;
    return g;
}

// The narrowest a label's letters are drawn to fit a long line into the
// label; a label that needs more is drawn smaller as well.
constexpr double MOST_CONDENSED = 0.75;

// Draws the marks, one run of glyphs per line and font. narrow < 1 draws
// them narrower (and lower, when it is below MOST_CONDENSED), as one.
void draw_marks(cairo_t* cr, const std::vector<PrintedMark>& marks, const Grid& g, double narrow = 1.0) {
    const PrinterFont& font = printer_font();
    double lower = narrow < MOST_CONDENSED ? narrow / MOST_CONDENSED : 1.0;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, g.size * narrow, 0, 0, g.size * lower, 0, 0);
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
            double x = g.left + (m.column * g.cell + (g.cell - glyph.advance * g.size) / 2) * narrow;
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

cairo_status_t write_to_sink(void* closure, const unsigned char* data, unsigned int length);

}  // namespace

// A printout drawn with cairo onto a PDF surface that writes to the sink.
class CairoPrintout final : public PdfPrintout {
public:
    CairoPrintout(PdfSink sink, PaperSize paper, const LabelSheet* sheet);
    ~CairoPrintout() override;
    CairoPrintout(const CairoPrintout&) = delete;
    CairoPrintout& operator=(const CairoPrintout&) = delete;

    void write(std::string_view bytes) override;
    void begin_label_block(int lines) override;
    void finish() override;
    int pages() const override { return pages_done_; }

private:
    friend struct PdfPrintoutSink;

    void end_page();
    void start_label_page();
    void draw_label();
    void check();

    PdfSink sink_;
    PaperSize paper_;
    std::vector<PlacedLabel> labels_;  // of one sheet, in order; empty without a sheet
    PaperSize sheet_size_{};
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int write_errno_ = 0;
    bool finished_ = false;

    LinePrinter lines_{LINE_PRINTER_COLUMNS, LINE_PRINTER_LINES};
    LinePrinter label_lines_{0, 0};
    std::vector<PrintedMark> marks_;  // of the page or label being filled
    int page_ = 0;                    // line printer page that marks_ belong to
    int pages_done_ = 0;
    bool in_labels_ = false;
    long label_number_ = -1;  // the label being filled
    int label_height_ = 1;    // its printed lines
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

CairoPrintout::CairoPrintout(PdfSink sink, PaperSize paper, const LabelSheet* sheet)
    : sink_(std::move(sink)), paper_(paper) {
    if (sheet != nullptr) {
        labels_ = placed_labels(*sheet);
        sheet_size_ = {sheet->page_width, sheet->page_height};
    }
    printer_font();  // before the surface, so a font problem costs no file
    surface_ = cairo_pdf_surface_create_for_stream(write_to_sink, this, paper.width, paper.height);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "KORVELLA printout");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "KORVELLA");
    cr_ = cairo_create(surface_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

CairoPrintout::~CairoPrintout() {
    finished_ = true;  // an unfinished document is thrown away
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

void CairoPrintout::end_page() {
    draw_marks(cr_, marks_, line_printer_grid(paper_));
    cairo_show_page(cr_);
    ++pages_done_;
    ++page_;
    marks_.clear();
    check();
}

void CairoPrintout::draw_label() {
    const PlacedLabel& label = labels_[static_cast<std::size_t>(label_number_) % labels_.size()];
    Grid g = label_grid(label.text_area, label_height_);
    // A label with a line longer than its width is drawn narrower, all of
    // its lines alike.
    int columns = 0;
    for (const PrintedMark& m : marks_) columns = std::max(columns, m.column + 1);
    double narrow = std::min(1.0, label.text_area.width / (columns * g.cell + 0.001));
    cairo_save(cr_);
    cairo_rectangle(cr_, label.outline.x, label.outline.y, label.outline.width, label.outline.height);
    cairo_clip(cr_);
    draw_marks(cr_, marks_, g, narrow);
    cairo_restore(cr_);
    marks_.clear();
}

void CairoPrintout::start_label_page() {
    if (label_number_ > 0) {
        cairo_show_page(cr_);
        ++pages_done_;
        check();
    }
    cairo_pdf_surface_set_size(surface_, sheet_size_.width, sheet_size_.height);
}

void CairoPrintout::begin_label_block(int lines) {
    if (labels_.empty()) return;
    if (in_labels_) {
        draw_label();
    } else {
        // Lines printed before the first label keep their page.
        if (!marks_.empty()) end_page();
        marks_.clear();
        in_labels_ = true;
    }
    ++label_number_;
    label_height_ = std::max(1, lines);
    label_lines_.restart();
    if (label_number_ % static_cast<long>(labels_.size()) == 0) start_label_page();
}

void CairoPrintout::finish() {
    if (in_labels_) {
        draw_label();
        cairo_show_page(cr_);
        ++pages_done_;
    } else if (!marks_.empty() || pages_done_ == 0) {
        end_page();
    }
    cairo_surface_finish(surface_);
    check();
    finished_ = true;
}

std::unique_ptr<PdfPrintout> cairo_pdf_printout(PdfSink sink, PaperSize paper, const LabelSheet* sheet) {
    return std::make_unique<CairoPrintout>(std::move(sink), paper, sheet);
}

}  // namespace kva::platform
