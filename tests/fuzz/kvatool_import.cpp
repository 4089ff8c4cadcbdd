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
#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "kvatool/address_books.h"
#include "kvatool/charsets.h"
#include "kvatool/csv_table.h"
#include "kvatool/kvatool.h"
#include "kvatool/text_convert.h"
#include "kvatool/tool_platform.h"
#include "kvatool/vcard.h"
#include "namefile/index_io.h"
#include "platform/shared/unique_fd.h"
#include "shell/text_and_sound.h"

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
    std::string t = kvatool::utf8_to_cp437(row.fields[*column]).text;
    shell::trim_right(t);
    if (t.size() > NAME_WIDTH) {
        t.resize(NAME_WIDTH);
        shell::trim_right(t);
    }
    return t;
}

// The NAMEs the file lists when opened, trailing blanks dropped.
std::multiset<std::string> names_in(const std::string& path) {
    std::multiset<std::string> out;
    if (!std::filesystem::exists(path)) return out;
    kvatool::ToolSession tool(path, true);
    Session& s = *tool.session;
    namefile::open_name_file(s, namefile::OPEN_EXISTING);
    if (s.names.file_state == namefile::NO_FILE) fuzz::broken(TARGET, "the name file does not open");
    for (int p = 1; p <= s.names.entry_count; ++p) {
        if (namefile::is_deleted(s.names.at(p))) continue;
        s.names.current_pos = p;
        namefile::read_current_record(s);
        std::string name = s.names.current_record[namefile::F_NAME];
        shell::trim_right(name);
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
    std::size_t at = 0;
    kvatool::CsvReader reader([&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - at);
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    });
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
std::string text_as_utf8(const std::string& path) {
    kva::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) fuzz::broken(TARGET, "the CSV does not open");
    kvatool::CsvText text(fd.get(), std::nullopt);
    std::string out;
    char buffer[65536];
    while (const std::size_t n = text.read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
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
    const std::string csv(reinterpret_cast<const char*>(data), size);
    // A vCard file is read as such: its names are not those of a column
    // headed "name".
    if (kvatool::looks_like_vcard(csv.substr(0, 4096))) return 0;
    static const std::string csv_path = fuzz::scratch_path("rows.csv");
    static const std::string name_path = fuzz::scratch_path("NAMES");
    fuzz::write_file(csv_path, csv);
    std::remove(name_path.c_str());

    // The CSV is read whole (64 KB at a time) before the name file changes,
    // in its character set: the rows are those of its text as UTF-8.
    std::vector<kvatool::CsvRow> rows;
    try {
        rows = kvatool::parse_csv(text_as_utf8(csv_path));
    } catch (const kvatool::CsvError&) {
        rows.clear();  // nothing can be imported
    }
    expect_same_reading(read_whole(csv), read_in_pieces(csv));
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
        kvatool::import_csv(csv_path, name_path, {}, out, err);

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
