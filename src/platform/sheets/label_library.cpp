/*
 * Turns a sheet name into the sheet it names. load_label_sheet settles the folder,
 * load_label_library_for_sheet loads the files that mention the part and falls back to the whole
 * library, and find_label_sheet picks the match or throws LabelSheetError. Names are compared in
 * the form normalised_sheet_name gives, on both sides.
 */
#include "platform/sheets/label_templates.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// The label library as the program uses it: where the templates are, and
// the sheet a setting names. Reading the templates (libxml2) is the PDF
// module's (read_label_library).
namespace kva::platform {

namespace {

namespace fs = std::filesystem;

// Where glabels-data puts its templates.
constexpr const char* TEMPLATE_FOLDERS[] = {
    "/usr/share/libglabels-3.0/templates",
    "/usr/local/share/libglabels-3.0/templates",
};

}  // namespace

std::string describe(const SkippedTemplate& skipped) {
    std::string line;
    for (char c : skipped.file) {
        if (c >= 0x20 && c < 0x7F) {
            line += c;
        } else {
            char hex[8];
            // Where char is signed, a byte such as 0xC3 would widen to a negative int and print as
            // FFFFFFC3; the cast keeps it to two digits.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            line += hex;
        }
    }
    if (!skipped.sheet.empty()) line += ": " + skipped.sheet;
    return line + ": " + skipped.reason;
}

// The setting wins as it stands, without a look at whether it is a folder. An empty result means
// no folder was found, which template_files refuses.
std::string label_template_folder_from_environment() {
    const char* setting = std::getenv("KORVELLA_LABEL_TEMPLATES");
    if (setting != nullptr && *setting != '\0') return setting;
    for (const char* folder : TEMPLATE_FOLDERS) {
        // With an error_code a folder that cannot be looked at counts as absent instead of
        // throwing.
        std::error_code error;
        if (fs::is_directory(folder, error)) return folder;
    }
    return "";
}

// The result refers into library.sheets, so the library must outlive it.
const LabelSheet& find_label_sheet(const LabelLibrary& library, std::string_view name) {
    std::string wanted = normalised_sheet_name(name);
    for (const LabelSheet& sheet : library.sheets) {
        if (sheet_key(sheet.brand, sheet.part) == wanted) return sheet;
    }
    // A sheet that was refused is told with its reason, before the search for similar names could
    // call it unknown.
    for (const SkippedTemplate& skipped : library.skipped) {
        if (!skipped.sheet.empty() && normalised_sheet_name(skipped.sheet) == wanted) {
            throw LabelSheetError("label sheet skipped: " + describe(skipped));
        }
    }
    std::vector<std::string> names;
    names.reserve(library.sheets.size());
    for (const LabelSheet& sheet : library.sheets) names.push_back(sheet_name(sheet));
    std::string message = "no label sheet \"" + std::string(name) + "\" in " + library.folder;
    std::vector<std::string> close = close_sheet_names(name, names);
    if (close.empty()) {
        message += " (kvatool sheets lists them)";
    } else {
        message += "; close matches:";
        for (std::size_t i = 0; i < close.size(); ++i) message += (i == 0 ? " " : ", ") + close[i];
    }
    throw LabelSheetError(message);
}

namespace {

// The words one of which the file of a sheet must hold: what follows each
// blank of its name, as its part (a maker's name may have blanks too).
std::vector<std::string> part_words(const std::string& normalised) {
    std::vector<std::string> words;
    // "maker two 5160" gives "two 5160" and "5160"; a name without a blank gives no words, and the
    // caller then loads everything.
    for (std::size_t blank = normalised.find(' '); blank != std::string::npos; blank = normalised.find(' ', blank + 1))
        words.push_back(normalised.substr(blank + 1));
    return words;
}

// Makes the same two comparisons as find_label_sheet, so true means that call will find the sheet
// or tell why it was skipped.
bool names(const LabelLibrary& library, const std::string& wanted) {
    for (const LabelSheet& sheet : library.sheets)
        if (sheet_key(sheet.brand, sheet.part) == wanted) return true;
    for (const SkippedTemplate& skipped : library.skipped)
        if (!skipped.sheet.empty() && normalised_sheet_name(skipped.sheet) == wanted) return true;
    return false;
}

}  // namespace

LabelLibrary load_label_library_for_sheet(const std::string& folder, std::string_view name) {
    const std::string wanted = normalised_sheet_name(name);
    const std::vector<std::string> words = part_words(wanted);
    if (!words.empty()) {
        LabelLibrary some = load_label_library_holding(folder, words);
        if (names(some, wanted)) return some;
    }
    // The whole library also gives find_label_sheet all the names to suggest from when the sheet
    // is unknown.
    return load_label_library(folder);
}

LabelSheet load_label_sheet(std::string_view name, const std::string& folder) {
    // The library is a temporary that lasts until the end of this statement; the sheet must be
    // returned by value, as a reference would dangle.
    return find_label_sheet(
        load_label_library_for_sheet(folder.empty() ? label_template_folder_from_environment() : folder, name), name);
}

}  // namespace kva::platform
