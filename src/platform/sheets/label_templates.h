#pragma once
// The library of label-sheet templates that Debian's glabels-data installs:
// XML files of templates by maker and part, some parts declared equivalent
// to another part of the same maker, and the paper sizes they refer to.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paper/envelope.h"
#include "paper/label_sheet.h"

namespace kva::platform {

// The most a template file may hold (glabels-data's largest is under
// 100 KB and declares about 4,000 labels), and the longest attribute value
// read from one. The labels bound the time placing them takes.
constexpr std::size_t MAX_TEMPLATE_FILE_BYTES = 1 << 20;
constexpr std::size_t MAX_TEMPLATE_ATTRIBUTE_BYTES = 4096;
constexpr long long MAX_TEMPLATE_FILE_LABELS = 100000;

// A template file, or one template in it, that was refused, and why.
struct SkippedTemplate {
    std::string file;
    std::string sheet;   // the template's maker and part; empty when the whole file was skipped
    std::string reason;  // a few words: "not a regular file", "its labels overlap"
};

// "FILE: REASON" or "FILE: SHEET: REASON", for a line of its own; the
// file's name shows bytes other than printable ASCII as \xHH.
std::string describe(const SkippedTemplate& skipped);

// A sheet that cannot be had: no template library, or no such sheet. The
// text says what is wrong and, for an unknown sheet, names close matches;
// skipped holds the templates refused on the way, which may be why.
class LabelSheetError : public std::runtime_error {
public:
    explicit LabelSheetError(const std::string& what, std::vector<SkippedTemplate> skipped_templates = {})
        : std::runtime_error(what), skipped(std::move(skipped_templates)) {}
    std::vector<SkippedTemplate> skipped;
};

struct LabelLibrary {
    std::string folder;
    std::vector<LabelSheet> sheets;        // by maker and part
    std::vector<SkippedTemplate> skipped;  // in the order of the files
};

// Where the templates are: KORVELLA_LABEL_TEMPLATES when set, otherwise
// the first folder of glabels-data's places that exists, otherwise empty.
std::string label_template_folder_from_environment();

// Reads every *.xml template file of the folder (paper-sizes.xml for the
// paper names). Files that are not template files add nothing; a template
// with geometry it cannot read is left out. Skipped, with the reason, are
// a file that is not a regular file (a FIFO, a device), is larger than
// MAX_TEMPLATE_FILE_BYTES, declares entities (real templates use none, and
// repeated in attributes they grow without bound), holds an attribute
// longer than MAX_TEMPLATE_ATTRIBUTE_BYTES or templates of more than
// MAX_TEMPLATE_FILE_LABELS labels together; and a template whose names
// hold control characters or whose geometry cannot be meant (sheet_fault,
// labels whose text areas overlap). Throws LabelSheetError when the folder
// cannot be read or holds no templates.
LabelLibrary load_label_library(const std::string& folder);

// The reading itself, with libxml2: in the sheets module only, which the
// load_ routines load at their first call (sheets/sheets_module); a module
// that cannot be loaded is a LabelSheetError with the reason.
LabelLibrary read_label_library(const std::string& folder);

// The library as far as it holds any of the words (ASCII, in any letter
// case): only the template files whose text holds one are read, and the
// files that hold the originals of their equivalent parts or parts
// equivalent to theirs. Each file read is refused and skipped as
// load_label_library does, and so is a file that cannot be read at all
// (not a regular file, too large); the templates of the files not parsed
// are not looked at. An empty library when no file holds a word (no
// LabelSheetError for that).
LabelLibrary load_label_library_holding(const std::string& folder, const std::vector<std::string>& words);
LabelLibrary read_label_library_holding(const std::string& folder, const std::vector<std::string>& words);

// The paper sizes of the folder's paper-sizes.xml, as sound as a sheet's
// paper (none when it cannot be read); load_ through the sheets module.
std::vector<NamedPaper> load_paper_sizes(const std::string& folder);
std::vector<NamedPaper> read_paper_sizes(const std::string& folder);

// The sheet a setting names ("Avery 5160", letter case and blanks free).
// Throws LabelSheetError naming close matches when there is none, or the
// reason when that template was skipped.
const LabelSheet& find_label_sheet(const LabelLibrary& library, std::string_view name);

// The library to find the sheet a setting names in: only the files that
// may hold it (load_label_library_holding, by its part), when they hold it
// or a skipped template of its name; else the whole library, which has the
// close matches.
LabelLibrary load_label_library_for_sheet(const std::string& folder, std::string_view name);

// Both of the above: the sheet a setting names, from the templates in
// folder (the environment's folder when empty).
LabelSheet load_label_sheet(std::string_view name, const std::string& folder = "");

}  // namespace kva::platform
