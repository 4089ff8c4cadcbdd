#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "kvatool/text_convert.h"
#include "shell/text_and_sound.h"

namespace kva::fuzz {

namespace {

namespace fs = std::filesystem;

// Kept to the very end of the process: the counts are told at exit.
std::map<std::string, long>& gap_counts() {
    static auto* counts = new std::map<std::string, long>;
    return *counts;
}

// The gaps met by the input being run.
std::set<std::string>& hit_now() {
    static auto* hit = new std::set<std::string>;
    return *hit;
}

void tell_gaps() {
    for (const auto& [id, n] : gap_counts())
        std::fprintf(stderr, "kva-fuzz: known gap %s passed over in %ld runs\n", id.c_str(), n);
}

const fs::path& scratch_folder() {
    static const fs::path folder = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path f = base / ("kva-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_folder(), ignored);
            tell_gaps();
        });
        return f;
    }();
    return folder;
}

}  // namespace

const std::vector<KnownGap> KNOWN_GAPS = {
    {Gap::zeroed_record, "zeroed-record", "a record zeroed in the middle of a file ends its names"},
    {Gap::index_disagrees, "index-disagrees",
     "a stored index that passes the checks is trusted though it leaves out name records or lists deleted ones"},
    {Gap::reserved_keys, "reserved-keys", "a live name keyed |DEL| or ||||| reads as deleted or as the index's end"},
};

std::string scratch_path(const std::string& name) { return (scratch_folder() / name).string(); }

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namefile::NameRecord record_of(std::string_view bytes, int slot) {
    platform::RecordBytes raw{};
    const std::size_t start = static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES;
    for (std::size_t i = 0; i < raw.size() && start + i < bytes.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytes[start + i]);
    return namefile::decode_name_record(raw);
}

namespace {

bool begun(std::string_view bytes, int slot) {
    return static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES < bytes.size();
}

}  // namespace

std::vector<IntactName> intact_names(std::string_view bytes) {
    std::vector<IntactName> out;
    for (int slot = 1; slot <= namefile::MAX_NAMES && begun(bytes, slot); ++slot) {
        namefile::NameRecord r = record_of(bytes, slot);
        if (namefile::slot_content(r) == namefile::SlotContent::name) out.push_back({slot, std::move(r)});
    }
    return out;
}

bool zeroed_record_before(std::string_view bytes, int slot) {
    for (int s = 1; s < slot; ++s)
        if (record_of(bytes, s)[namefile::F_NAME][0] == '\0') return true;
    return false;
}

bool reserved_key(const namefile::NameRecord& r) {
    return r[namefile::F_ALPHA_KEY] == namefile::DELETED_MARK || r[namefile::F_ALPHA_KEY] == namefile::END_MARK;
}

std::string exported_name(const namefile::NameRecord& r) {
    std::string t = kvatool::cp437_to_utf8(r[namefile::F_NAME]);
    shell::trim_right(t);
    return t;
}

// KVA_FUZZ_STRICT=1 (or "all") makes every known gap fatal; a list of gap
// ids ("zeroed-record,reserved-keys") only those.
bool strict_about(const KnownGap& g) {
    static const std::string strict = [] {
        const char* v = std::getenv("KVA_FUZZ_STRICT");
        return std::string(v ? v : "");
    }();
    if (strict.empty() || strict == "0") return false;
    if (strict == "1" || strict == "all") return true;
    return ("," + strict + ",").find("," + std::string(g.id) + ",") != std::string::npos;
}

void begin_input() { hit_now().clear(); }

void broken(const char* target, const std::string& what, std::optional<Gap> explained) {
    if (explained) {
        for (const KnownGap& g : KNOWN_GAPS)
            if (g.gap == *explained && !strict_about(g)) {
                scratch_folder();  // the counts are told at exit
                if (hit_now().insert(g.id).second) ++gap_counts()[g.id];
                return;
            }
    }
    std::fprintf(stderr, "kva-fuzz: %s: %s%s\n", target, what.c_str(), explained ? " (a known gap, strict)" : "");
    std::abort();
}

}  // namespace kva::fuzz
