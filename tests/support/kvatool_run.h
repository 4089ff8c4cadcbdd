#pragma once
// For the tests of kvatool: a scratch folder, whole files written and read
// back as bytes, and kvatool run in this process with its status and both
// of its streams caught.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"

namespace kva::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvatool_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The lines, each ended with CR LF, as vCards are written.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Result {
    int status;
    std::string out, err;
};

inline Result kvatool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = kva::kvatool::run(args, out, err);
    return {status, out.str(), err.str()};
}

// The arguments of `kvatool import OPTIONS... CSV NAMES`.
inline std::vector<std::string> import_args(const std::vector<std::string>& options, const std::string& csv,
                                            const std::string& names) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(csv);
    args.push_back(names);
    return args;
}

}  // namespace kva::test
