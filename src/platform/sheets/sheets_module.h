#pragma once
// The sheets module: the reading of the label-sheet templates with
// libxml2, in a library of its own (libkvasheets.so, found as every module
// is: module_files), so that looking a sheet up maps libxml2 alone and
// not the PDF stack. The load_ routines of label_templates.h load it at
// their first call, once for the whole run. A program that is linked with
// the module's code itself (the tests) uses that instead.
#include <string>
#include <vector>

#include "platform/sheets/label_templates.h"

namespace kva::platform {

constexpr const char* SHEETS_MODULE_FILE = "libkvasheets.so";

// What the module gives; the same build as the program (version).
struct SheetsModule {
    const char* version;
    LabelLibrary (*read_label_library)(const std::string& folder);
    LabelLibrary (*read_label_library_holding)(const std::string& folder, const std::vector<std::string>& words);
    std::vector<NamedPaper> (*read_paper_sizes)(const std::string& folder);
};

// The module could not be loaded (a LabelSheetError, so that every caller
// of a load_ routine tells it as it tells a missing library); what() says
// which file and why.
class SheetsModuleError : public LabelSheetError {
public:
    using LabelSheetError::LabelSheetError;
};

// The module, loaded once; SheetsModuleError when it cannot be (and again
// at every later call, with the same reason).
const SheetsModule& sheets_module();

// Loads the module from the first of the files that exists.
const SheetsModule& load_sheets_module(const std::vector<std::string>& candidates);

}  // namespace kva::platform

// The module's one entry point.
extern "C" const kva::platform::SheetsModule* kva_sheets_module();
