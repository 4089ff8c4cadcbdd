/*
 * Finds a module's file and its entry point. module_candidates lists the paths in order of
 * preference, and load_module_entry takes the first that exists, reporting each failure as
 * ModuleError. Checking the module's version is left to the templates of the header, which call
 * the entry returned here.
 */
#include "platform/shared/module_files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "version.h"

namespace kva::platform {

namespace {

std::string folder_of_program() {
    char path[4096];
    // readlink does not terminate what it writes, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/'));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> module_candidates(const std::string& file) {
    std::vector<std::string> candidates;
    // Without the program's folder, only the installed path KVA_MODULE_DIR is left to try.
    const std::string here = folder_of_program();
    if (!here.empty()) {
        candidates.push_back(here + "/" + file);
        candidates.push_back(here + "/" KVA_MODULE_FROM_BIN "/" + file);
    }
    candidates.push_back(std::string(KVA_MODULE_DIR) + "/" + file);
    return candidates;
}

ModuleEntry load_module_entry(const std::vector<std::string>& candidates, const char* entry, const std::string& what) {
    for (const std::string& path : candidates) {
        if (!exists(path)) continue;
        // RTLD_LOCAL: its libraries' names stay out of the program's way.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but does not load ends the search with the loader's own reason; later
        // candidates are not tried in its place.
        if (handle == nullptr) {
            const char* why = ::dlerror();
            throw ModuleError("no " + what + ": " + std::string(why != nullptr ? why : path));
        }
        void* found = ::dlsym(handle, entry);
        if (found == nullptr) throw ModuleError(path + " is not the " + what + " of KORVELLA " KVA_VERSION);
        // The handle is never closed, so the entry stays valid after this returns.
        return {found, path};
    }
    std::string tried;
    for (const std::string& path : candidates) tried += (tried.empty() ? "" : ", ") + path;
    throw ModuleError("no " + what + " (looked for " + tried + ")");
}

}  // namespace kva::platform
