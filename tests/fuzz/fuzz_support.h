#pragma once
// What the fuzz targets share: a scratch folder for the files they hand to
// the program, the intact names of a name file's bytes, and the one way a
// target reports a broken invariant.
//
// An intact name record: a slot of the file (1 to 1800, its record at least
// begun within the file) that holds a name as namefile::slot_content tells
// it: not zeroed, and not exactly the record the editor writes for a
// deleted name. Every intact name of a file handed to the program must be
// listed by it, or the file reported as unusable.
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
// NAME as kvatool export writes it: UTF-8, trailing blanks dropped.
std::string exported_name(const namefile::NameRecord& r);

// A broken invariant: printed, and the process aborts, which libFuzzer
// reports as a crash with the input that caused it.
[[noreturn]] void broken(const char* target, const std::string& what);

}  // namespace kva::fuzz
