#pragma once
// Reading CSV text (RFC 4180) into rows, through libcsv.
#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <csv.h>

namespace kva::kvatool {

struct CsvRow {
    long line = 0;  // line of the text on which the row starts
    std::vector<std::string> fields;
};

struct CsvError : std::runtime_error {
    CsvError(long line_number, const std::string& what) : std::runtime_error(what), line(line_number) {}
    long line;
};

// The most a row may take, so that reading stays within bounded memory
// whatever the input: its lines together, and its fields.
constexpr std::size_t MAX_ROW_BYTES = 1 << 20;
constexpr std::size_t MAX_ROW_FIELDS = 10000;

// Reads CSV as it comes, a row at a time, from a source that fills a
// buffer and says how many bytes it gave (0 at the end; it throws on a
// failure). Blank lines are skipped; a UTF-8 byte order mark at the start
// is dropped. Blanks around an unquoted field are dropped, those inside
// quotes kept; a quote inside an unquoted field is text. A quoted field
// that is not closed, or that text follows, and a row beyond the bounds
// above throw CsvError with its line.
class CsvReader {
public:
    using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

    explicit CsvReader(Source source);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next row into row; false at the end of the text.
    bool next(CsvRow& row);
    // The lines passed since the last call that hold blanks or tabs and
    // nothing else (no row, but not empty either).
    std::vector<long> take_blank_lines();
    // The start of the text's first line (up to 64 KB), for hints.
    const std::string& first_line() const { return first_line_; }

    // For libcsv's callbacks.
    void add_field(const char* data, std::size_t length);
    void end_row();

private:
    bool fill();
    std::size_t line_end_from(std::size_t from);
    void feed(std::string_view piece);
    void end_line();
    void finish();

    Source source_;
    csv_parser parser_{};
    std::string buffer_;
    std::size_t at_ = 0;
    // Where the next CR and LF of the buffer are, from where they were last
    // looked for (the buffer's size when there is none).
    static constexpr std::size_t NOT_LOOKED = static_cast<std::size_t>(-1);
    std::size_t next_cr_ = NOT_LOOKED, next_lf_ = NOT_LOOKED;
    bool ended_ = false;       // the source gave its last byte
    bool started_ = false;     // the byte order mark has been looked for
    bool finished_ = false;    // the parser has been given the end
    long line_ = 1;            // the line being fed
    bool line_has_text_ = false, line_has_blanks_ = false;
    std::size_t line_bytes_ = 0;
    CsvRow row_;               // row_.line is 0 until a line of the row has been fed
    std::size_t row_width_ = 0;  // the fields of row_ read so far (the rest hold texts of an older row)
    std::vector<std::string> spare_fields_;  // of a row handed out and given back
    std::size_t row_bytes_ = 0;
    std::deque<CsvRow> ready_;
    std::vector<long> blank_lines_;
    std::string first_line_;
};

// All rows of text, the header row first, read as CsvReader reads them.
std::vector<CsvRow> parse_csv(std::string_view text);

// One row as CSV with CRLF at its end: fields quoted only where needed.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace kva::kvatool
