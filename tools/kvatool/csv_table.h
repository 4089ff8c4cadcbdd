#pragma once
// Reading CSV text (RFC 4180) into rows, through libcsv.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kva::kvatool {

struct CsvRow {
    long line = 0;  // line of the text on which the row starts
    std::vector<std::string> fields;
};

struct CsvError : std::runtime_error {
    CsvError(long line_number, const std::string& what) : std::runtime_error(what), line(line_number) {}
    long line;
};

// All rows of text, the header row first. Blank lines are skipped; a
// UTF-8 byte order mark at the start is dropped. Blanks around an unquoted
// field are dropped, those inside quotes kept; a quote inside an unquoted
// field is text. A quoted field that is not closed, or that text follows,
// throws CsvError with its line.
std::vector<CsvRow> parse_csv(std::string_view text);

// One row as CSV with CRLF at its end: fields quoted only where needed.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace kva::kvatool
