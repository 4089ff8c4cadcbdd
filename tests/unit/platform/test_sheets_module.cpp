// The sheets module as the programs load it: the real libkvasheets.so of
// this build, a file that is not one, and none at all.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sheets/sheets_module.h"
#include "version.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

std::string error_of(const std::vector<std::string>& candidates) {
    try {
        load_sheets_module(candidates);
    } catch (const SheetsModuleError& e) {
        return e.what();
    }
    return "";
}

// The built module reads templates and paper sizes, and its refusals
// (thrown inside it) reach the program as LabelSheetError.
TEST(SheetsModule, TheBuiltModuleReadsTheTemplates) {
    const SheetsModule& module = load_sheets_module({"/no/such/libkvasheets.so", KVA_SHEETS_MODULE_FILE});
    EXPECT_STREQ(module.version, KVA_VERSION);

    std::string pattern = (fs::temp_directory_path() / "kva-sheets-module-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    std::ofstream(folder / "paper-sizes.xml") << R"(<?xml version="1.0"?>
<Glabels-paper-sizes><Paper-size id="Tiny" name="Tiny" width="4in" height="2in"/></Glabels-paper-sizes>
)";
    std::ofstream(folder / "test.xml") << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="T1" size="Tiny" _description="Module labels">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
    const LabelLibrary all = module.read_label_library(folder.string());
    ASSERT_EQ(all.sheets.size(), 1u);
    EXPECT_EQ(all.sheets[0].part, "T1");
    EXPECT_EQ(all.sheets[0].paper, "Tiny");
    EXPECT_EQ(module.read_label_library_holding(folder.string(), {"t1"}).sheets.size(), 1u);
    EXPECT_TRUE(module.read_label_library_holding(folder.string(), {"nothing"}).sheets.empty());
    const std::vector<NamedPaper> papers = module.read_paper_sizes(folder.string());
    ASSERT_EQ(papers.size(), 1u);
    EXPECT_EQ(papers[0].name, "Tiny");

    fs::remove_all(folder);
    try {
        module.read_label_library(folder.string());
        ADD_FAILURE() << "a folder that is not there";
    } catch (const LabelSheetError& e) {
        EXPECT_EQ(std::string(e.what()), "label-sheet templates: " + folder.string() + ": No such file or directory");
    }
}

TEST(SheetsModule, AMissingOrBrokenModuleSaysSoAndNothingElse) {
    EXPECT_EQ(error_of({"/no/such/a.so", "/no/such/b.so"}),
              "no sheets module (looked for /no/such/a.so, /no/such/b.so)");

    const fs::path broken = fs::temp_directory_path() / ("kva-broken-sheets-" + std::to_string(::getpid()) + ".so");
    std::ofstream(broken) << "not a library\n";
    // The first module there is the one used: a broken one is not passed over.
    const std::string why = error_of({broken.string(), KVA_SHEETS_MODULE_FILE});
    EXPECT_TRUE(why.starts_with("no sheets module: ")) << why;
    EXPECT_NE(why.find(broken.string()), std::string::npos) << why;
    fs::remove(broken);

    // Another module of this build is not this one.
    EXPECT_EQ(error_of({KVA_PDF_MODULE_FILE}),
              std::string(KVA_PDF_MODULE_FILE) + " is not the sheets module of KORVELLA " KVA_VERSION);
}

}  // namespace
}  // namespace kva::platform
