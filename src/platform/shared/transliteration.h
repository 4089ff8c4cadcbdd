#pragma once
// Letters of every script as Latin letters, for text that code page 437
// cannot hold (Łucja as Lucja, Дмитрий as Dmitrij, Σοφία as Sofia). ICU
// knows the scripts; it is a large library, so it lives in a module of its
// own (libkvatranslit.so, found as every module is: module_files), loaded
// the first time a letter needs it. A program linked with the module's
// code itself (the tests) uses that instead. The module also composes
// letters written as a letter and its accent (e and U+0301: é).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

constexpr const char* TRANSLIT_MODULE_FILE = "libkvatranslit.so";

// What the module gives; the same build as the program (version).
struct TranslitModule {
    const char* version;
    // UTF-8 text in any script as Latin letters without accents, in UTF-8
    // (a character it knows no Latin for is left as it is).
    std::string (*to_latin)(std::string_view utf8);
    // Valid UTF-8 text in its composed form (Unicode's NFC): a letter
    // followed by combining marks is one character where Unicode has one.
    std::string (*composed)(std::string_view utf8);
};

// How many code points ICU transliterates at a time: a longer text is
// given to it in pieces (each with the text around it as its context).
constexpr std::size_t TRANSLIT_PIECE = 64;

// The module's own routines, behind the table above.
std::string icu_to_latin(std::string_view utf8);
std::string icu_composed(std::string_view utf8);

// utf8 in Latin letters; nothing when the module cannot be loaded (then
// transliteration_failure() says why). The module is loaded at the first
// call, once for the whole run.
std::optional<std::string> to_latin(std::string_view utf8);

// Valid UTF-8 text composed as above; nothing when the module cannot be
// loaded (as to_latin). Text of the characters code page 437 holds is
// composed already: only text with another character needs this.
std::optional<std::string> composed(std::string_view utf8);

// A letter of the Greek script. Code page 437 holds a few (Σ, π, Ω) as
// the signs of mathematics; in a Greek word they are letters like the
// others and are transliterated with them (Σοφία: Sofia).
bool greek_letter(char32_t ch);

// Why the module could not be loaded, once a call found it missing.
std::optional<std::string> transliteration_failure();

// Loads the module from the first of the files that exists and gives its
// table; ModuleError when it cannot be, or is of another build.
const TranslitModule& load_translit_module(const std::vector<std::string>& candidates);

}  // namespace kva::platform

// The module's one entry point.
extern "C" const kva::platform::TranslitModule* kva_translit_module();
