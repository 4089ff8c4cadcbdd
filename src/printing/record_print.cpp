#include "printing/record_print.h"

#include <array>
#include <string>
#include <string_view>

#include "namefile/name_record.h"
#include "printing/printer_channel.h"
#include "shell/errors.h"
#include "session.h"

namespace kva::printing {

namespace {

using namefile::F_ADD1;
using namefile::F_ADD2;
using namefile::F_ADD3;
using namefile::F_CODE;
using namefile::F_DEAR;
using namefile::F_MISC1;
using namefile::F_MISC2;
using namefile::F_NAME;
using namefile::F_PHONE;

// One label of nine characters per field, in field order.
constexpr std::array<std::string_view, 9> RECORD_LABELS = {
    "   NAME: ", "   ADD1: ", "   ADD2: ", "   ADD3: ", "   DEAR: ",
    "  PHONE: ", " MISC 1: ", " MISC 2: ", "   CODE: ",
};

// Listing columns relative to the margin.
constexpr int MIDDLE_COLUMN = 35;
constexpr int CODE_COLUMN = 65;

// A field at its width on the form, so the columns of a listing line up
// whatever the record in memory holds.
std::string full_width(const namefile::NameRecord& r, int f) {
    std::string text = r[f];
    text.resize(static_cast<std::size_t>(namefile::FIELD_WIDTHS[static_cast<std::size_t>(f)]), ' ');
    return text;
}

void listing_line(Session& s, int margin, const std::string& left, const std::string& middle) {
    printer_tab(s, margin);
    printer_put(s, left);
    printer_tab(s, margin + MIDDLE_COLUMN);
    printer_put(s, middle);
    printer_end_line(s);
}

}  // namespace

void print_record(Session& s) {
    const auto& r = s.editor.current_record;
    title_printouts(s, "record sheet");
    shell::trapped(
        s,
        [&] {
            for (int f = F_NAME; f < F_CODE; ++f)
                printer_line(s, std::string(RECORD_LABELS[static_cast<std::size_t>(f)]) + r[f]);
            // Three line feeds leave room below the sheet.
            printer_put(s, std::string(RECORD_LABELS[F_CODE]) + r[F_CODE] + "\n\n\n");
            printer_end_line(s);
            end_printout(s);
        },
        shell::PRINTER_ERROR);
}

void print_listing_entry(Session& s, int margin) {
    const auto& r = s.editor.current_record;
    // The name is listed whole, a "*" and its sort key included.
    printer_tab(s, margin);
    printer_put(s, full_width(r, F_NAME));
    printer_tab(s, margin + MIDDLE_COLUMN);
    printer_put(s, full_width(r, F_DEAR));
    printer_tab(s, margin + CODE_COLUMN);
    printer_put(s, full_width(r, F_CODE));
    printer_end_line(s);
    listing_line(s, margin, full_width(r, F_ADD1), full_width(r, F_PHONE));
    listing_line(s, margin, full_width(r, F_ADD2), full_width(r, F_MISC1));
    listing_line(s, margin, full_width(r, F_ADD3), full_width(r, F_MISC2));
}

}  // namespace kva::printing
