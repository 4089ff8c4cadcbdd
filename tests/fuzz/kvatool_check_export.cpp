// A name file given to kvatool check and kvatool export. When export
// succeeds its CSV lists every intact name of the file and nothing else;
// when check says "all is well" it has counted those names and export has
// listed them all.
#include <cstddef>
#include <cstdint>
#include <map>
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
    // Names are matched by their text: each as often as the file holds it.
    std::multiset<std::string> intact;
    std::map<std::string, int> slot_of;
    for (const fuzz::IntactName& name : fuzz::intact_names(bytes)) {
        intact.insert(fuzz::exported_name(name.record));
        slot_of.emplace(fuzz::exported_name(name.record), name.slot);
    }
    for (const std::string& name : intact)
        if (listed.count(name) < intact.count(name))
            fuzz::broken(TARGET, std::string(all_is_well ? "check says all is well, but " : "") +
                                     "export leaves out the intact name in slot " + std::to_string(slot_of[name]));
    for (const std::string& name : listed)
        if (listed.count(name) > intact.count(name))
            fuzz::broken(TARGET, "export lists \"" + name + "\" more often than the file holds it");
    if (all_is_well) {
        const std::string said = "  names: " + std::to_string(rows.size() - 1) + "\n";
        if (report.str().find(said) == std::string::npos)
            fuzz::broken(TARGET, "check counts other names than export lists");
    }
    return 0;
}
