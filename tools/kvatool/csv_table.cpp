#include "kvatool/csv_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kva::kvatool {

namespace {

// A piece without the line end it may end in (it holds no other).
std::string_view without_line_end(std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
    return piece;
}

constexpr std::size_t CHUNK_BYTES = 65536;
constexpr std::size_t FIRST_LINE_BYTES = 65536;

void on_field(void* data, std::size_t length, void* context) {
    static_cast<CsvReader*>(context)->add_field(static_cast<const char*>(data), length);
}

void on_row_end(int, void* context) { static_cast<CsvReader*>(context)->end_row(); }

// What went wrong, in words for the command line.
std::string parse_error_words(int error) {
    switch (error) {
        case CSV_EPARSE:
            return "badly quoted field: text follows its closing quote (a quote inside a quoted field is written "
                   "twice)";
        case CSV_ENOMEM: return "out of memory";
        case CSV_ETOOBIG: return "a field is too large to read";
        default: return "the CSV could not be read";
    }
}

std::string too_many_columns_words() {
    return "the row has more than " + std::to_string(MAX_ROW_FIELDS) + " columns (not a CSV file)";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr unsigned char STRICT = CSV_STRICT | CSV_STRICT_FINI;

}  // namespace

CsvReader::CsvReader(Source source) : source_(std::move(source)) {
    if (csv_init(&parser_, STRICT) != 0) throw CsvError(0, "cannot start the CSV parser");
    // The parser grows its field buffer by this much at a time: a long
    // field is not copied over and over.
    csv_set_blk_size(&parser_, CHUNK_BYTES);
}

CsvReader::~CsvReader() { csv_free(&parser_); }

void CsvReader::add_field(const char* data, std::size_t length) {
    // Beyond the bound the row is refused once the piece is fed (an
    // exception may not pass through libcsv).
    if (row_width_ > MAX_ROW_FIELDS) return;
    // Into the text of a row handed out before where there is one: its
    // room is kept.
    if (row_width_ < row_.fields.size()) row_.fields[row_width_].assign(data, length);
    else row_.fields.emplace_back(data, length);
    ++row_width_;
}

void CsvReader::end_row() {
    row_.fields.resize(row_width_);
    ready_.push_back(std::move(row_));
    // The next row is read into the fields of one the caller has done with.
    row_.line = 0;
    row_.fields.swap(spare_fields_);
    spare_fields_.clear();
    row_width_ = 0;
    row_bytes_ = 0;
}

std::vector<long> CsvReader::take_blank_lines() { return std::exchange(blank_lines_, {}); }

// Reads more of the source behind what is left; false at its end.
bool CsvReader::fill() {
    if (ended_) return false;
    buffer_.erase(0, at_);
    at_ = 0;
    next_cr_ = next_lf_ = NOT_LOOKED;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + CHUNK_BYTES);
    const std::size_t got = source_(buffer_.data() + kept, CHUNK_BYTES);
    buffer_.resize(kept + got);
    ended_ = got == 0;
    return got != 0;
}

// Feeds a piece of one line, its line end (LF, CR LF or a lone CR) last if
// it has one. A quote inside a field that does not begin with one
// (37°36'37.8"N, 5'11") is text, as spreadsheets take it: the strict parser
// stops at it, and it is fed once more without strictness. A quoted field
// followed by more text ("Jo"hn) stays an error; there is no telling what
// was meant.
void CsvReader::feed(std::string_view piece) {
    const bool line_end = !piece.empty() && (piece.back() == '\n' || piece.back() == '\r');
    std::string_view text = without_line_end(piece);
    const bool has_text = std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); });
    line_has_text_ = line_has_text_ || has_text;
    line_has_blanks_ = line_has_blanks_ || !text.empty();
    if (line_ == 1 && first_line_.size() < FIRST_LINE_BYTES)
        first_line_.append(text.substr(0, FIRST_LINE_BYTES - first_line_.size()));
    // A row starts on the first line fed after the last one ended; a blank
    // line there starts none (the parser skips it).
    if (row_.line == 0 && has_text) row_.line = line_;
    line_bytes_ += piece.size();
    if (row_.line != 0) row_bytes_ += piece.size();
    if (row_bytes_ > MAX_ROW_BYTES)
        throw CsvError(row_.line, "the row is longer than 1 MB (a quoted field that is never closed, or not a CSV "
                                  "file)");
    if (line_bytes_ > MAX_ROW_BYTES) throw CsvError(line_, "the line is longer than 1 MB (not a CSV file)");

    while (!piece.empty()) {
        std::size_t done = csv_parse(&parser_, piece.data(), piece.size(), on_field, on_row_end, this);
        piece.remove_prefix(done);
        if (piece.empty()) break;
        if (csv_error(&parser_) != CSV_EPARSE || parser_.quoted || piece.front() != '"')
            throw CsvError(line_, parse_error_words(csv_error(&parser_)));
        csv_set_opts(&parser_, STRICT & ~CSV_STRICT);
        std::size_t quote = csv_parse(&parser_, piece.data(), 1, on_field, on_row_end, this);
        csv_set_opts(&parser_, STRICT);
        if (quote != 1) throw CsvError(line_, parse_error_words(csv_error(&parser_)));
        piece.remove_prefix(1);
    }
    const bool row_too_wide = row_width_ > MAX_ROW_FIELDS;
    if (row_too_wide || (!ready_.empty() && ready_.back().fields.size() > MAX_ROW_FIELDS))
        throw CsvError(row_too_wide ? row_.line : ready_.back().line, too_many_columns_words());
    if (line_end) end_line();
}

void CsvReader::end_line() {
    if (row_.line == 0 && !line_has_text_ && line_has_blanks_) blank_lines_.push_back(line_);
    ++line_;
    line_has_text_ = line_has_blanks_ = false;
    line_bytes_ = 0;
}

void CsvReader::finish() {
    if (line_bytes_ > 0) {
        const long last = line_;
        end_line();
        line_ = last;
    } else {
        --line_;
    }
    // line_ is now the last line of the text (0 for none).
    const long open_line = row_.line;
    if (csv_fini(&parser_, on_field, on_row_end, this) != 0)
        throw CsvError(open_line ? open_line : line_, "a quoted field is not closed");
    if (!ready_.empty() && ready_.back().fields.size() > MAX_ROW_FIELDS)
        throw CsvError(ready_.back().line, too_many_columns_words());
}

// Where the first CR or LF of the buffer lies at or after from (npos:
// none). Each is looked for with memchr only once the reader has passed
// where it was last found: a file of one kind of line end costs one look
// at each byte, not one per line.
std::size_t CsvReader::line_end_from(std::size_t from) {
    auto next = [&](char c, std::size_t& at) {
        if (at < from || at == NOT_LOOKED) {
            const void* found = std::memchr(buffer_.data() + from, c, buffer_.size() - from);
            at = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) : buffer_.size();
        }
        return at;
    };
    const std::size_t end = std::min(next('\n', next_lf_), next('\r', next_cr_));
    return end < buffer_.size() ? end : std::string::npos;
}

bool CsvReader::next(CsvRow& row) {
    if (!started_) {
        while (buffer_.size() - at_ < 3 && fill()) {
        }
        if (std::string_view(buffer_).substr(at_).starts_with("\xEF\xBB\xBF")) at_ += 3;
        started_ = true;
    }
    while (ready_.empty() && !finished_) {
        std::size_t end = line_end_from(at_);
        if (end == std::string::npos) {
            if (at_ < buffer_.size()) {
                feed(std::string_view(buffer_).substr(at_));
                at_ = buffer_.size();
            }
            if (!fill()) {
                finish();
                finished_ = true;
            }
            continue;
        }
        if (buffer_[end] == '\r' && end + 1 == buffer_.size() && !ended_) {
            // Whether an LF follows the CR is in the next part of the text.
            feed(std::string_view(buffer_).substr(at_, end - at_));
            at_ = end;
            fill();
            continue;
        }
        end += buffer_[end] == '\r' && end + 1 < buffer_.size() && buffer_[end + 1] == '\n' ? 2u : 1u;
        feed(std::string_view(buffer_).substr(at_, end - at_));
        at_ = end;
    }
    if (ready_.empty()) return false;
    row.line = ready_.front().line;
    row.fields.swap(ready_.front().fields);
    // The fields row held before are kept for a row to come.
    if (ready_.front().fields.capacity() > spare_fields_.capacity()) spare_fields_.swap(ready_.front().fields);
    ready_.pop_front();
    return true;
}

std::vector<CsvRow> parse_csv(std::string_view text) {
    CsvReader reader([&text](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size());
        std::copy_n(text.data(), n, buffer);
        text.remove_prefix(n);
        return n;
    });
    std::vector<CsvRow> rows;
    for (CsvRow row; reader.next(row);) rows.push_back(std::move(row));
    return rows;
}
std::string csv_line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& f = fields[i];
        const bool special =
            std::any_of(f.begin(), f.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
        bool quote = special ||
                     (!f.empty() && (f.front() == ' ' || f.front() == '\t' || f.back() == ' ' || f.back() == '\t'));
        if (!quote) {
            out += f;
            continue;
        }
        out += '"';
        for (char ch : f) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

}  // namespace kva::kvatool
