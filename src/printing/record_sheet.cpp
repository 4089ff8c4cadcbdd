/*
 * Builds the text of the sheet first and prints it afterwards, so the lines can be had without a
 * printer; they all go out between one title_printouts and one end_printout.
 */
#include "printing/record_sheet.h"

#include <array>

namespace kva::printing {

namespace {

// One label of nine characters per field, in field order.
constexpr std::array<std::string_view, 9> RECORD_LABELS = {
    "   NAME: ", "   ADD1: ", "   ADD2: ", "   ADD3: ", "   DEAR: ",
    "  PHONE: ", " MISC 1: ", " MISC 2: ", "   CODE: ",
};

}  // namespace

std::vector<std::string> record_sheet_lines(const namefile::NameRecord& r) {
    std::vector<std::string> lines;
    for (int f = namefile::F_NAME; f <= namefile::F_CODE; ++f)
        lines.push_back(std::string(RECORD_LABELS[static_cast<std::size_t>(f)]) + r[f]);
    // Joined to the CODE line instead of pushed, so the result keeps one entry for each field.
    lines.back() += "\n\n\n";
    return lines;
}

void print_record_sheet(PrinterChannel& ch, const namefile::NameRecord& r, std::string_view file_name) {
    title_printouts(ch, "record sheet", file_name);
    for (const std::string& line : record_sheet_lines(r)) printer_line(ch, line);
    end_printout(ch);
}

}  // namespace kva::printing
