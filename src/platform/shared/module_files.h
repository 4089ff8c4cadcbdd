#pragma once
// The modules of the program: libraries of their own (the PDF stack, the
// transliteration) that are loaded with dlopen the first time they are
// needed, so that a run that needs none of them maps none of their
// libraries. A module is looked for beside the running program (the build
// tree), then in the folder it was installed to, found from the program's
// folder (a moved tree or an unpacked package), then as it was built
// (KVA_MODULE_DIR).
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "version.h"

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

// A module's table of routines, whose first member is the version of the
// build it comes from (`const char* version`): refused with Error unless
// it is this build's. path names where it came from.
template <typename Module, typename Error>
const Module& checked_module(const Module* module, const std::string& path, const std::string& what) {
    if (module == nullptr || module->version == nullptr || std::strcmp(module->version, KVA_VERSION) != 0)
        throw Error(path + " is not the " + what + " of KORVELLA " KVA_VERSION);
    return *module;
}

// The table of the first of the candidates that exists (its entry point
// named entry); Error with the reason when it does not load.
template <typename Module, typename Error>
const Module& load_module(const std::vector<std::string>& candidates, const char* entry, const std::string& what) {
    try {
        const ModuleEntry found = load_module_entry(candidates, entry, what);
        using Entry = const Module* (*)();
        return checked_module<Module, Error>(reinterpret_cast<Entry>(found.entry)(), found.path, what);
    } catch (const ModuleError& e) {
        throw Error(e.what());
    }
}

// The module, loaded once for the whole run: linked, the module's own
// entry point where the program is linked with its code (the tests; a weak
// symbol, null otherwise), else the file named file. A failure is kept and
// thrown again, as Error, at every later call.
template <typename Module, typename Error>
const Module& module_once(const Module* (*linked)(), const std::string& file, const char* entry,
                          const std::string& what) {
    static const Module* module = nullptr;
    static std::optional<std::string> failure;
    if (module != nullptr) return *module;
    if (failure) throw Error(*failure);
    try {
        module = linked != nullptr ? &checked_module<Module, Error>(linked(), "the program", what)
                                   : &load_module<Module, Error>(module_candidates(file), entry, what);
    } catch (const Error& e) {
        failure = e.what();
        throw;
    }
    return *module;
}

}  // namespace kva::platform
