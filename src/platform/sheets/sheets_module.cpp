/*
 * Each load_ routine here fetches the module's table of function pointers and calls the matching
 * read_ entry, so callers need no link to the reading code itself.
 */
#include "platform/sheets/sheets_module.h"

#include "platform/shared/module_files.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::SheetsModule* kva_sheets_module() __attribute__((weak));

namespace kva::platform {

const SheetsModule& load_sheets_module(const std::vector<std::string>& candidates) {
    // The entry point is named as text, so this must stay the same as its extern "C" name; the
    // compiler cannot check it.
    return load_module<SheetsModule, SheetsModuleError>(candidates, "kva_sheets_module", "sheets module");
}

const SheetsModule& sheets_module() {
    // Being weak, the symbol is null where nothing linked defines it, so it is passed on as a
    // pointer, not called here.
    return module_once<SheetsModule, SheetsModuleError>(kva_sheets_module, SHEETS_MODULE_FILE, "kva_sheets_module",
                                                        "sheets module");
}

LabelLibrary load_label_library(const std::string& folder) { return sheets_module().read_label_library(folder); }

LabelLibrary load_label_library_holding(const std::string& folder, const std::vector<std::string>& words) {
    return sheets_module().read_label_library_holding(folder, words);
}

std::vector<NamedPaper> load_paper_sizes(const std::string& folder) {
    return sheets_module().read_paper_sizes(folder);
}

}  // namespace kva::platform
