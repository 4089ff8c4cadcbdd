/*
 * Turns a fuzz input's bytes into name records without going through the program's own file
 * opening, so that targets have an independent list to compare its output with. intact_names walks
 * the slots, has record_of cut out and decode each record, and keeps those that hold a name. Input
 * files are written to one folder per process, created at the first request for a path.
 */
#include "fuzz/fuzz_support.h"
#include "namefile/field_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kvatool/text_convert.h"
#include "text/cp437.h"
#include "shell/text_and_sound.h"

namespace kva::fuzz {

namespace {

namespace fs = std::filesystem;

const fs::path& scratch_folder() {
    static const fs::path folder = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id keeps fuzzers running side by side out of each other's files.
        fs::path f = base / ("kva-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_folder(), ignored);
        });
        return f;
    }();
    return folder;
}

}  // namespace

std::string scratch_path(const std::string& name) { return (scratch_folder() / name).string(); }

void write_file(const std::string& path, std::string_view bytes) {
    // Truncating matters because targets reuse a path: a shorter input must not keep the tail of
    // the one before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namefile::NameRecord record_of(std::string_view bytes, int slot) {
    platform::RecordBytes raw{};
    // Record numbers count from 1, so record 3 starts at 2 * RECORD_BYTES.
    const std::size_t start = static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES;
    for (std::size_t i = 0; i < raw.size() && start + i < bytes.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytes[start + i]);
    return namefile::decode_name_record(raw);
}

namespace {

// One byte of the record is enough; a file that ends exactly where the record would start has not
// begun it.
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

std::string exported_name(const namefile::NameRecord& r) {
    std::string t = platform::cp437_as_utf8(r[namefile::F_NAME]);
    namefile::trim_right(t);
    return t;
}

void broken(const char* target, const std::string& what) {
    std::fprintf(stderr, "kva-fuzz: %s: %s\n", target, what.c_str());
    std::abort();
}

}  // namespace kva::fuzz
