// A CSV given to kvatool import, twice: into a new name file, then into
// the file the first import made. Each row must end up in the file,
// reopened, or be reported on a line of its own ("skipped", "not
// imported") or by the end of the import ("import stopped"); the count the
// tool prints must be the rows imported, and no name may be lost or added
// on the way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "kvatool/csv_table.h"
#include "kvatool/kvatool.h"
#include "kvatool/text_convert.h"
#include "kvatool/tool_platform.h"
#include "namefile/index_io.h"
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
    static const std::string csv_path = fuzz::scratch_path("rows.csv");
    static const std::string name_path = fuzz::scratch_path("NAMES");
    fuzz::write_file(csv_path, csv);
    std::remove(name_path.c_str());

    std::vector<kvatool::CsvRow> rows;
    try {
        rows = kvatool::parse_csv(csv);
    } catch (const kvatool::CsvError&) {
        rows.clear();  // nothing can be imported
    }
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
        long stopped_at = -1;
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, reported)) continue;
            const long at = std::stol(m[1]);
            if (m[2] == "import stopped") stopped_at = at;
            else left_out.insert(at);
        }
        std::multiset<std::string> expected = before;
        long rows_expected = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (left_out.count(rows[i].line) || (stopped_at >= 0 && rows[i].line >= stopped_at)) continue;
            expected.insert(name_of_row(rows[i], name_column));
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
            if (after != expected)
                fuzz::broken(TARGET, "round " + std::to_string(round) + ": the file lists other names than imported: " +
                                         differences(expected, after));
        } else {
            // The import failed as a whole (told on standard error): nothing
            // saved before is lost, nothing but rows is added.
            for (const std::string& name : before)
                if (after.count(name) < before.count(name)) fuzz::broken(TARGET, "a name of the file was lost: " + name);
            for (const std::string& name : after)
                if (after.count(name) > expected.count(name)) fuzz::broken(TARGET, "a name came from nowhere: " + name);
            if (err.str().empty()) fuzz::broken(TARGET, "the import neither imported nor said why");
        }
    }
    return 0;
}
