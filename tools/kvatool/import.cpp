// kvatool import: CSV rows into a name file, read as they come.
#include "kvatool/kvatool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>
#include <sstream>

#include "kvatool/address_books.h"
#include "kvatool/charsets.h"
#include "kvatool/contact.h"
#include "kvatool/csv_table.h"
#include "kvatool/duplicates.h"
#include "kvatool/map_template.h"
#include "kvatool/vcard.h"
#include "kvatool/name_files.h"
#include "kvatool/path_file.h"
#include "kvatool/plain_text.h"
#include "kvatool/text_convert.h"
#include "platform/shared/cp437.h"
#include "platform/shared/home_country.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/shared/unique_fd.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"
#include "platform/shared/ascii_case.h"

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

// Places the fields: --map first, then the columns named like a field.
std::optional<MapError> place_fields(const std::vector<std::string>& header, const std::vector<std::string>& maps,
                                     FieldColumns& columns) {
    if (auto problem = repeated_map_problem(maps)) return MapError{EXIT_USAGE, *problem};
    std::array<bool, CSV_FIELDS> mapped{};
    for (const std::string& m : maps) {
        if (auto problem = map_problem(m)) return MapError{EXIT_USAGE, *problem};
        std::size_t eq = m.find('=');
        const int field = *field_named(m.substr(0, eq));
        std::string spec = m.substr(eq + 1);
        std::vector<std::size_t> list;
        std::vector<std::string> literals;
        if (auto whole = column_named(header, spec)) {
            list.push_back(*whole);  // a header that itself holds '+' or braces
        } else if (spec.find_first_of("{}") != std::string::npos) {
            TemplateParts parts = template_parts(spec);
            for (const std::string& name : parts.names) {
                auto c = column_named(header, name);
                if (!c) return no_column(m, name, header);
                list.push_back(*c);
            }
            literals = std::move(parts.literals);
        } else {
            std::size_t at = 0;
            for (;;) {
                std::size_t plus = spec.find('+', at);
                std::string part = spec.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
                auto c = column_named(header, part);
                if (!c) return no_column(m, part, header);
                list.push_back(*c);
                if (plus == std::string::npos) break;
                at = plus + 1;
            }
        }
        columns[static_cast<std::size_t>(field)] = {std::move(list), std::move(literals)};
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

// Blank, or a whole number from 1 to 9999 in at most 4 digits.
bool valid_code(const std::string& code) {
    if (code.empty()) return true;
    if (code.size() > 4 || code.find_first_not_of("0123456789") != std::string::npos) return false;
    return code.find_first_not_of('0') != std::string::npos;
}

// The record of one row; notes about it go to err. False when the row is
// to be left out.
bool record_of_row(const CsvRow& row, const FieldColumns& columns, NameRecord& r, std::ostream& err) {
    r.clear();
    bool any_text = false;
    for (int f = 0; f < CSV_FIELDS; ++f) {
        // One column is taken as it stands: the parser has dropped the blanks
        // around an unquoted field, and those inside quotes are meant. Joined
        // columns are trimmed first.
        const FieldSource& source = columns[static_cast<std::size_t>(f)];
        const std::vector<std::size_t>& from = source.columns;
        std::string joined;
        if (!source.literals.empty()) {
            joined = filled_template(source.literals, source.columns, row.fields);
        } else if (from.size() == 1) {
            if (from[0] < row.fields.size()) joined = row.fields[from[0]];
        } else {
            for (std::size_t c : from) {
                std::string part = c < row.fields.size() ? trimmed(row.fields[c], SPACES_AND_TABS) : "";
                if (part.empty()) continue;
                if (!joined.empty()) joined += ' ';
                joined += part;
            }
        }
        Cp437Text text = cp437_for_import(joined);
        std::string& t = text.text;
        shell::trim_right(t);
        const char* label = FIELD_NAMES[static_cast<std::size_t>(f)];
        auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)]);
        if (f == namefile::F_CODE && !valid_code(t)) {
            // The editor lets any four characters stand in CODE: the text is
            // kept, up to its width (checked whole: "10000" is not "1000").
            std::string kept = t.substr(0, width);
            shell::trim_right(kept);
            err << "kvatool: line " << row.line << ": code \"" << platform::cp437_as_utf8(t)
                << "\" is not a number from 1 to 9999; "
                << (kept == t ? std::string("kept as it is") : "kept as \"" + platform::cp437_as_utf8(kept) + "\"")
                << "\n";
            t = std::move(kept);
        }
        // The notes below are for text that is kept.
        if (text.invalid_utf8 && !t.empty())
            err << "kvatool: line " << row.line << ": " << label
                << ": not valid UTF-8, those bytes became \"?\" (is the text in another character set? name it "
                   "with --encoding)\n";
        if (text.transliterated && !t.empty())
            err << "kvatool: line " << row.line << ": " << label << ": \""
                << harmless(start_of(trimmed(joined, SPACES_AND_TABS))) << "\" is written \""
                << start_of(platform::cp437_as_utf8(t)) << "\"\n";
        if (text.replaced && !t.empty())
            err << "kvatool: line " << row.line << ": " << label
                << ": characters that code page 437 lacks became \"?\"\n";
        if (t.size() > width) {
            t.resize(width);
            shell::trim_right(t);
            err << "kvatool: line " << row.line << ": " << label << ": cut to " << width << " characters\n";
        }
        any_text = any_text || !t.empty();
        r[f] = std::move(t);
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
// on failure tells why on err.
std::unique_ptr<ToolSession> open_for_import(const std::string& path, namefile::OpenMode mode, std::ostream& err) {
    return opened(std::make_unique<ToolSession>(path, false, true), path, mode, err);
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
// A row of the CSV on its way into the name file: the record made of it,
// then, once sent, the slot it went to and the record as written. It is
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
    ToolSession tool(path, true);
    Session& s = *tool.session;
    namefile::open_name_file(s, namefile::OPEN_EXISTING);
    int message = tool.take_message();
    if (s.names.file_state == namefile::NO_FILE) {
        err << "kvatool: " << shown << ": the file does not open (" << message_in_words(message)
            << "); none of the names imported can be counted on\n";
        return;
    }
    std::vector<long> missing;
    try {
        for (const SentName& n : sent) {
            if (namefile::read_name_record(*s.names.file, n.slot) != namefile::decode_name_record(n.bytes))
                missing.push_back(n.line);
        }
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << shown << ": cannot be read back: " << error_words(e.number()) << "\n";
        return;
    }
    namefile::count_names(s);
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
    says << " (" << s.names.name_count << " in the file)";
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
    if (s.names.file_state == namefile::FILE_CHANGED)
        err << "kvatool: " << shown << ": its index is rebuilt from the name records when it is opened\n";
}

}  // namespace

int import_csv(const std::string& csv_path, const std::string& name_file, const std::vector<std::string>& maps,
               std::ostream& out, std::ostream& err, const ImportOptions& options) {
    const std::string csv_shown = csv_path == "-" ? "standard input" : harmless(csv_path);
    platform::UniqueFd csv = open_csv(csv_path, err);
    if (!csv.valid()) return EXIT_FAILED;
    // The start of the file tells vCard from CSV; it is read first and then
    // handed on before the rest.
    std::string start;
    try {
        // Up to 4 KB, or less once a line with text has come whole (a pipe
        // may hand over a few bytes at a time).
        constexpr std::size_t START_BYTES = 4096;
        for (;;) {
            const std::size_t had = start.size();
            start.resize(START_BYTES);
            const std::size_t got = read_some(csv.get(), start.data() + had, START_BYTES - had);
            start.resize(had + got);
            const std::size_t text = start.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
            if (got == 0 || start.size() == START_BYTES ||
                (text != std::string::npos && start.find('\n', text) != std::string::npos))
                break;
        }
    } catch (const CsvText::ReadError& e) {
        err << "kvatool: " << csv_shown << ": " << system_words(e.error) << "\n";
        return EXIT_FAILED;
    }
    // A vCard is told by its text: a UTF-16 one is decoded first, and read
    // through its character set as CSV is.
    const bool utf16 = starts_as_utf16(start);
    const bool vcard = looks_like_vcard(utf8_of_start(start));
    if (vcard && (!maps.empty() || !options.from.empty() || options.encoding)) {
        err << "kvatool: " << csv_shown << ": is a vCard file; --map, --from and --encoding are for CSV files\n";
        return EXIT_USAGE;
    }
    // A vCard file is read as its bytes are (each property names its own
    // character set), but for one in UTF-16; a CSV through its character
    // set, as UTF-8.
    std::size_t start_at = 0;
    auto raw_source = [fd = csv.get(), &start, &start_at](char* buffer, std::size_t size) {
        if (start_at < start.size()) {
            const std::size_t n = std::min(size, start.size() - start_at);
            std::copy_n(start.data() + start_at, n, buffer);
            start_at += n;
            return n;
        }
        return read_some(fd, buffer, size);
    };
    std::optional<CsvText> text;
    if (!vcard || utf16) {
        try {
            text.emplace(csv.get(), vcard ? std::nullopt : options.encoding, std::move(start));
        } catch (const CharsetError& e) {
            err << "kvatool: " << harmless(e.what()) << "\n";
            return EXIT_USAGE;
        } catch (const CsvText::ReadError& e) {
            err << "kvatool: " << csv_shown << ": " << system_words(e.error) << "\n";
            return EXIT_FAILED;
        }
        if (text->guessed())
            err << "kvatool: " << csv_shown
                << ": not UTF-8; read as Windows-1252 (name its character set with --encoding if it is another)\n";
    }
    // Rows are read only from a CSV.
    CsvReader reader([&text](char* buffer, std::size_t size) { return text->read(buffer, size); });
    auto tell_blank_lines = [&] {
        for (long line : reader.take_blank_lines())
            err << "kvatool: line " << line << ": nothing but blanks; skipped\n";
    };

    const std::string name_path = resolve_name_file(name_file, err, true);
    const std::string shown = harmless(name_path);
    const char* const unit = vcard ? "card" : "row";
    const char* const units = vcard ? "cards" : "rows";
    // The file is read whole before the name file changes, so one that
    // turns out to be broken leaves it as it was. Its rows (or cards) are
    // read as they come; those the file has room for are kept as records
    // (1800 at most), the rest only counted.
    std::vector<SentName> rows;
    long left_out = 0, first_left_out = 0;
    long already_in = 0;  // rows whose name and first address line the file holds
    bool fresh = true;
    std::unique_ptr<ToolSession> tool;
    try {
        CsvRow header;
        FieldColumns columns;
        std::optional<AddressBookColumns> book;
        if (vcard) {
            err << "kvatool: " << csv_shown << ": read as vCard\n";
        } else {
            const bool any = reader.next(header);
            tell_blank_lines();
            if (!any) {
                err << "kvatool: " << csv_shown << ": no header row\n";
                return EXIT_FAILED;
            }
            // Without --map, the header row of an address book's export
            // (or --from) chooses its layout.
            AddressBook layout = address_book_of_header(header.fields);
            if (!options.from.empty())
                layout = address_book_named(options.from, header.fields).value_or(AddressBook::none);
            if (maps.empty() && layout != AddressBook::none) {
                book.emplace(layout, header.fields);
                if (!book->names_anything()) {
                    err << "kvatool: " << csv_shown << ": no column of the " << address_book_words(layout)
                        << " layout gives a name; its headers are " << headers_found(header.fields) << "\n";
                    return EXIT_FAILED;
                }
                err << "kvatool: " << csv_shown << ": read as the CSV of " << address_book_words(layout)
                    << (options.from.empty() ? ", known by its header row" : "") << "\n";
            } else {
                if (auto problem = place_fields(header.fields, maps, columns)) {
                    err << "kvatool: " << csv_shown << ": " << problem->text << "\n";
                    return problem->status;
                }
                tell_of_columns_headed_alike(header.fields, columns, csv_shown, err);
            }
        }

        PathKind kind = path_kind(name_path);
        if (kind.exists && !kind.regular) {
            err << "kvatool: " << shown << ": " << not_a_file_words(kind) << "\n";
            return EXIT_FAILED;
        }
        warn_of_untypeable_name(name_path, err);
        // A missing file, or one created but never given a name, starts
        // anew once the CSV has been read; one that holds names is opened
        // (and held) now, to know its room.
        fresh = !kind.exists || kind.size == 0;
        std::size_t room = namefile::MAX_NAMES;
        if (!fresh) {
            tool = open_for_import(name_path, namefile::OPEN_EXISTING, err);
            if (!tool) return EXIT_FAILED;
            const int next = namefile::new_name_position(tool->session->names);
            room = static_cast<std::size_t>(namefile::MAX_NAMES + 1 - next);
        }
        rows.reserve(room);  // only the pages that rows fill are ever touched
        // What the file holds, to tell a second import of the same rows.
        std::unordered_set<std::string> existing;
        try {
            if (!fresh) existing = entry_keys(*tool->session);
        } catch (const platform::DeviceError& e) {
            err << "kvatool: " << shown << ": " << error_words(e.number()) << "\n";
            return EXIT_FAILED;
        }
        // make(r, notes) makes the record of a row or card; false when it is
        // left out. The notes on a row that is left out (already in the
        // file) would be for a name that is not imported: only why a row is
        // skipped is told then.
        std::ostringstream notes;  // one for every row: a stream is costly to make
        // A row past the room is only counted: it is not made at all.
        auto take = [&](long line, const auto& make) {
            if (rows.size() >= room) {
                if (left_out++ == 0) first_left_out = line;
                return;
            }
            NameRecord r;
            notes.str({});
            if (!make(r, notes)) {
                err << notes.str();
                return;
            }
            // (A new file holds nothing: no key is made for it.)
            const std::string key = existing.empty() ? std::string() : entry_key(r);
            if (!key.empty() && existing.contains(key)) {
                ++already_in;
                if (options.skip_existing) return;
            }
            err << notes.str();
            rows.push_back({line, namefile::encode_name_record(r)});
        };
        // An unreadable KORVELLA_COUNTRY is told by the printouts, not here.
        std::string country_problem;
        const std::string home = vcard || book ? platform::home_country_from_environment(country_problem) : "";
        if (vcard) {
            VcardReader cards(text ? VcardReader::Source([&text](char* buffer, std::size_t size) {
                return text->read(buffer, size);
            })
                                   : VcardReader::Source(raw_source),
                              err);
            for (VcardEntry card; cards.next(card);) {
                const std::string where =
                    "kvatool: card " + std::to_string(card.number) + " (line " + std::to_string(card.line) + "): ";
                take(card.line, [&](NameRecord& r, std::ostream& notes) {
                    return record_of_contact(card.contact, home, where, r, notes);
                });
            }
        } else {
            for (CsvRow row; reader.next(row);) {
                tell_blank_lines();
                text->forget_before(row.line);
                auto unreadable = [&](std::ostream& notes) {
                    if (text->undecodable_between(row.line, last_line_of(row)))
                        mark_unreadable(row, text->charset(), notes);
                };
                if (book) {
                    const std::string where = "kvatool: line " + std::to_string(row.line) + ": ";
                    take(row.line, [&](NameRecord& r, std::ostream& notes) {
                        unreadable(notes);
                        return record_of_contact(book->contact_of_row(row), home, where, r, notes);
                    });
                } else {
                    take(row.line, [&](NameRecord& r, std::ostream& notes) {
                        unreadable(notes);
                        return record_of_row(row, columns, r, notes);
                    });
                }
            }
            tell_blank_lines();
        }
        if (text && text->cut_off())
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

    if (fresh) {
        tool = open_for_import(name_path, namefile::OPEN_NEW, err);
        if (!tool) return EXIT_FAILED;
    }
    Session& s = *tool->session;
    namefile::NameIndex& n = s.names;
    std::size_t sent = 0;  // rows[0, sent) went to the file
    long stop_line = 0;
    for (SentName& row : rows) {
        n.current_record = namefile::decode_name_record(row.bytes);
        namefile::make_alpha_key(s);
        namefile::make_zip_key(s);
        n.add_mode = 1;
        namefile::write_current_record(s);
        n.add_mode = 0;
        const int message = tool->take_message();
        if (message != 0) {
            err << "kvatool: " << shown << ": line " << row.line << ": " << message_in_words(message)
                << "; import stopped\n";
            stop_line = row.line;
            break;
        }
        row.slot = std::abs(static_cast<int>(n.at(n.current_pos).slot));
        row.bytes = namefile::encode_name_record(n.current_record);
        ++sent;
    }

    err << transliteration_note();
    namefile::sort_alpha(s);
    namefile::store_index(s);
    const int message = tool->take_message();
    namefile::close_name_file(s);
    const bool stored = message == shell::number(shell::Message::index_stored);
    if (!stored)
        err << "kvatool: " << shown << ": the index could not be stored: " << message_in_words(message) << "\n";
    if (!stored || stop_line != 0) {
        // The rows the file had no room for are behind those sent.
        tell_what_is_kept(name_path, std::span<const SentName>(rows).first(sent),
                          stop_line != 0 ? stop_line : first_left_out, err);
        return EXIT_FAILED;
    }
    if (left_out > 0)
        err << "kvatool: line " << first_left_out << ": " << message_in_words(76) << "; " << left_out << " "
            << (left_out == 1 ? unit : units) << " from this line on " << (left_out == 1 ? "is" : "are")
            << " not imported\n";
    if (already_in > 0) {
        err << "kvatool: " << (options.skip_existing ? "" : "note: ") << already_in << " "
            << (already_in == 1 ? unit : units) << (already_in == 1 ? " was" : " were")
            << " already in the file (the same name and first address line) and " << (already_in == 1 ? "is" : "are")
            << (options.skip_existing ? " left out\n"
                                      : std::string(" in it twice now; --skip-existing leaves such ") + units + " out\n");
    }
    namefile::count_names(s);
    const std::size_t imported = sent;
    out << "kvatool: " << imported << (imported == 1 ? " name" : " names") << " imported into " << shown << " ("
        << n.name_count << " in the file)\n";
    return left_out > 0 ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kva::kvatool
