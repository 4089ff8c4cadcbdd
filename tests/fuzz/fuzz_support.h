#pragma once
// What the fuzz targets share: a scratch folder for the files they hand to
// kvatool, the intact names of a name file's bytes, and the one way a
// target reports a broken invariant.
//
// An intact name record: a slot of the file (1 to 1800, its record at least
// begun within the file) that holds a name: not zeroed, and not exactly
// the record the editor writes for a deleted name. Every intact name of a file handed to
// the program must be listed by it, or the file reported as unusable.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "namefile/name_record.h"

namespace kva::fuzz {

// A path in this process's scratch folder (in /dev/shm when there is one),
// removed when the process ends.
std::string scratch_path(const std::string& name);
void write_file(const std::string& path, std::string_view bytes);

struct IntactName {
    int slot;
    namefile::NameRecord record;
};
std::vector<IntactName> intact_names(std::string_view file_bytes);
// The record of slot s as the file holds it (zeros beyond its end).
namefile::NameRecord record_of(std::string_view file_bytes, int slot);
// True when some slot before slot s holds a record whose first byte is 0.
bool zeroed_record_before(std::string_view file_bytes, int slot);
// The record's alphabetical key is one of the marks ("|DEL|", "|||||").
bool reserved_key(const namefile::NameRecord& r);
// NAME as kvatool export writes it: UTF-8, trailing blanks dropped.
std::string exported_name(const namefile::NameRecord& r);

// Faults of the loader known today and being mended on another branch.
// A broken invariant that one of them explains is counted and passed over
// (KVA_FUZZ_STRICT=1 makes them fatal too, KVA_FUZZ_STRICT=id,id some); delete a row once its mend is
// in, and the targets check that case strictly.
enum class Gap {
    zeroed_record,    // a record zeroed in the middle of a file ends its names
    index_disagrees,  // a stored index passing the checks is trusted though it
                      // leaves out name records (its end mark moved forward)
                      // or lists deleted or empty ones
    reserved_keys,    // a live name keyed "|DEL|" or "|||||" reads as deleted,
                      // or as the end of the stored index
};
struct KnownGap {
    Gap gap;
    const char* id;
    const char* what;
};
extern const std::vector<KnownGap> KNOWN_GAPS;

// Called by each target as an input begins: a gap is counted once for each
// run that meets it (libFuzzer runs some inputs twice, to look for leaks).
void begin_input();

// A broken invariant. Unless a known gap (still in KNOWN_GAPS) explains
// it, it is printed and the process aborts, which libFuzzer reports as a
// crash with the input that caused it.
void broken(const char* target, const std::string& what, std::optional<Gap> explained = std::nullopt);

}  // namespace kva::fuzz
