#include "platform/sheets/sheets_module.h"

#include <optional>
#include <utility>

#include "platform/shared/module_files.h"
#include "platform/sheets/sheet_index.h"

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

// A look-up is answered from the sheet index while the folder's files are
// as they were when it was made; otherwise the whole library is read, and
// the index made again from it.
LabelLibrary load_label_library(const std::string& folder) {
    const std::string index = sheet_index_path();
    const std::optional<std::vector<FileStamp>> stamps = stamp_template_files(folder);
    if (stamps) {
        if (std::optional<LabelLibrary> indexed = indexed_library(index, folder, *stamps)) return std::move(*indexed);
    }
    LabelLibrary library = sheets_module().read_label_library(folder);
    if (stamps) store_sheet_index(index, folder, *stamps, library);
    return library;
}

LabelLibrary load_label_library_holding(const std::string& folder, const std::vector<std::string>& words) {
    const std::string index = sheet_index_path();
    const std::optional<std::vector<FileStamp>> stamps = stamp_template_files(folder);
    if (stamps) {
        if (std::optional<LabelLibrary> indexed = indexed_library_holding(index, folder, *stamps, words))
            return std::move(*indexed);
        try {
            LabelLibrary library = sheets_module().read_label_library(folder);
            store_sheet_index(index, folder, *stamps, library);
            return library_holding(library, words);
        } catch (const SheetsModuleError&) {
            throw;
        } catch (const LabelSheetError&) {
            // No library to index (no templates): the files that hold a
            // word are read as they are.
        }
    }
    return sheets_module().read_label_library_holding(folder, words);
}

std::vector<NamedPaper> load_paper_sizes(const std::string& folder) {
    return sheets_module().read_paper_sizes(folder);
}

}  // namespace kva::platform
