#include "reliability/printouts.h"

#include <array>

namespace kva::reliability {

namespace {

constexpr std::array<std::string_view, 9> SHEET_LABELS = {
    "   NAME: ", "   ADD1: ", "   ADD2: ", "   ADD3: ", "   DEAR: ",
    "  PHONE: ", " MISC 1: ", " MISC 2: ", "   CODE: ",
};

// Nine lines, each its label and a field of at most 30 characters; the
// last line is followed by three line feeds before its line end.
bool whole_record_sheet(std::string_view bytes) {
    std::size_t at = 0;
    for (std::size_t line = 0; line < SHEET_LABELS.size(); ++line) {
        if (bytes.substr(at, SHEET_LABELS[line].size()) != SHEET_LABELS[line]) return false;
        at += SHEET_LABELS[line].size();
        const std::string_view ending = line + 1 < SHEET_LABELS.size() ? "\r\n" : "\n\n\n\r\n";
        const std::size_t end = bytes.find(ending, at);
        if (end == std::string_view::npos || end - at > 30) return false;
        if (bytes.substr(at, end - at).find_first_of("\r\n") != std::string_view::npos) return false;
        at = end + ending.size();
    }
    return at == bytes.size();
}

// Whether the paper is inside a line after bytes: anything but a line
// feed or form feed leaves it there (a carriage return too, which would
// have the next line print over this one).
bool inside_line_after(std::string_view bytes, bool inside) {
    for (char c : bytes) inside = c != '\n' && c != '\f';
    return inside;
}

}  // namespace

const std::vector<PrintoutKind> PRINTOUT_KINDS = {
    {"record sheet", whole_record_sheet},
};

std::vector<std::string> PrintoutChecker::new_problems(const PrintoutRecorder& printer) {
    std::vector<std::string> problems;
    const std::string_view out = printer.output;
    for (; checked_ < printer.pieces.size(); ++checked_) {
        const auto& piece = printer.pieces[checked_];
        const std::string_view bytes = out.substr(piece.begin, piece.end - piece.begin);
        const bool inside_before = inside_;
        inside_ = inside_line_after(bytes, inside_);
        // A job with no byte in it is no printout (a spooler is not even started).
        if (!piece.handed_over || bytes.empty()) continue;
        const std::string which = "printout " + std::to_string(checked_ + 1);
        // A printout first ends the line a torn one left.
        std::string_view body = bytes;
        if (inside_before && body.starts_with("\r\n")) {
            body.remove_prefix(2);
        } else if (inside_before) {
            problems.push_back(which + " begins on the line a torn one left: " + std::string(bytes));
        }
        bool whole = inside_before && body.empty();  // it only ended the torn line
        for (const PrintoutKind& kind : PRINTOUT_KINDS) whole = whole || kind.whole(body);
        if (!whole) problems.push_back(which + " is not whole: " + std::string(bytes));
    }
    return problems;
}

std::vector<std::string> printout_problems(const PrintoutRecorder& printer) {
    return PrintoutChecker().new_problems(printer);
}

}  // namespace kva::reliability
