// kvatool import: CSV rows into a name file, read as they come.
#include "kvatool/kvatool.h"
#include "namefile/field_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <span>
#include <sstream>
#include <unordered_map>

#include "kvatool/address_books.h"
#include "kvatool/charsets.h"
#include "kvatool/contact.h"
#include "kvatool/csv_table.h"
#include "kvatool/duplicates.h"
#include "kvatool/ldif.h"
#include "kvatool/map_template.h"
#include "kvatool/vcard.h"
#include "kvatool/name_files.h"
#include "platform/disk/posix_disk.h"
#include "platform/shared/device_error.h"
#include "kvatool/path_file.h"
#include "kvatool/plain_text.h"
#include "kvatool/text_convert.h"
#include "text/ascii_case.h"
#include "text/cp437.h"
#include "platform/shared/home_country.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/shared/unique_fd.h"

namespace kva::kvatool {

namespace {

using namefile::FIELD_WIDTHS;
using namefile::NameIndex;
using namefile::NameRecord;

std::string headers_found(const std::vector<std::string>& header) {
    std::string out;
    for (const std::string& h : header) out += (out.empty() ? "" : ", ") + ("\"" + harmless(h) + "\"");
    return out.empty() ? "(none)" : out;
}

// ---- import

// Where a field is taken from: CSV columns, joined with blanks, or a
// template: literals[0] columns[0] literals[1] ... columns[n-1] literals[n].
struct FieldSource {
    std::vector<std::size_t> columns;
    std::vector<std::string> literals;  // empty unless a template
};
using FieldColumns = std::array<FieldSource, CSV_FIELDS>;

std::optional<int> field_named(std::string_view name) {
    std::string n = lower_trimmed(name);
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (n == FIELD_NAMES[static_cast<std::size_t>(f)]) return f;
    return std::nullopt;
}

std::optional<std::size_t> column_named(const std::vector<std::string>& header, std::string_view name) {
    std::string n = lower_trimmed(name);
    for (std::size_t c = 0; c < header.size(); ++c)
        if (lower_trimmed(header[c]) == n) return c;
    return std::nullopt;
}

struct MapError {
    int status;
    std::string text;
};

// A --map that names a column the CSV lacks.
MapError no_column(const std::string& map, const std::string& column, const std::vector<std::string>& header) {
    return MapError{EXIT_FAILED, "--map " + harmless(map) + ": the CSV has no column \"" +
                                     harmless(trimmed(column, SPACES_AND_TABS)) + "\"; its headers are " +
                                     headers_found(header)};
}

}  // namespace

std::optional<std::string> map_problem(const std::string& m) {
    std::size_t eq = m.find('=');
    if (eq == std::string::npos || !field_named(m.substr(0, eq)))
        return "--map " + harmless(m) +
               ": give FIELD=COLUMN with FIELD one of name, add1, add2, add3, dear, phone, misc1, misc2, code";
    if (trimmed(m.substr(eq + 1), SPACES_AND_TABS).empty())
        return "--map " + harmless(m) + ": give the COLUMN to take the field from";
    if (m.find_first_of("{}", eq) != std::string::npos) {
        TemplateParts parts = template_parts(std::string_view(m).substr(eq + 1));
        if (!parts.problem.empty()) return "--map " + harmless(m) + ": " + parts.problem;
    }
    return std::nullopt;
}

std::optional<std::string> repeated_map_problem(const std::vector<std::string>& maps) {
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const auto field = field_named(maps[i].substr(0, maps[i].find('=')));
        for (std::size_t k = 0; field && k < i; ++k)
            if (field_named(maps[k].substr(0, maps[k].find('='))) == field)
                return "--map " + harmless(maps[i]) + ": " + FIELD_NAMES[static_cast<std::size_t>(*field)] +
                       " is already taken from --map " + harmless(maps[k]) + " (give each field once)";
    }
    return std::nullopt;
}

namespace {

// A hint for a CSV whose header row seems to be split by semicolons or
// tabs instead of commas; "" for one that does not.
std::string separator_hint(std::string_view header) {
    const char* used = header.find(';') != std::string_view::npos    ? "semicolons"
                       : header.find('\t') != std::string_view::npos ? "tabs"
                                                                       : nullptr;
    if (!used) return "";
    return std::string("columns must be separated by commas, not ") + used +
           ": save the file as comma-separated CSV";
}

// The columns one --map (already found sound) takes its field from:
// a header as it stands, the columns of a template, or columns joined by
// '+'.
std::optional<MapError> source_of_map(const std::vector<std::string>& header, const std::string& m,
                                      FieldSource& source) {
    std::string spec = m.substr(m.find('=') + 1);
    if (auto whole = column_named(header, spec)) {
        source.columns.push_back(*whole);  // a header that itself holds '+' or braces
        return std::nullopt;
    }
    if (spec.find_first_of("{}") != std::string::npos) {
        TemplateParts parts = template_parts(spec);
        for (const std::string& name : parts.names) {
            auto c = column_named(header, name);
            if (!c) return no_column(m, name, header);
            source.columns.push_back(*c);
        }
        source.literals = std::move(parts.literals);
        return std::nullopt;
    }
    std::size_t at = 0;
    for (;;) {
        std::size_t plus = spec.find('+', at);
        std::string part = spec.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        auto c = column_named(header, part);
        if (!c) return no_column(m, part, header);
        source.columns.push_back(*c);
        if (plus == std::string::npos) return std::nullopt;
        at = plus + 1;
    }
}

// Places the fields: --map first, then the columns named like a field.
std::optional<MapError> place_fields(const std::vector<std::string>& header, const std::vector<std::string>& maps,
                                     FieldColumns& columns) {
    if (auto problem = repeated_map_problem(maps)) return MapError{EXIT_USAGE, *problem};
    std::array<bool, CSV_FIELDS> mapped{};
    for (const std::string& m : maps) {
        if (auto problem = map_problem(m)) return MapError{EXIT_USAGE, *problem};
        const int field = *field_named(m.substr(0, m.find('=')));
        FieldSource source;
        if (auto problem = source_of_map(header, m, source)) return problem;
        columns[static_cast<std::size_t>(field)] = std::move(source);
        mapped[static_cast<std::size_t>(field)] = true;
    }
    bool any = false;
    for (int f = 0; f < CSV_FIELDS; ++f) {
        auto fi = static_cast<std::size_t>(f);
        if (!mapped[fi]) {
            if (auto c = column_named(header, FIELD_NAMES[fi])) columns[fi] = {{*c}, {}};
        }
        any = any || !columns[fi].columns.empty();
    }
    if (!any) {
        std::string all;
        for (const std::string& h : header) all += h;
        std::string hint = separator_hint(all);
        return MapError{EXIT_FAILED, "no column of the CSV can be placed; its headers are " + headers_found(header) +
                                         " (" + (hint.empty() ? "name them with --map FIELD=COLUMN" : hint) + ")"};
    }
    // Every name has a NAME: rows without one would be names the program
    // cannot list or find.
    if (columns[namefile::F_NAME].columns.empty())
        return MapError{EXIT_FAILED, "no column gives the NAME; its headers are " + headers_found(header) +
                                         " (name the column with --map name=COLUMN)"};
    return std::nullopt;
}

// The last line of the text a row stands on: its fields may hold line
// ends (LF, CR LF or a lone CR).
long last_line_of(const CsvRow& row) {
    long line = row.line;
    for (const std::string& field : row.fields) {
        bool after_cr = false;
        for (char c : field) {
            if (c == '\r' || (c == '\n' && !after_cr)) ++line;
            after_cr = c == '\r';
        }
    }
    return line;
}

// The characters a conversion could not read (U+FFFD) become '?', told
// once for the row.
void mark_unreadable(CsvRow& row, const std::string& charset, std::ostream& notes) {
    const std::string_view bad = REPLACEMENT_CHARACTER;
    for (std::string& field : row.fields)
        for (std::size_t at = field.find(bad); at != std::string::npos; at = field.find(bad, at + 1))
            field.replace(at, bad.size(), "?");
    notes << "kvatool: line " << row.line << ": bytes that are not valid " << harmless(charset)
          << " became \"?\"\n";
}

// UTF-8 text for a note: its first 60 characters, and "..."
// when there is more.
std::string start_of(std::string_view text) {
    std::size_t at = 0;
    for (int count = 0; at < text.size() && count < 60; ++count)
        do ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    return at < text.size() ? std::string(text.substr(0, at)) + "..." : std::string(text);
}

// Blank, or a whole number from 1 to 9999.
bool valid_code(const std::string& code) { return code.empty() || namefile::code_number(code); }

// The text of a field in one row: one column as it stands (the parser has
// dropped the blanks around an unquoted field, and those inside quotes
// are meant), joined columns trimmed first and a template filled in, in
// joined (whose room is kept). The text is that of row or of joined.
std::string_view text_of_field(const FieldSource& source, const CsvRow& row, std::string& joined) {
    const std::vector<std::size_t>& from = source.columns;
    if (!source.literals.empty()) {
        joined = filled_template(source.literals, source.columns, row.fields);
        return joined;
    }
    if (from.size() == 1) return from[0] < row.fields.size() ? std::string_view(row.fields[from[0]]) : "";
    joined.clear();
    for (std::size_t c : from) {
        std::string_view part = c < row.fields.size() ? std::string_view(row.fields[c]) : "";
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (part.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return joined;
}

// Field f of the record, field, from the text joined for it: in code page
// 437 (converted in text, whose room is kept), fitted to its width, each
// change told on err. The last line of the address keeps its postal code
// whole.
void fitted_field(int f, std::string_view joined, long line, bool last_address_line, Cp437Text& text,
                  std::string& field, std::ostream& err) {
    cp437_for_import(joined, text);
    std::string& t = text.text;
    if (!t.empty() && t.back() == ' ') namefile::trim_right(t);
    const char* label = FIELD_NAMES[static_cast<std::size_t>(f)];
    auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]);
    if (f == namefile::F_CODE && !valid_code(t)) {
        // The editor lets any four characters stand in CODE: the text is
        // kept, up to its width (checked whole: "10000" is not "1000").
        std::string kept = t.substr(0, width);
        namefile::trim_right(kept);
        err << "kvatool: line " << line << ": code \"" << platform::cp437_as_utf8(t)
            << "\" is not a number from 1 to 9999; "
            << (kept == t ? std::string("kept as it is") : "kept as \"" + platform::cp437_as_utf8(kept) + "\"")
            << "\n";
        t = std::move(kept);
    }
    // The notes below are for text that is kept.
    if (text.invalid_utf8 && !t.empty())
        err << "kvatool: line " << line << ": " << label
            << ": not valid UTF-8, those bytes became \"?\" (is the text in another character set? name it "
               "with --encoding)\n";
    if (text.transliterated && !t.empty())
        err << "kvatool: line " << line << ": " << label << ": \""
            << harmless(start_of(trimmed(joined, SPACES_AND_TABS))) << "\" is written \""
            << start_of(platform::cp437_as_utf8(t)) << "\"\n";
    if (text.replaced && !t.empty())
        err << "kvatool: line " << line << ": " << label << ": characters that code page 437 lacks became \"?\"\n";
    if (std::optional<LastLineCut> cut = last_address_line ? last_line_cut(t, width) : std::nullopt) {
        err << "kvatool: line " << line << ": " << label << ": the place \"" << platform::cp437_as_utf8(cut->place)
            << "\" is "
            << (cut->kept_place.empty() ? std::string("left out")
                                        : "cut to \"" + platform::cp437_as_utf8(cut->kept_place) + "\"")
            << " to keep the postal code \"" << platform::cp437_as_utf8(cut->code) << "\"\n";
        t = std::move(cut->line);
    } else if (t.size() > width) {
        t.resize(width);
        namefile::trim_right(t);
        err << "kvatool: line " << line << ": " << label << ": cut to " << width << " characters\n";
    }
    field = t;  // copied: the room of text is kept for the next field
}

// The room record_of_row works in, kept from row to row.
struct RowRoom {
    std::array<std::string, CSV_FIELDS> joined;  // the texts of fields of more than one column
    std::array<std::string_view, CSV_FIELDS> texts;
    Cp437Text converted;
};

// The record of one row; notes about it go to err. False when the row is
// to be left out.
bool record_of_row(const CsvRow& row, const FieldColumns& columns, RowRoom& room, NameRecord& r, std::ostream& err) {
    r.clear();
    bool any_text = false;
    for (std::size_t f = 0; f < room.texts.size(); ++f) room.texts[f] = text_of_field(columns[f], row, room.joined[f]);
    // The last address line is ADD3, or ADD2 when ADD3 is blank.
    const std::string_view add3 = room.texts[namefile::F_ADD3];
    const int last_line = find_none(add3, BLANKS_AND_LINE_ENDS) == std::string_view::npos ? namefile::F_ADD2
                                                                                          : namefile::F_ADD3;
    for (int f = 0; f < CSV_FIELDS; ++f) {
        const std::string_view text = room.texts[static_cast<std::size_t>(f)];
        if (text.empty()) continue;  // the field stays blank, with nothing to tell
        fitted_field(f, text, row.line, f == last_line, room.converted, r[f], err);
        any_text = any_text || !r[f].empty();
    }
    if (!any_text) {
        err << "kvatool: line " << row.line << ": no text for any field; skipped\n";
        return false;
    }
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    return true;
}

// Opens the CSV at path for reading (a pipe will do, a folder will not);
// "-" is standard input.
platform::UniqueFd open_csv(const std::string& path, std::ostream& err) {
    platform::UniqueFd fd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                      : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    const int failed = !fd.valid() || ::fstat(fd.get(), &st) != 0 ? errno : 0;
    if (failed == 0 && S_ISDIR(st.st_mode)) {
        err << "kvatool: " << harmless(path) << ": " << not_a_file_words(PathKind{.exists = true, .folder = true})
            << "\n";
        return {};
    }
    if (failed != 0) {
        err << "kvatool: " << harmless(path) << ": " << system_words(failed) << "\n";
        return {};
    }
    return fd;
}

// Reads what there is of the file, as read(2) does; CsvText::ReadError
// (its errno) on failure.
std::size_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw CsvText::ReadError{errno};
    }
}

// Opens the name file an import goes into, its writes handed over in runs;
// on failure tells why on err. without_name: a new file is made without a
// name until its index is stored (see store_and_close).
std::unique_ptr<NameFile> open_for_import(const std::string& path, namefile::OpenMode mode, std::ostream& err,
                                          bool without_name = false) {
    return opened(path, mode, false, true, err, without_name);
}

// A column is found by its header, and only the first of those headed
// alike is read: says so for each header that places a field.
void tell_of_columns_headed_alike(const std::vector<std::string>& header, const FieldColumns& columns,
                                  const std::string& csv_shown, std::ostream& err) {
    std::vector<bool> told(header.size());
    for (const FieldSource& source : columns) {
        for (std::size_t c : source.columns) {
            if (told[c]) continue;
            told[c] = true;
            std::vector<std::size_t> alike = {c};
            for (std::size_t d = c + 1; d < header.size(); ++d) {
                if (lower_trimmed(header[d]) != lower_trimmed(header[c])) continue;
                alike.push_back(d);
                told[d] = true;
            }
            if (alike.size() < 2) continue;
            std::string list;
            for (std::size_t i = 0; i < alike.size(); ++i)
                list += (i == 0 ? "" : i + 1 == alike.size() ? " and " : ", ") + std::to_string(alike[i] + 1);
            err << "kvatool: " << csv_shown << ": columns " << list << " are headed alike (\"" << harmless(header[c])
                << "\"); only column " << c + 1 << " is read\n";
        }
    }
}

// ---- the name of a name file

// A name like name that the prompts take: the characters a DOS name may
// hold, in capitals, 8 at most before the point and 3 after it.
std::string dos_name_like(std::string_view name) {
    std::size_t dot = name.rfind('.');
    auto part = [](std::string_view text, std::size_t width) {
        std::string out;
        for (char c : text)
            if (out.size() < width && c != '.' && static_cast<unsigned char>(c) < 0x80 &&
                typeable(std::string_view(&c, 1)))
                out += platform::ascii_upper(c);
        return out;
    };
    std::string base = part(name.substr(0, dot), 8);
    std::string ext = dot == std::string_view::npos ? "" : part(name.substr(dot + 1), 3);
    if (base.empty()) base = "NAMES";
    return ext.empty() ? base : base + "." + ext;
}

// Warns when KORVELLA could not open the name file at path by its name.
void warn_of_untypeable_name(const std::string& path, std::ostream& err) {
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (typeable(name)) return;
    err << "kvatool: warning: " << harmless(path)
        << ": KORVELLA cannot open a file of this name (it takes names of up to 8 letters, digits or marks, "
           "a point and up to 3 more, without blanks); a name that works there: "
        << dos_name_like(name) << "\n";
}

// ---- an import cut short

// A name handed to the name file by an import.
// A row of the CSV on its way into the name file: the record made of it
// as it is written (with its keys), and once sent the slot it went to. It is
// kept as the record's bytes: a fifth of the memory of its fields as
// strings, and no allocation of its own.
struct SentName {
    long line;  // where its row starts in the CSV
    platform::RecordBytes bytes;
    int slot = 0;
};

// After an import that stopped (stop_line: the row it stopped at, or 0)
// or whose index could not be stored: reads the name file back and tells
// which names went in and are kept, so that none is imported twice.
void tell_what_is_kept(const std::string& path, std::span<const SentName> sent, long stop_line,
                       std::ostream& err) {
    const std::string shown = harmless(path);
    if (path_kind(path).size == 0) {
        err << "kvatool: " << shown << ": no name went in; the file is empty, and an import into it starts it anew\n";
        return;
    }
    OpenedFile opening = open_name_file(path, namefile::OPEN_EXISTING, true);
    if (!opening.file) {
        err << "kvatool: " << shown << ": the file does not open (" << opening.failure
            << "); none of the names imported can be counted on\n";
        return;
    }
    namefile::NameIndex& names = opening.file->names;
    std::vector<long> missing;
    try {
        for (const SentName& n : sent) {
            if (namefile::read_name_record(*names.file, n.slot) != namefile::decode_name_record(n.bytes))
                missing.push_back(n.line);
        }
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << shown << ": cannot be read back: " << error_words(e.number()) << "\n";
        return;
    }
    namefile::count_names(names);
    const std::size_t kept = sent.size() - missing.size();
    std::ostringstream says;
    says << "kvatool: " << shown << ": ";
    if (sent.empty())
        says << "no name went in";
    else if (kept == 0)
        says << "none of the " << sent.size() << " names imported is kept";
    else if (kept == sent.size())
        says << (kept == 1 ? "the name imported went in and is kept" : "all " + std::to_string(kept) +
                                                                          " names imported went in and are kept");
    else
        says << kept << " of the " << sent.size() << " names imported went in and " << (kept == 1 ? "is" : "are")
             << " kept";
    says << " (" << names.name_count << " in the file)";
    // The names not in are those of the last rows sent, as the records
    // reach the disk in slot order; say so only when it holds.
    auto last_sent = sent.end() - static_cast<std::ptrdiff_t>(missing.size());
    bool last_rows = std::equal(missing.begin(), missing.end(), last_sent,
                                [](long line, const SentName& n) { return line == n.line; });
    long from = !missing.empty() ? missing.front() : stop_line;
    if (last_rows && from != 0) {
        says << "; the rows from line " << from << " on are not in it: import only those again";
    } else if (!missing.empty()) {
        says << "; the rows of these lines are not in it: import only those again:";
        for (long line : missing) says << " " << line;
        if (stop_line != 0) says << " and from line " << stop_line << " on";
    }
    err << says.str() << "\n";
    if (opening.outcome == namefile::OpenOutcome::rebuilt)
        err << "kvatool: " << shown << ": its index is rebuilt from the name records when it is opened\n";
}

// ---- an import, step by step

// The file an import reads. Its start tells vCard from CSV: it is read
// first and then handed on before the rest.
struct ImportSource {
    platform::UniqueFd fd;
    std::string start;
    std::size_t start_at = 0;  // how much of start is handed on
    bool vcard = false;
    bool ldif = false;  // LDIF, read as its bytes are (UTF-8)
    // A CSV, or a vCard in UTF-16, read through its character set as
    // UTF-8; nothing for another vCard file, read as its bytes are (each
    // property names its own character set).
    std::optional<CsvText> text;

    // The bytes as the file holds them: its start, then the rest.
    std::size_t raw(char* buffer, std::size_t size) {
        if (start_at < start.size()) {
            const std::size_t n = std::min(size, start.size() - start_at);
            std::copy_n(start.data() + start_at, n, buffer);
            start_at += n;
            return n;
        }
        return read_some(fd.get(), buffer, size);
    }
    // The text it is read as.
    std::size_t read(char* buffer, std::size_t size) { return text ? text->read(buffer, size) : raw(buffer, size); }
};

// Reads the start of the file: up to 4 KB, or less once a line with text
// that is not a comment ("#", as LDIF has them) has come whole (a pipe may
// hand over a few bytes at a time). CsvText::ReadError on failure.
std::string start_of_file(int fd) {
    constexpr std::size_t START_BYTES = 4096;
    std::string start;
    for (;;) {
        const std::size_t had = start.size();
        start.resize(START_BYTES);
        const std::size_t got = read_some(fd, start.data() + had, START_BYTES - had);
        start.resize(had + got);
        std::size_t text = start.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        while (text != std::string::npos && start[text] == '#') {
            const std::size_t end = start.find('\n', text);
            text = end == std::string::npos ? end : start.find_first_not_of(" \t\r\n", end);
        }
        if (got == 0 || start.size() == START_BYTES ||
            (text != std::string::npos && start.find('\n', text) != std::string::npos))
            return start;
    }
}

// Opens the file at csv_path into source and tells what it is; the exit
// status when it cannot be read so.
std::optional<int> open_source(const std::string& csv_path, const std::string& csv_shown,
                               const std::vector<std::string>& maps, const ImportOptions& options,
                               ImportSource& source, std::ostream& err) {
    source.fd = open_csv(csv_path, err);
    if (!source.fd.valid()) return EXIT_FAILED;
    try {
        source.start = start_of_file(source.fd.get());
    } catch (const CsvText::ReadError& e) {
        err << "kvatool: " << csv_shown << ": " << system_words(e.error) << "\n";
        return EXIT_FAILED;
    }
    // A vCard is told by its text: a UTF-16 one is decoded first, and read
    // through its character set as CSV is.
    const bool utf16 = starts_as_utf16(source.start);
    source.vcard = looks_like_vcard(utf8_of_start(source.start));
    if (source.vcard && (!maps.empty() || !options.from.empty() || options.encoding)) {
        err << "kvatool: " << csv_shown << ": is a vCard file; --map, --from and --encoding are for CSV files\n";
        return EXIT_USAGE;
    }
    source.ldif = !source.vcard && !utf16 && looks_like_ldif(source.start);
    if (!source.ldif && ldif_name(csv_path)) {
        err << "kvatool: " << csv_shown << ": is not LDIF (its first line is neither \"version:\" nor \"dn:\")\n";
        return EXIT_FAILED;
    }
    if (source.ldif && (!maps.empty() || !options.from.empty() || options.encoding)) {
        err << "kvatool: " << csv_shown << ": is an LDIF file; --map, --from and --encoding are for CSV files\n";
        return EXIT_USAGE;
    }
    if ((source.vcard && !utf16) || source.ldif) return std::nullopt;
    try {
        source.text.emplace(source.fd.get(), source.vcard ? std::nullopt : options.encoding, std::move(source.start));
    } catch (const CharsetError& e) {
        err << "kvatool: " << harmless(e.what()) << "\n";
        return EXIT_USAGE;
    } catch (const CsvText::ReadError& e) {
        err << "kvatool: " << csv_shown << ": " << system_words(e.error) << "\n";
        return EXIT_FAILED;
    }
    if (source.text->guessed())
        err << "kvatool: " << csv_shown
            << ": not UTF-8; read as Windows-1252 (name its character set with --encoding if it is another)\n";
    return std::nullopt;
}

void tell_blank_lines(CsvReader& reader, std::ostream& err) {
    for (long line : reader.take_blank_lines()) err << "kvatool: line " << line << ": nothing but blanks; skipped\n";
}

// How the rows of a CSV become records: in the layout of an address
// book's export, or from the fields placed on its columns.
struct RowLayout {
    FieldColumns columns;
    std::optional<AddressBookColumns> book;
};

// Reads the header row and chooses the layout from it; the exit status
// when no name can be read. Throws what the reader throws.
std::optional<int> read_layout(CsvReader& reader, const std::string& csv_shown, const std::vector<std::string>& maps,
                               const ImportOptions& options, RowLayout& layout, std::ostream& err) {
    CsvRow header;
    const bool any = reader.next(header);
    tell_blank_lines(reader, err);
    if (!any) {
        err << "kvatool: " << csv_shown << ": no header row\n";
        return EXIT_FAILED;
    }
    // Without --map, the header row of an address book's export (or
    // --from) chooses its layout.
    AddressBook book = address_book_of_header(header.fields);
    if (!options.from.empty()) book = address_book_named(options.from, header.fields).value_or(AddressBook::none);
    if (maps.empty() && book != AddressBook::none) {
        layout.book.emplace(book, header.fields);
        if (!layout.book->names_anything()) {
            err << "kvatool: " << csv_shown << ": no column of the " << address_book_words(book)
                << " layout gives a name; its headers are " << headers_found(header.fields) << "\n";
            return EXIT_FAILED;
        }
        err << "kvatool: " << csv_shown << ": read as the CSV of " << address_book_words(book)
            << (options.from.empty() ? ", known by its header row" : "") << "\n";
        return std::nullopt;
    }
    if (auto problem = place_fields(header.fields, maps, layout.columns)) {
        err << "kvatool: " << csv_shown << ": " << problem->text << "\n";
        return problem->status;
    }
    tell_of_columns_headed_alike(header.fields, layout.columns, csv_shown, err);
    return std::nullopt;
}

// The name file an import goes into.
struct ImportTarget {
    std::string path;
    std::string shown;
    // A missing file, or one created but never given a name, starts anew
    // once the input has been read; one that holds names is opened (and
    // held) before, to know its room.
    bool fresh = true;
    // Nothing is at the path (not even a link): the new file is made
    // without a name, and takes it whole once stored, so that an import
    // stopped on the way leaves no file at all, and the file is synced once.
    bool absent = true;
    std::size_t room = namefile::MAX_NAMES;
    std::unique_ptr<NameFile> file;
    // What the file holds, to tell a second import of the same rows.
    std::unordered_set<std::string> existing;
};

// Opens the name file at target.path when it holds names; the exit status
// when it cannot be imported into.
std::optional<int> open_target(ImportTarget& target, std::ostream& err) {
    PathKind kind = path_kind(target.path);
    if (kind.exists && !kind.regular) {
        err << "kvatool: " << target.shown << ": " << not_a_file_words(kind) << "\n";
        return EXIT_FAILED;
    }
    warn_of_untypeable_name(target.path, err);
    target.fresh = !kind.exists || kind.size == 0;
    // A link that leads nowhere is made a file through, as before.
    struct stat link {};
    target.absent = !kind.exists && ::lstat(target.path.c_str(), &link) != 0 && errno == ENOENT;
    if (target.fresh) return std::nullopt;
    target.file = open_for_import(target.path, namefile::OPEN_EXISTING, err);
    if (!target.file) return EXIT_FAILED;
    const int next = namefile::new_name_position(target.file->names);
    target.room = static_cast<std::size_t>(namefile::MAX_NAMES + 1 - next);
    try {
        target.existing = entry_keys(target.file->names);
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << target.shown << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }
    return std::nullopt;
}

// The rows (or cards) read, as records: those the file has room for are
// kept, the rest only counted.
class Intake {
public:
    Intake(const ImportTarget& target, bool skip_existing, std::ostream& err)
        : room_(target.room), existing_(target.existing), skip_existing_(skip_existing), err_(err) {
        rows.reserve(room_);  // only the pages that rows fill are ever touched
    }

    // make(r, notes) makes the record of a row or card; false when it is
    // left out. The notes on a row that is left out (already in the file)
    // would be for a name that is not imported: only why a row is skipped
    // is told then. A row past the room is only counted: it is not made at
    // all.
    template <class Make>
    void take(long line, const Make& make) {
        if (rows.size() >= room_) {
            if (left_out++ == 0) first_left_out = line;
            return;
        }
        NameRecord& r = record_;
        r.clear();
        notes_.str({});
        if (!make(r, notes_)) {
            tell_notes();
            return;
        }
        // (A new file holds nothing: no key is made for it.)
        const std::string key = existing_.empty() ? std::string() : entry_key(r);
        if (!key.empty() && existing_.contains(key)) {
            ++already_in;
            if (skip_existing_) return;
        }
        tell_notes();
        // The record is kept as it is written: with its keys. A contact
        // laid out with its postal code before the town gives its zip key
        // from that code; any other record from its last line.
        namefile::make_alpha_key(r);
        if (namefile::without_trailing_blanks(r[namefile::F_ZIP_KEY]).empty()) namefile::make_zip_key(r);
        namefile::encode_name_record(r, rows.emplace_back(SentName{line, {}}).bytes);
    }

    std::vector<SentName> rows;
    long left_out = 0, first_left_out = 0;
    long already_in = 0;  // rows whose name and first address line the file holds

private:
    // Most rows have no notes: standard error, which flushes at every
    // write, is not written to for them.
    void tell_notes() {
        if (!notes_.view().empty()) err_ << notes_.view();
    }

    std::size_t room_;
    const std::unordered_set<std::string>& existing_;
    bool skip_existing_;
    std::ostream& err_;
    std::ostringstream notes_;  // one for every row: a stream is costly to make
    NameRecord record_;         // one for every row: its fields keep their room
};

// Reads the cards of a vCard file into intake; the UIDs of those taken
// into uids, for the names where a card gave a UID that is not the name's
// own (then every name of that text has its UID kept, in the order of
// the cards, so that the n-th of them is given the n-th UID).
void read_cards(ImportSource& source, const std::string& home, Intake& intake, KeptUids& uids, std::ostream& err) {
    VcardReader cards([&source](char* buffer, std::size_t size) { return source.read(buffer, size); }, err);
    const std::size_t first_row = intake.rows.size();
    std::vector<std::string> row_uids;  // the UID of the card of each row taken, "" for none
    bool any_uid = false;
    std::string where;  // kept from card to card
    // "kvatool: card N (line L): ", its numbers written in place.
    using namespace std::string_view_literals;
    auto append_number = [&where](long n) {
        char digits[24];
        const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        where.append(digits, static_cast<std::size_t>(end - digits));
    };
    for (VcardEntry card; cards.next(card);) {
        where.assign("kvatool: card "sv);
        append_number(card.number);
        where.append(" (line "sv);
        append_number(card.line);
        where.append("): "sv);
        std::string uid;
        const std::size_t before = intake.rows.size();
        intake.take(card.line, [&](NameRecord& r, std::ostream& notes) {
            if (!record_of_card(card, home, where, r, notes)) return false;
            if (card.uid.empty() || KeptUids::keepable(card.uid)) uid = card.uid;
            else
                notes << where << "the UID is not kept (it holds a control character, or is longer than "
                      << MAX_UID_BYTES << " bytes); the card's name gives it another\n";
            return true;
        });
        if (intake.rows.size() == before) continue;
        any_uid = any_uid || !uid.empty();
        row_uids.push_back(std::move(uid));
    }
    // Without a UID on any card every name has its own: none is kept.
    if (!any_uid) return;
    std::vector<std::string> names;                                      // in the order of the cards
    std::unordered_map<std::string, std::vector<std::string>> uids_of;  // the UIDs of the cards of each name
    for (std::size_t i = 0; i < row_uids.size(); ++i) {
        // The name as the record holds it, without the blanks after it.
        const platform::RecordBytes& bytes = intake.rows[first_row + i].bytes;
        std::string name(reinterpret_cast<const char*>(bytes.data()), FIELD_WIDTHS[namefile::F_NAME]);
        namefile::trim_right(name);
        std::vector<std::string>& of_name = uids_of[name];
        if (of_name.empty()) names.push_back(name);
        of_name.push_back(std::move(row_uids[i]));  // "" for a card without one
    }
    for (const std::string& name : names) {
        std::vector<std::string>& of_name = uids_of[name];
        bool own = true;
        for (std::size_t i = 0; i < of_name.size(); ++i)
            own = own && (of_name[i].empty() || of_name[i] == uid_of_name(name, static_cast<int>(i)));
        if (own) continue;
        for (std::size_t i = 0; i < of_name.size(); ++i)
            uids.add(name, of_name[i].empty() ? uid_of_name(name, static_cast<int>(i)) : of_name[i]);
    }
}

// Reads the person entries of an LDIF file into intake.
void read_entries(ImportSource& source, const std::string& home, Intake& intake, std::ostream& err) {
    LdifReader entries([&source](char* buffer, std::size_t size) { return source.read(buffer, size); }, err);
    for (LdifEntry entry; entries.next(entry);) {
        const std::string where =
            "kvatool: entry " + std::to_string(entry.number) + " (line " + std::to_string(entry.line) + "): ";
        intake.take(entry.line, [&](NameRecord& r, std::ostream& notes) {
            return record_of_contact(entry.contact, home, where, r, notes);
        });
    }
}

// Reads the rows after the header into intake.
void read_rows(CsvReader& reader, CsvText& text, const RowLayout& layout, const std::string& home, Intake& intake,
               std::ostream& err) {
    RowRoom room;
    std::string where;  // kept from row to row
    Contact contact;    // the contact of a row of an address book's CSV
    for (CsvRow row; reader.next(row);) {
        tell_blank_lines(reader, err);
        text.forget_before(row.line);
        auto unreadable = [&](std::ostream& notes) {
            if (text.undecodable_from(row.line) && text.undecodable_between(row.line, last_line_of(row)))
                mark_unreadable(row, text.charset(), notes);
        };
        if (layout.book) {
            ((where.assign("kvatool: line ") += std::to_string(row.line)) += ": ");
            intake.take(row.line, [&](NameRecord& r, std::ostream& notes) {
                unreadable(notes);
                layout.book->contact_of_row(row, contact);
                return record_of_contact(contact, home, where, r, notes);
            });
        } else {
            intake.take(row.line, [&](NameRecord& r, std::ostream& notes) {
                unreadable(notes);
                return record_of_row(row, layout.columns, room, r, notes);
            });
        }
    }
    tell_blank_lines(reader, err);
}

// What went to the name file: rows[0, count) did; stop_line is the line
// of the row it took no more at, or 0.
struct Sent {
    std::size_t count = 0;
    long stop_line = 0;
};

// Writes the rows (their keys made) into the name file in turn; each
// keeps the slot it went to.
Sent write_rows(namefile::NameIndex& n, std::vector<SentName>& rows, const std::string& shown, std::ostream& err) {
    Sent sent;
    for (SentName& row : rows) {
        int pos = 0;
        std::string failure;
        try {
            switch (namefile::write_name(n, pos, row.bytes, namefile::NewName::plain)) {
                case namefile::WriteOutcome::written: break;
                case namefile::WriteOutcome::full: failure = INDEX_FULL_WORDS; break;
                case namefile::WriteOutcome::read_only: failure = error_words(platform::ERR_WRITE_PROTECTED); break;
                case namefile::WriteOutcome::no_place: failure = error_words(platform::ERR_BAD_FILE_NAME); break;
            }
        } catch (const platform::DeviceError& e) {
            failure = error_words(e.number());
        }
        if (!failure.empty()) {
            err << "kvatool: " << shown << ": line " << row.line << ": " << failure << "; import stopped\n";
            sent.stop_line = row.line;
            break;
        }
        row.slot = std::abs(static_cast<int>(n.at(pos).slot));
        ++sent.count;
    }
    return sent;
}

// Sorts and stores the index and closes the name file; whether the index
// was stored (told on err when not). A new file made without a name then
// takes its name, stored or not (one whose store failed is marked out of
// date and opens through the rebuild with the names that went in); named
// is false when it cannot (told on err), and then nothing is kept.
bool store_and_close(NameFile& file, const std::string& shown, bool& named, std::ostream& err) {
    namefile::NameIndex& n = file.names;
    int first = 1;
    namefile::sort_alpha(n, first);
    std::string failure;
    try {
        switch (namefile::store_index(n)) {
            case namefile::StoreOutcome::stored: break;
            case namefile::StoreOutcome::read_only: failure = error_words(platform::ERR_WRITE_PROTECTED); break;
            case namefile::StoreOutcome::no_file: failure = error_words(platform::ERR_BAD_FILE_NAME); break;
        }
    } catch (const platform::DeviceError& e) {
        failure = error_words(e.number());
    }
    namefile::close_name_file(n);
    if (!failure.empty()) err << "kvatool: " << shown << ": the index could not be stored: " << failure << "\n";
    const int naming = file.disk.take_name();
    named = naming == 0;
    if (naming == EEXIST)
        err << "kvatool: " << shown << ": another program made a file of this name while the import ran; it is "
               "left as it is, and nothing was imported\n";
    else if (naming != 0 && path_kind(n.file_name).exists)  // named, but its folder could not be synced
        err << "kvatool: " << shown << ": the file may not be on the disk yet (" << system_words(naming) << ")\n";
    else if (naming != 0)
        err << "kvatool: " << shown << ": the new file cannot be kept under this name (" << system_words(naming)
            << "); nothing was imported\n";
    return failure.empty();
}

// The notes on the rows (or cards) that did not go in as they were: those
// past the room, and those the file held already.
void tell_of_rows_left(const Intake& intake, const ImportSource& source, bool skip_existing, std::ostream& err) {
    const char* const unit = source.vcard ? "card" : source.ldif ? "entry" : "row";
    const char* const units = source.vcard ? "cards" : source.ldif ? "entries" : "rows";
    const long left_out = intake.left_out;
    if (left_out > 0)
        err << "kvatool: line " << intake.first_left_out << ": "
            << INDEX_FULL_WORDS << "; " << left_out << " "
            << (left_out == 1 ? unit : units) << " from this line on " << (left_out == 1 ? "is" : "are")
            << " not imported\n";
    const long already_in = intake.already_in;
    if (already_in > 0) {
        err << "kvatool: " << (skip_existing ? "" : "note: ") << already_in << " "
            << (already_in == 1 ? unit : units) << (already_in == 1 ? " was" : " were")
            << " already in the file (the same name and first address line) and " << (already_in == 1 ? "is" : "are")
            << (skip_existing ? " left out\n"
                              : std::string(" in it twice now; --skip-existing leaves such ") + units + " out\n");
    }
}

// Adds the UIDs of cards taken to those kept beside the name file. The
// names are in the file whatever becomes of them: a failure is told.
void keep_uids(const ImportTarget& target, const KeptUids& taken, std::ostream& err) {
    const std::string path = uid_file_of(target.path);
    KeptUids all;
    all.read(path);
    const std::string text = all.text() + taken.text();
    platform::OutputBar bar{};
    const int failed = platform::replace_file(path, text, false, bar);
    if (failed != 0)
        err << "kvatool: " << harmless(path) << ": the UIDs of the cards could not be kept ("
            << (failed < 0 ? std::string("the file is held") : system_words(failed))
            << "); an export gives those names UIDs of their own\n";
}

}  // namespace

int import_csv(const std::string& csv_path, const std::string& name_file, const std::vector<std::string>& maps,
               std::ostream& out, std::ostream& err, const ImportOptions& options) {
    const std::string csv_shown = csv_path == "-" ? "standard input" : harmless(csv_path);
    ImportSource source;
    if (auto status = open_source(csv_path, csv_shown, maps, options, source, err)) return *status;
    // Rows are read only from a CSV.
    CsvReader reader([&source](char* buffer, std::size_t size) { return source.text->read(buffer, size); });

    ImportTarget target;
    target.path = resolve_name_file(name_file, err, true);
    target.shown = harmless(target.path);
    // The file is read whole before the name file changes, so one that
    // turns out to be broken leaves it as it was. Its rows (or cards) are
    // read as they come; those the file has room for are kept as records
    // (1800 at most), the rest only counted.
    std::optional<Intake> intake;
    KeptUids uids;
    try {
        RowLayout layout;
        if (source.vcard || source.ldif) {
            err << "kvatool: " << csv_shown << ": read as " << (source.vcard ? "vCard" : "LDIF") << "\n";
        } else if (auto status = read_layout(reader, csv_shown, maps, options, layout, err)) {
            return *status;
        }
        if (auto status = open_target(target, err)) return *status;
        intake.emplace(target, options.skip_existing, err);
        // An unreadable KORVELLA_COUNTRY is told by the printouts, not here.
        std::string country_problem;
        const std::string home =
            source.vcard || source.ldif || layout.book ? platform::home_country_from_environment(country_problem) : "";
        if (source.vcard)
            read_cards(source, home, *intake, uids, err);
        else if (source.ldif)
            read_entries(source, home, *intake, err);
        else
            read_rows(reader, *source.text, layout, home, *intake, err);
        if (source.text && source.text->cut_off())
            err << "kvatool: " << csv_shown
                << ": the file ends inside a character (is it cut off?); the bytes of that character are left out\n";
    } catch (const CsvError& e) {
        std::string hint = separator_hint(reader.first_line());
        err << "kvatool: " << csv_shown << ": line " << e.line << ": " << e.what() << (hint.empty() ? "" : "; ")
            << hint << "\n";
        return EXIT_FAILED;
    } catch (const CsvText::ReadError& e) {
        err << "kvatool: " << csv_shown << ": " << system_words(e.error) << "\n";
        return EXIT_FAILED;
    }

    if (target.fresh) {
        target.file = open_for_import(target.path, namefile::OPEN_NEW, err, target.absent);
        if (!target.file) return EXIT_FAILED;
    }
    const Sent sent = write_rows(target.file->names, intake->rows, target.shown, err);
    err << transliteration_note();
    bool named = true;
    const bool stored = store_and_close(*target.file, target.shown, named, err);
    if (!named) return EXIT_FAILED;
    if (!stored || sent.stop_line != 0) {
        // The rows the file had no room for are behind those sent.
        tell_what_is_kept(target.path, std::span<const SentName>(intake->rows).first(sent.count),
                          sent.stop_line != 0 ? sent.stop_line : intake->first_left_out, err);
        return EXIT_FAILED;
    }
    tell_of_rows_left(*intake, source, options.skip_existing, err);
    if (!uids.empty()) keep_uids(target, uids, err);
    namefile::count_names(target.file->names);
    out << "kvatool: " << sent.count << (sent.count == 1 ? " name" : " names") << " imported into " << target.shown
        << " (" << target.file->names.name_count << " in the file)\n";
    return intake->left_out > 0 ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kva::kvatool
