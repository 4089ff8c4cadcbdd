#include "platform/sheets/sheets_module.h"

#include <cstring>
#include <optional>

#include "platform/shared/module_files.h"
#include "version.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::SheetsModule* kva_sheets_module() __attribute__((weak));

namespace kva::platform {

namespace {

const SheetsModule& checked(const SheetsModule* module, const std::string& path) {
    if (module == nullptr || module->version == nullptr || std::strcmp(module->version, KVA_VERSION) != 0) {
        throw SheetsModuleError(path + " is not the sheets module of KORVELLA " KVA_VERSION);
    }
    return *module;
}

}  // namespace

const SheetsModule& load_sheets_module(const std::vector<std::string>& candidates) {
    try {
        const ModuleEntry found = load_module_entry(candidates, "kva_sheets_module", "sheets module");
        using Entry = const SheetsModule* (*)();
        return checked(reinterpret_cast<Entry>(found.entry)(), found.path);
    } catch (const ModuleError& e) {
        throw SheetsModuleError(e.what());
    }
}

const SheetsModule& sheets_module() {
    // Loaded once for the whole run; a failure is kept and given again.
    static const SheetsModule* module = nullptr;
    static std::optional<std::string> failure;
    if (module != nullptr) return *module;
    if (failure) throw SheetsModuleError(*failure);
    try {
        if (kva_sheets_module != nullptr) {
            module = &checked(kva_sheets_module(), "the program");
        } else {
            module = &load_sheets_module(module_candidates(SHEETS_MODULE_FILE));
        }
    } catch (const SheetsModuleError& e) {
        failure = e.what();
        throw;
    }
    return *module;
}

LabelLibrary load_label_library(const std::string& folder) { return sheets_module().read_label_library(folder); }

LabelLibrary load_label_library_holding(const std::string& folder, const std::vector<std::string>& words) {
    return sheets_module().read_label_library_holding(folder, words);
}

std::vector<NamedPaper> load_paper_sizes(const std::string& folder) {
    return sheets_module().read_paper_sizes(folder);
}

}  // namespace kva::platform
