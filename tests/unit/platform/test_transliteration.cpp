// The transliteration module as the programs load it: the real
// libkvatranslit.so of this build, a file that is not one, and none.
#include "platform/shared/transliteration.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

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

// What ICU makes of the whole text at once, to hold the pieces against.
std::string whole_at_once(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    EXPECT_FALSE(U_FAILURE(status));
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    t->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A long text is transliterated a piece at a time; each piece comes out as
// it does in the whole text, wherever the pieces meet in a run of Han or
// kana, or at the blanks between words.
TEST(TranslitModule, ALongTextComesOutAsItWouldWhole) {
    auto repeated = [](std::string_view text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    const std::string texts[] = {
        repeated("\xE4\xB8\xAD\xE5\x9B\xBD", 500),                              // 中国: blanks between
        repeated("\xCE\xB1\xCF\x85\xCE\xB3\xCE\xBF\xCF\x8D \xCE\xB2", 300),  // αυγού β: αυ by what follows
        repeated("\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 ", 100),                  // ไทย: ไ read after ท
        repeated("\xD0\xA9\xD1\x83\xD0\xBA\xD0\xB0\xD1\x80\xD1\x8C", 300),      // Щукарь
        repeated("a\xCC\x81\xCC\x81\xCC\x81", 200),                               // marks on letters
        repeated("\xE3\x81\x8B\xE3\x81\xA3\xE3\x81\xA1", 300),                  // かっち: っ by what follows
    };
    for (const std::string& text : texts) EXPECT_EQ(icu_to_latin(text), whole_at_once(text)) << text.substr(0, 12);
}

TEST(TranslitModule, ComposesALetterAndItsAccents) {
    EXPECT_EQ(icu_composed("Rene\xCC\x81 A\xCC\x8A \xE2\x84\xAB"), "Ren\xC3\xA9 \xC3\x85 \xC3\x85");
    EXPECT_EQ(icu_composed("q\xCC\x81"), "q\xCC\x81");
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
