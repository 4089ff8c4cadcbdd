#pragma once
// The modules of the program: libraries of their own (the PDF stack, the
// transliteration) that are loaded with dlopen the first time they are
// needed, so that a run that needs none of them maps none of their
// libraries. A module is looked for beside the running program (the build
// tree), then in the folder it was installed to, found from the program's
// folder (a moved tree or an unpacked package), then as it was built
// (KVA_MODULE_DIR).
#include <stdexcept>
#include <string>
#include <vector>

namespace kva::platform {

// A module that could not be loaded; what() says which file and why.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The files a module named file may be, in the order they are tried.
std::vector<std::string> module_candidates(const std::string& file);

// Loads the first of the candidates that exists and gives its entry point
// (a function without arguments, named entry) for the caller to call, and
// its path; it stays loaded until the program ends. what names the module
// in the reasons ("PDF module").
struct ModuleEntry {
    void* entry;
    std::string path;
};
ModuleEntry load_module_entry(const std::vector<std::string>& candidates, const char* entry, const std::string& what);

}  // namespace kva::platform
