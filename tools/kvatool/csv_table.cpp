#include "kvatool/csv_table.h"

#include <csv.h>

namespace kva::kvatool {

namespace {

struct Collector {
    std::vector<CsvRow> rows;
    CsvRow row;     // row.line is 0 until a line of the row has been fed
    long line = 1;  // the line being fed to the parser
};

void on_field(void* data, std::size_t length, void* context) {
    auto* c = static_cast<Collector*>(context);
    c->row.fields.emplace_back(static_cast<const char*>(data), length);
}

void on_row_end(int, void* context) {
    auto* c = static_cast<Collector*>(context);
    const std::size_t width = c->row.fields.size();
    c->rows.push_back(std::move(c->row));
    c->row = CsvRow{};
    c->row.fields.reserve(width);  // rows tend to be as wide as the last one
}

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

bool blank(std::string_view chunk) {
    return chunk.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

constexpr unsigned char STRICT = CSV_STRICT | CSV_STRICT_FINI;

class Parser {
public:
    Parser() {
        if (csv_init(&p_, STRICT) != 0) throw CsvError(0, "cannot start the CSV parser");
    }
    ~Parser() { csv_free(&p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Feeds chunk; false on a field that is really broken. A quote inside
    // a field that does not begin with one (37°36'37.8"N, 5'11") is text,
    // as spreadsheets take it: the strict parser stops at it, and it is fed
    // once more without strictness. A quoted field followed by more text
    // ("Jo"hn) stays an error; there is no telling what was meant.
    bool feed(std::string_view chunk, Collector& c) {
        while (!chunk.empty()) {
            std::size_t done = csv_parse(&p_, chunk.data(), chunk.size(), on_field, on_row_end, &c);
            chunk.remove_prefix(done);
            if (chunk.empty()) break;
            if (csv_error(&p_) != CSV_EPARSE || p_.quoted || chunk.front() != '"') return false;
            csv_set_opts(&p_, STRICT & ~CSV_STRICT);
            std::size_t quote = csv_parse(&p_, chunk.data(), 1, on_field, on_row_end, &c);
            csv_set_opts(&p_, STRICT);
            if (quote != 1) return false;
            chunk.remove_prefix(1);
        }
        return true;
    }
    int error() { return csv_error(&p_); }
    int finish(Collector& c) { return csv_fini(&p_, on_field, on_row_end, &c); }

private:
    csv_parser p_{};
};

}  // namespace

std::vector<CsvRow> parse_csv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parser parser;
    Collector c;
    // Fed one line at a time so that rows and errors know their line. A
    // line ends where the parser may end a row: at LF, CR LF or a lone CR
    // (the line end of old Macintosh files), so each row starts a line.
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        else end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        std::string_view chunk = text.substr(at, end - at);
        // A row starts on the first line fed after the last one ended; a
        // blank line there starts none (the parser skips it).
        if (c.row.line == 0 && !blank(chunk)) c.row.line = c.line;
        if (!parser.feed(chunk, c)) throw CsvError(c.line, parse_error_words(parser.error()));
        at = end;
        ++c.line;
    }
    long open_line = c.row.line;
    if (parser.finish(c) != 0)
        throw CsvError(open_line ? open_line : c.line - 1, "a quoted field is not closed");
    return std::move(c.rows);
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& f = fields[i];
        bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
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
