// kvatool export: the names of a name file as CSV or vCard.
#include "kvatool/kvatool.h"
#include "namefile/field_text.h"

#include <algorithm>
#include <memory_resource>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "kvatool/csv_table.h"
#include "kvatool/ldif.h"
#include "kvatool/name_files.h"
#include "platform/shared/device_error.h"
#include "kvatool/path_file.h"
#include "platform/disk/posix_disk.h"
#include "kvatool/text_convert.h"
#include "kvatool/vcard.h"
#include "text/cp437.h"
#include "namefile/sorting.h"

namespace kva::kvatool {

using namefile::NameIndex;
using namefile::NameRecord;

namespace {

// The text of an export into text; the exit status.
int export_text(const std::string& name_path, std::string& text, std::ostream& err, bool for_spreadsheet,
                const ExportFormat& format) {
    const bool as_vcard = format.kind == ExportFormat::vcard;
    const bool as_ldif = format.kind == ExportFormat::ldif || format.kind == ExportFormat::ldif_directory;
    auto file = open_for_reading(name_path, err);
    if (!file) return EXIT_FAILED;
    NameIndex& n = file->names;
    int first = 1;
    namefile::sort_alpha(n, first);
    std::vector<std::string> fields(FIELD_NAMES.begin(), FIELD_NAMES.end());
    if (as_ldif) text += ldif_header();
    else if (!as_vcard) text += csv_line(fields);
    KeptUids kept;
    // How many names of each text came before, for their UIDs: the texts
    // and the map's nodes in one arena, given back at once.
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_map<std::string_view, int> seen(&arena);
    auto occurrence = [&](const std::string& name) {
        auto* text_kept = static_cast<char*>(arena.allocate(name.size(), 1));
        std::copy(name.begin(), name.end(), text_kept);
        return seen.try_emplace(std::string_view(text_kept, name.size()), 0).first->second++;
    };
    // Room for the text at once, more than a name's card or row takes: a
    // room this large is mapped as it is written, so that what is left
    // over costs nothing, and the text is never copied into a larger one.
    text.reserve(static_cast<std::size_t>(n.entry_count) * 1024);
    if (as_vcard) kept.read(uid_file_of(name_path));
    if (as_vcard || as_ldif) seen.reserve(static_cast<std::size_t>(n.entry_count));
    try {
        NameRecord r;
        std::string uid;  // kept from name to name
        for (int p = 1; p <= n.entry_count; ++p) {
            if (namefile::is_deleted(n.at(p))) continue;
            namefile::read_name(n, p, r);
            if (namefile::slot_content(r) != namefile::SlotContent::name) continue;
            if (as_ldif) {
                append_ldif_of_record(text, r, format.ldif_base, occurrence(r[namefile::F_NAME]),
                                      format.kind == ExportFormat::ldif ? LdifFlavour::books : LdifFlavour::directory);
                continue;
            }
            if (as_vcard) {
                kept.uid_for(r[namefile::F_NAME], occurrence(r[namefile::F_NAME]), uid);
                append_vcard_of_record(text, r, uid);
                continue;
            }
            for (int f = 0; f < CSV_FIELDS; ++f) {
                std::string t = platform::cp437_as_utf8(r[f]);
                namefile::trim_right(t);
                // What a spreadsheet would take for the start of a formula.
                if (for_spreadsheet && !t.empty() && std::string_view("=+-@\t\r").find(t.front()) != std::string::npos)
                    t.insert(0, 1, '\'');
                fields[static_cast<std::size_t>(f)] = std::move(t);
            }
            text += csv_line(fields);
        }
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << harmless(name_path) << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

int export_csv(const std::string& name_file, std::ostream& csv, std::ostream& err, bool for_spreadsheet,
               const ExportFormat& format) {
    const std::string name_path = resolve_name_file(name_file, err);
    std::string text;
    if (int status = export_text(name_path, text, err, for_spreadsheet, format); status != EXIT_OK) return status;
    errno = 0;
    csv << text;
    csv.flush();
    if (!csv) {
        // A stream tells its reason through errno, if at all.
        err << "kvatool: standard output: cannot be written: " << (errno != 0 ? system_words(errno) : "write error")
            << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int export_csv_file(const std::string& name_file, const std::string& csv_path, std::ostream& err,
                    bool for_spreadsheet, const ExportFormat& format, bool force) {
    const std::string name_path = resolve_name_file(name_file, err);
    PathKind kind = path_kind(csv_path);
    if (kind.folder) {
        err << "kvatool: " << harmless(csv_path) << ": " << not_a_file_words(kind) << "\n";
        return EXIT_FAILED;
    }
    // The CSV replaces its file whole: never the name file it is made from.
    if (same_file(name_path, csv_path)) {
        err << "kvatool: " << harmless(csv_path) << ": is the name file itself; give another name for the CSV\n";
        return EXIT_FAILED;
    }
    // Nor another name file, unless forced, nor a file a program holds.
    if (!output_may_replace(csv_path, force, err)) return EXIT_FAILED;
    // The text goes to the file as it was made, not through a stream.
    std::string text;
    if (int status = export_text(name_path, text, err, for_spreadsheet, format); status != EXIT_OK) return status;
    platform::OutputBar bar{};
    const int failed = platform::replace_file(csv_path, text, force, bar);
    if (failed < 0) {
        tell_output_refused(csv_path, bar, err);
        return EXIT_FAILED;
    }
    if (failed != 0) {
        err << "kvatool: " << harmless(csv_path) << ": cannot be written: " << system_words(failed)
            << (kind.regular ? "; the old file is kept as it was" : "") << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace kva::kvatool
