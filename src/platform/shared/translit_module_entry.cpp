// The transliteration module (libkvatranslit.so): ICU's transliterators,
// and the table of its routines, of this build.
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>

#include "platform/shared/transliteration.h"
#include "version.h"

namespace kva::platform {

namespace {

// Greek as the place names of Greece are written (φ as f, not ph), every
// other script as ICU's Latin, then the accents dropped: the program keeps
// the letters code page 437 holds and asks here only for the others.
constexpr const char* RULES = "Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII";

const icu::Transliterator* transliterator() {
    static const std::unique_ptr<icu::Transliterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance(RULES, UTRANS_FORWARD, status));
        if (U_FAILURE(status)) t.reset();
        return t;
    }();
    return made.get();
}

}  // namespace

std::string icu_to_latin(std::string_view utf8) {
    const icu::Transliterator* t = transliterator();
    if (t == nullptr) return std::string(utf8);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    t->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kva::platform

extern "C" __attribute__((visibility("default"))) const kva::platform::TranslitModule* kva_translit_module() {
    static const kva::platform::TranslitModule module{KVA_VERSION, kva::platform::icu_to_latin};
    return &module;
}
