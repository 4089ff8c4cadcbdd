// A name file given to kvatool check and kvatool export. When export
// succeeds its CSV lists every intact name of the file and nothing else;
// when check says "all is well" it has counted those names and export has
// listed them all.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "kvatool/csv_table.h"
#include "kvatool/kvatool.h"

namespace {

using namespace kva;

constexpr const char* TARGET = "kvatool_check_export";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const std::string path = fuzz::scratch_path("NAMES");
    fuzz::write_file(path, bytes);

    std::ostringstream report, check_err, csv, export_err;
    const int checked = kvatool::check_name_file(path, report, check_err);
    const int exported = kvatool::export_csv(path, csv, export_err);
    const bool all_is_well = checked == kvatool::EXIT_OK;
    if (all_is_well && report.str().find("all is well") == std::string::npos)
        fuzz::broken(TARGET, "check succeeded without saying all is well");
    if (all_is_well && exported != kvatool::EXIT_OK) fuzz::broken(TARGET, "check says all is well, export fails");
    if (exported != kvatool::EXIT_OK) {
        if (export_err.str().empty()) fuzz::broken(TARGET, "export failed without saying why");
        return 0;  // the file is reported
    }

    std::vector<kvatool::CsvRow> rows;
    try {
        rows = kvatool::parse_csv(csv.str());
    } catch (const kvatool::CsvError& e) {
        fuzz::broken(TARGET, std::string("export wrote CSV that does not read back: ") + e.what());
    }
    if (rows.empty()) fuzz::broken(TARGET, "export wrote no header row");
    std::multiset<std::string> listed;
    for (std::size_t i = 1; i < rows.size(); ++i) listed.insert(rows[i].fields.empty() ? "" : rows[i].fields[0]);
    const bool rebuilt = export_err.str().find("rebuilt") != std::string::npos;

    // Names are matched by their text: for each text, the intact names that
    // must be listed, those a known gap may hide, and the rows listed.
    struct Count {
        int must = 0, may = 0, listed = 0;
        std::optional<fuzz::Gap> gap;
        int slot = 0;
    };
    std::map<std::string, Count> counts;
    for (const fuzz::IntactName& name : fuzz::intact_names(bytes)) {
        Count& n = counts[fuzz::exported_name(name.record)];
        std::optional<fuzz::Gap> gap;
        if (fuzz::reserved_key(name.record)) gap = fuzz::Gap::reserved_keys;
        else if (fuzz::zeroed_record_before(bytes, name.slot)) gap = fuzz::Gap::zeroed_record;
        else if (!rebuilt) gap = fuzz::Gap::index_disagrees;
        if (gap) {
            ++n.may;
            if (!n.gap) n.gap = gap;
        } else {
            ++n.must;
        }
        if (n.slot == 0) n.slot = name.slot;
    }
    for (const std::string& name : listed) ++counts[name].listed;
    for (const auto& [name, n] : counts) {
        if (n.listed < n.must)
            fuzz::broken(TARGET, std::string(all_is_well ? "check says all is well, but " : "") +
                                     "export leaves out the intact name in slot " + std::to_string(n.slot));
        else if (n.listed < n.must + n.may)
            fuzz::broken(TARGET, "export leaves out the intact name in slot " + std::to_string(n.slot), n.gap);
        else if (n.listed > n.must + n.may)
            fuzz::broken(TARGET, "export lists \"" + name + "\" more often than the file holds it",
                         rebuilt ? std::nullopt : std::optional(fuzz::Gap::index_disagrees));
    }
    if (all_is_well) {
        const std::string said = "  names: " + std::to_string(rows.size() - 1) + "\n";
        if (report.str().find(said) == std::string::npos)
            fuzz::broken(TARGET, "check counts other names than export lists", fuzz::Gap::zeroed_record);
    }
    return 0;
}
