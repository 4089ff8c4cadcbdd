#pragma once
// A file of 256-byte records at an ordinary path, for kvatool (which names
// its files by path, not by drive letter).
#include <memory>
#include <string>

#include "platform/disk.h"

namespace kva::kvatool {

// Opens path for records. Read-only files refuse writes with error 70;
// otherwise a missing file is created empty. Failures throw DeviceError
// with the program's error number.
std::unique_ptr<platform::RecordFile> open_path_records(const std::string& path, bool read_only);

}  // namespace kva::kvatool
