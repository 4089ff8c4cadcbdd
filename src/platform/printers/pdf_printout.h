#pragma once
// One printout drawn as a PDF document: the bytes as a line printer prints
// them (80 columns, 66 lines a page, line_printer.h), or, for label blocks
// on a label sheet, each block's lines fitted into the next label.
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/sheets/label_sheet.h"
#include "platform/printers/line_printer.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kva::platform {

struct PaperSize {
    double width = 0;  // points
    double height = 0;
};

constexpr PaperSize A4_PAPER{210 / 25.4 * 72, 297 / 25.4 * 72};
constexpr PaperSize LETTER_PAPER{8.5 * 72, 11 * 72};

// Takes the PDF's bytes in order; false when they could not be written,
// with errno telling why.
using PdfSink = std::function<bool(const unsigned char* data, std::size_t size)>;

class PdfPrintout {
public:
    // sheet: where label blocks go; without one they print as lines.
    PdfPrintout(PdfSink sink, PaperSize paper, const LabelSheet* sheet);
    ~PdfPrintout();
    PdfPrintout(const PdfPrintout&) = delete;
    PdfPrintout& operator=(const PdfPrintout&) = delete;

    // Each may throw DeviceError when the sink fails; the printout is of no
    // use after that.
    void write(std::string_view bytes);
    // The bytes that follow, up to the next block or the end, are one
    // label of `lines` printed lines (the label spacing): they go into the
    // sheet's next label, in a font whose line height is the label's
    // height shared by `lines`. Nothing without a sheet.
    void begin_label_block(int lines);
    // Ends the last page and the document.
    void finish();

    int pages() const { return pages_done_; }

private:
    friend struct PdfPrintoutSink;

    void end_page();
    void end_label();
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

}  // namespace kva::platform
