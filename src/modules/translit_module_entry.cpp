// The transliteration module (libkvatranslit.so): ICU's transliterators
// and its normaliser, and the table of its routines, of this build.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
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

// How many code points of the text ICU sees on either side of a piece: far
// more than any of its rules looks at (a Han syllable after another one
// begins with a blank, Greek αυ is av or af by the letter after it).
constexpr int32_t CONTEXT = 16;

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

bool combining(UChar32 ch) { return (U_GET_GC_MASK(ch) & U_GC_M_MASK) != 0; }

// Where the piece that begins at at ends (a code unit index): after at
// most TRANSLIT_PIECE code points, best after something that is not a
// letter (a blank, a comma) in its second half, where no rule reads across.
// A longer run of letters (Han, which ICU takes a letter at a time with
// its context) is cut after TRANSLIT_PIECE, not before a combining mark,
// which belongs to the letter before it (unless a long row of marks comes);
// only a rule for two letters (Thai ไท, Greek ου) that stand at such a cut
// can come out otherwise than in the whole text.
int32_t piece_end(const icu::UnicodeString& text, int32_t at) {
    int32_t end = text.moveIndex32(at, static_cast<int32_t>(TRANSLIT_PIECE));
    if (end >= text.length()) return end;
    const int32_t half = text.moveIndex32(at, static_cast<int32_t>(TRANSLIT_PIECE / 2));
    for (int32_t cut = end; cut > half; cut = text.moveIndex32(cut, -1)) {
        const UChar32 before = text.char32At(text.moveIndex32(cut, -1));
        if (!u_isalpha(before) && !combining(before) && !combining(text.char32At(cut))) return cut;
    }
    for (int marks = 0; end < text.length() && marks < CONTEXT && combining(text.char32At(end)); ++marks)
        end = text.moveIndex32(end, 1);
    return end;
}

}  // namespace

std::string icu_to_latin(std::string_view utf8) {
    const icu::Transliterator* t = transliterator();
    if (t == nullptr) return std::string(utf8);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // ICU rewrites a text in place, moving what follows at each change, so
    // a long text costs it the square of its length: it is given a piece at
    // a time, with the text around the piece as its context, which gives
    // what the whole text would.
    std::string out;
    for (int32_t at = 0; at < text.length();) {
        const int32_t end = piece_end(text, at);
        const int32_t from = text.moveIndex32(at, -CONTEXT);
        const int32_t to = text.moveIndex32(end, CONTEXT);
        icu::UnicodeString window(text, from, to - from);
        UTransPosition position{0, to - from, at - from, end - from};
        t->finishTransliteration(window, position);
        icu::UnicodeString(window, at - from, position.limit - (at - from)).toUTF8String(out);
        at = end;
    }
    return out;
}

std::string icu_composed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace kva::platform

extern "C" __attribute__((visibility("default"))) const kva::platform::TranslitModule* kva_translit_module() {
    static const kva::platform::TranslitModule module{KVA_VERSION, kva::platform::icu_to_latin,
                                                      kva::platform::icu_composed};
    return &module;
}
