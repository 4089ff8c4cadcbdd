#pragma once
// The library of label-sheet templates that Debian's glabels-data installs:
// XML files of templates by maker and part, some parts declared equivalent
// to another part of the same maker, and the paper sizes they refer to.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sheets/label_sheet.h"

namespace kva::platform {

// A sheet that cannot be had: no template library, or no such sheet. The
// text says what is wrong and, for an unknown sheet, names close matches.
class LabelSheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LabelLibrary {
    std::string folder;
    std::vector<LabelSheet> sheets;  // by maker and part
};

// Where the templates are: KORVELLA_LABEL_TEMPLATES when set, otherwise
// the first folder of glabels-data's places that exists, otherwise empty.
std::string label_template_folder_from_environment();

// Reads every *.xml template file of the folder (paper-sizes.xml for the
// paper names). Files that are not template files add nothing; a template
// with geometry it cannot read is left out. Throws LabelSheetError when the
// folder cannot be read or holds no templates.
LabelLibrary load_label_library(const std::string& folder);

// The reading itself, with libxml2: in the PDF module only, which
// load_label_library loads at its first call (platform/pdf/pdf_module).
LabelLibrary read_label_library(const std::string& folder);

// The sheet a setting names ("Avery 5160", letter case and blanks free).
// Throws LabelSheetError naming close matches when there is none.
const LabelSheet& find_label_sheet(const LabelLibrary& library, std::string_view name);

// Both of the above: the sheet a setting names, from the templates in
// folder (the environment's folder when empty).
LabelSheet load_label_sheet(std::string_view name, const std::string& folder = "");

}  // namespace kva::platform
