#pragma once
// One printout drawn as a PDF document: the bytes as a line printer prints
// them (80 columns, 66 lines a page, line_printer.h), or, for label blocks
// on a label sheet or envelopes, each block's lines fitted into the next
// label (label_pages.h).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "paper/label_pages.h"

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

// The Intelligent Mail barcodes of printouts: those printed, the labels
// that got none for want of a US ZIP, and those that got none because
// the label is narrower than a barcode with its clear zones (the widest
// of them, in points).
struct BarcodeTally {
    long printed = 0;
    long without_zip = 0;
    long too_narrow = 0;
    double narrow_width = 0;
    BarcodeTally& operator+=(const BarcodeTally& other) {
        printed += other.printed;
        without_zip += other.without_zip;
        too_narrow += other.too_narrow;
        if (other.narrow_width > narrow_width) narrow_width = other.narrow_width;
        return *this;
    }
};

// What a printout is to the PDF printer. The drawing is done with cairo
// and pango in the PDF module (pdf_module.h), loaded at the first printout.
class PdfPrintout {
public:
    virtual ~PdfPrintout() = default;
    // Each may throw DeviceError when the sink fails; the printout is of no
    // use after that.
    virtual void write(std::string_view bytes) = 0;
    // The bytes that follow, up to the next block or the end, are one
    // label of `lines` printed lines (the label spacing): they go into the
    // next label (the first one into the style's first label), set in the
    // style's font at one size for the whole printout (label_style.h), the
    // lines left-aligned and centred from top to bottom in the label's
    // text area. Label pages are drawn at finish, when that size is known.
    // Nothing without labels.
    virtual void begin_label_block(int lines) = 0;
    // The document's title (UTF-8), in place of "KORVELLA printout".
    virtual void set_title(const std::string& /*title*/) {}
    // Ends the last page and the document. A printout destroyed without it
    // is thrown away.
    virtual void finish() = 0;
    virtual int pages() const = 0;
    // The barcodes of the labels drawn so far (none without labels.barcode).
    virtual BarcodeTally barcodes() const { return {}; }
    // After finish: a line for the user when the style's font was not
    // found and another was used; empty otherwise.
    virtual std::string font_note() const { return {}; }
};

// A printout on paper; labels: where label blocks go, without them (or
// with none in them) they print as lines, moved by the style's offset.
// Loads the PDF module the first time (DeviceError when it cannot be
// loaded).
std::unique_ptr<PdfPrintout> make_pdf_printout(PdfSink sink, PaperSize paper, const LabelPages* labels);

}  // namespace kva::platform
