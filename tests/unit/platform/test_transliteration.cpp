// The transliteration module as the programs load it: the real
// libkvatranslit.so of this build, a file that is not one, and none.
#include "platform/shared/transliteration.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/shared/module_files.h"
#include "version.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

std::string error_of(const std::vector<std::string>& candidates) {
    try {
        load_translit_module(candidates);
    } catch (const ModuleError& e) {
        return e.what();
    }
    return "";
}

TEST(TranslitModule, TheBuiltModuleLoadsAndTransliterates) {
    const TranslitModule& module = load_translit_module({"/no/such/libkvatranslit.so", KVA_TRANSLIT_MODULE_FILE});
    EXPECT_STREQ(module.version, KVA_VERSION);
    EXPECT_EQ(module.to_latin("\xC5\x81ucja \xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9"), "Lucja Dmitrij");
}

TEST(TranslitModule, AMissingOrBrokenModuleIsAnErrorWithItsReason) {
    EXPECT_EQ(error_of({"/no/such/a.so", "/no/such/b.so"}),
              "no transliteration module (looked for /no/such/a.so, /no/such/b.so)");
    const fs::path broken = fs::temp_directory_path() / ("broken-translit-" + std::to_string(::getpid()) + ".so");
    std::ofstream(broken) << "not a library\n";
    const std::string why = error_of({broken.string()});
    fs::remove(broken);
    EXPECT_EQ(why.rfind("no transliteration module: " + broken.string(), 0), 0u) << why;
    // Another module of the program is not this one.
    EXPECT_EQ(error_of({KVA_PDF_MODULE_FILE}),
              std::string(KVA_PDF_MODULE_FILE) + " is not the transliteration module of KORVELLA " KVA_VERSION);
}

}  // namespace
}  // namespace kva::platform
