// A CSV given to kvatool import, twice: into a new name file, then into
// the file the first import made. Each row must end up in the file,
// reopened, or be reported on a line of its own ("skipped", "not
// imported"), as one of the rows a full file left out ("rows from this
// line on are not imported") or by the end of the import ("import
// stopped"); the count the tool prints must be the rows imported, and no
// name may be lost or added on the way. The CSV is also read handed over
// in small pieces, as a pipe gives it: it must read exactly as the whole
// text does. A CSV whose header row is an address book's export is held
// to the counts alone; a vCard file is the kvatool_vcard target's.
//
// A first byte of 1 to 4 names the character set the rest is read in
// (--encoding UTF-16LE, UTF-16BE, ISO-2022-JP, CP1252), so that faults of
// decoding are explored: the text must be that of one pass of iconv over
// the whole file (a bad code unit costing one U+FFFD, a character cut off
// at the end left out), read in chunks though it is; in UTF-16 and
// Windows-1252 it must hold every line end of the file, bad units around
// them or not; ISO-2022-JP text comes behind 210 KB of escapes that give
// no characters at all. Whatever the input, the notes stay within a
// constant times its bytes.
#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "namefile/field_text.h"
#include "kvatool/address_books.h"
#include "kvatool/charsets.h"
#include "kvatool/csv_table.h"
#include "kvatool/plain_text.h"
#include "kvatool/kvatool.h"
#include "kvatool/ldif.h"
#include "kvatool/text_convert.h"
#include "kvatool/name_files.h"
#include "kvatool/vcard.h"
#include "namefile/index_io.h"
#include "platform/shared/unique_fd.h"

namespace {

using namespace kva;

constexpr const char* TARGET = "kvatool_import";
constexpr std::size_t NAME_WIDTH = 30;

std::string lower_trimmed(std::string_view t) {
    const std::size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    std::string out = a == std::string_view::npos ? "" : std::string(t.substr(a, b - a + 1));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The NAME a row gives, as kvatool stores it: the column headed "name" as
// the parser gives it (blanks inside quotes are meant), in code page 437,
// trailing blanks dropped, cut to its width.
std::string name_of_row(const kvatool::CsvRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.fields.size()) return "";
    std::string field = row.fields[*column];
    for (std::size_t at = field.find("\xEF\xBF\xBD"); at != std::string::npos; at = field.find("\xEF\xBF\xBD", at + 1))
        field.replace(at, 3, "?");  // a character that could not be read
    std::string t = kvatool::cp437_for_import(field).text;
    namefile::trim_right(t);
    if (t.size() > NAME_WIDTH) {
        t.resize(NAME_WIDTH);
        namefile::trim_right(t);
    }
    return t;
}

// The NAMEs the file lists when opened, trailing blanks dropped.
std::multiset<std::string> names_in(const std::string& path) {
    std::multiset<std::string> out;
    if (!std::filesystem::exists(path)) return out;
    std::unique_ptr<kvatool::NameFile> file = kvatool::open_name_file(path, namefile::OPEN_EXISTING, true).file;
    if (!file) fuzz::broken(TARGET, "the name file does not open");
    namefile::NameRecord r;
    for (int p = 1; p <= file->names.entry_count; ++p) {
        if (namefile::is_deleted(file->names.at(p))) continue;
        namefile::read_name(file->names, p, r);
        std::string name = r[namefile::F_NAME];
        namefile::trim_right(name);
        out.insert(name);
    }
    return out;
}

// Everything a reader gives for a text: its rows, its lines of blanks, and
// where and why it stopped, if it did.
struct Reading {
    std::vector<kvatool::CsvRow> rows;
    std::vector<long> blank_lines;
    long error_line = 0;
    std::string error;
};

Reading read_all(kvatool::CsvReader& reader) {
    Reading out;
    try {
        for (kvatool::CsvRow row; reader.next(row);) {
            for (long line : reader.take_blank_lines()) out.blank_lines.push_back(line);
            out.rows.push_back(std::move(row));
        }
    } catch (const kvatool::CsvError& e) {
        out.error_line = e.line;
        out.error = e.what();
    }
    for (long line : reader.take_blank_lines()) out.blank_lines.push_back(line);
    return out;
}

// The text in pieces of 1 to 8 bytes, their lengths taken from the text.
Reading read_in_pieces(const std::string& text) {
    std::size_t at = 0, k = 0;
    kvatool::CsvReader reader([&](char* buffer, std::size_t size) {
        std::size_t piece = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[k++ % text.size()]) % 8;
        const std::size_t n = std::min({size, piece, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    });
    return read_all(reader);
}

Reading read_whole(const std::string& text) {
    kvatool::CsvReader reader(kvatool::TextSource{text});
    return read_all(reader);
}

void expect_same_reading(const Reading& whole, const Reading& pieces) {
    if (whole.error_line != pieces.error_line || whole.error != pieces.error)
        fuzz::broken(TARGET, "in pieces the CSV stops at line " + std::to_string(pieces.error_line) + " (" +
                                 pieces.error + "), whole at line " + std::to_string(whole.error_line) + " (" +
                                 whole.error + ")");
    if (whole.blank_lines != pieces.blank_lines) fuzz::broken(TARGET, "in pieces other lines are blank");
    if (whole.rows.size() != pieces.rows.size()) fuzz::broken(TARGET, "in pieces the CSV has another count of rows");
    for (std::size_t i = 0; i < whole.rows.size(); ++i)
        if (whole.rows[i].line != pieces.rows[i].line || whole.rows[i].fields != pieces.rows[i].fields)
            fuzz::broken(TARGET, "in pieces row " + std::to_string(i) + " reads otherwise");
}

// The text of the file at path as import reads it, in UTF-8.
std::string text_as_utf8(const std::string& path, const std::optional<std::string>& encoding) {
    kva::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) fuzz::broken(TARGET, "the CSV does not open");
    kvatool::CsvText text(fd.get(), encoding);
    std::string out;
    char buffer[65536];
    while (const std::size_t n = text.read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

// The character sets a first byte of 1 to 4 names, and their code units.
struct NamedSet {
    const char* name;
    std::size_t unit;
};
constexpr NamedSet NAMED_SETS[] = {{"UTF-16LE", 2}, {"UTF-16BE", 2}, {"ISO-2022-JP", 1}, {"CP1252", 1}};

// The bytes in charset as UTF-8, in one pass over all of them: a code unit
// that is not valid is U+FFFD, a character cut off at the end is left
// out, and a byte order mark at the start (a UTF-8 one, in a set of single
// bytes) is dropped.
std::string decoded_whole(std::string bytes, const NamedSet& set) {
    if (set.unit == 1 && bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    iconv_t from = ::iconv_open("UTF-8", set.name);
    if (from == reinterpret_cast<iconv_t>(-1)) fuzz::broken(TARGET, "iconv lacks a character set");
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = bytes.data();
    std::size_t in_left = bytes.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0 && ::iconv(from, &in, &in_left, &at, &out_left) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ) break;  // EINVAL: cut off at the end
        std::memcpy(at, "\xEF\xBF\xBD", 3);
        at += 3;
        out_left -= 3;
        const std::size_t skip = std::min(set.unit, in_left);
        in += skip;
        in_left -= skip;
    }
    ::iconv(from, nullptr, nullptr, &at, &out_left);
    ::iconv_close(from);
    out.resize(out.size() - out_left);
    if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
    return out;
}

// The line feeds of bytes in set: code units that are U+000A.
std::size_t line_feeds(std::string_view bytes, const NamedSet& set) {
    std::size_t count = 0;
    if (set.unit == 1) return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    const bool big_end = std::string_view(set.name).ends_with("BE");
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        count += bytes[at + (big_end ? 1 : 0)] == '\n' && bytes[at + (big_end ? 0 : 1)] == '\0';
    return count;
}

// What one list of names has that the other lacks, for the report.
std::string differences(const std::multiset<std::string>& expected, const std::multiset<std::string>& got) {
    std::string out;
    for (const std::string& name : expected)
        if (got.count(name) < expected.count(name)) out += " missing \"" + name + "\"";
    for (const std::string& name : got)
        if (got.count(name) > expected.count(name)) out += " extra \"" + name + "\"";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string csv(reinterpret_cast<const char*>(data), size);
    const NamedSet* named = nullptr;
    if (!csv.empty() && csv[0] >= 1 && csv[0] <= 4) {
        named = &NAMED_SETS[csv[0] - 1];
        csv.erase(0, 1);
        if (named->unit == 1 && named->name[0] == 'I') {
            std::string escapes;
            for (int i = 0; i < 70000; ++i) escapes += "\x1B(B";
            csv.insert(0, escapes);
        }
    }
    kvatool::ImportOptions options;
    if (named) options.encoding = named->name;
    // A vCard file is read as such: its names are not those of a column
    // headed "name".
    if (kvatool::looks_like_vcard(kvatool::utf8_of_start(csv.substr(0, 4096)))) return 0;
    // So is a file whose first line is that of LDIF ("version:", "dn:"):
    // it is read as LDIF entries, not rows.
    if (!kvatool::starts_as_utf16(csv) && kvatool::looks_like_ldif(csv.substr(0, 4096))) return 0;
    static const std::string csv_path = fuzz::scratch_path("rows.csv");
    static const std::string name_path = fuzz::scratch_path("NAMES");
    fuzz::write_file(csv_path, csv);
    std::remove(name_path.c_str());

    // The CSV is read whole (64 KB at a time) before the name file changes,
    // in its character set: the rows are those of its text as UTF-8.
    std::vector<kvatool::CsvRow> rows;
    const std::string text = text_as_utf8(csv_path, options.encoding);
    if (named) {
        if (text != decoded_whole(csv, *named))
            fuzz::broken(TARGET, std::string("read in chunks, the text in ") + named->name +
                                     " is not that of one pass over the file");
        if (named->unit == 2 || named->name[0] == 'C') {
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) != line_feeds(csv, *named))
                fuzz::broken(TARGET, std::string("the text in ") + named->name + " lost or gained a line end");
        }
    }
    try {
        rows = kvatool::parse_csv(text);
    } catch (const kvatool::CsvError&) {
        rows.clear();  // nothing can be imported
    }
    if (!named) expect_same_reading(read_whole(csv), read_in_pieces(csv));
    // The rows of an address book's export are named from several columns:
    // for those only the count of names is held to.
    const bool address_book =
        !rows.empty() && kvatool::address_book_of_header(rows[0].fields) != kvatool::AddressBook::none;
    std::optional<std::size_t> name_column;
    if (!rows.empty())
        for (std::size_t c = 0; c < rows[0].fields.size() && !name_column; ++c)
            if (lower_trimmed(rows[0].fields[c]) == "name") name_column = c;

    static const std::regex reported(R"(line (\d+): .*(skipped|not imported|import stopped)$)");
    static const std::regex imported(R"(^kvatool: (\d+) names? imported into .* \((\d+) in the file\)$)");
    for (int round = 0; round < 2; ++round) {
        const std::multiset<std::string> before = names_in(name_path);
        std::ostringstream out, err;
        kvatool::import_csv(csv_path, name_path, {}, out, err, options);
        // Notes are told a row at a time, each bounded, and the rows are
        // bounded by the input's bytes.
        if (err.str().size() > 400 * size + 8192)
            fuzz::broken(TARGET, "the notes take " + std::to_string(err.str().size()) + " bytes for an input of " +
                                     std::to_string(size));

        std::set<long> left_out;
        long stopped_at = -1, full_from = -1;
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, reported)) continue;
            const long at = std::stol(m[1]);
            if (m[2] == "import stopped") stopped_at = at;
            else if (line.find(" from this line on ") != std::string::npos) full_from = at;
            else left_out.insert(at);
        }
        std::multiset<std::string> expected = before;
        long rows_expected = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (left_out.count(rows[i].line) || (stopped_at >= 0 && rows[i].line >= stopped_at) ||
                (full_from >= 0 && rows[i].line >= full_from))
                continue;
            if (!address_book) expected.insert(name_of_row(rows[i], name_column));
            ++rows_expected;
        }

        std::smatch m;
        const std::string said = out.str().substr(0, out.str().find('\n'));
        const std::multiset<std::string> after = names_in(name_path);
        if (std::regex_match(said, m, imported)) {
            if (std::stol(m[1]) != rows_expected)
                fuzz::broken(TARGET, "round " + std::to_string(round) + ": told " + m[1].str() + " names imported, " +
                                         std::to_string(rows_expected) + " rows were not reported");
            if (std::stol(m[2]) != static_cast<long>(after.size()))
                fuzz::broken(TARGET, "told " + m[2].str() + " names in the file, it lists " + std::to_string(after.size()));
            if (address_book) {
                for (const std::string& name : before)
                    if (after.count(name) < before.count(name)) fuzz::broken(TARGET, "a name of the file was lost: " + name);
                if (after.size() != before.size() + static_cast<std::size_t>(rows_expected))
                    fuzz::broken(TARGET, "round " + std::to_string(round) + ": the file gained " +
                                             std::to_string(after.size() - before.size()) + " names, " +
                                             std::to_string(rows_expected) + " rows were not reported");
            } else if (after != expected) {
                fuzz::broken(TARGET, "round " + std::to_string(round) + ": the file lists other names than imported: " +
                                         differences(expected, after));
            }
        } else {
            // The import failed as a whole (told on standard error): nothing
            // saved before is lost, nothing but rows is added.
            for (const std::string& name : before)
                if (after.count(name) < before.count(name)) fuzz::broken(TARGET, "a name of the file was lost: " + name);
            for (const std::string& name : after)
                if (!address_book && after.count(name) > expected.count(name))
                    fuzz::broken(TARGET, "a name came from nowhere: " + name);
            if (err.str().empty()) fuzz::broken(TARGET, "the import neither imported nor said why");
        }
    }
    return 0;
}
