// Text on its way into code page 437: letters written with their accents
// apart, and fields far longer than any that is kept.
#include <gtest/gtest.h>

#include <string>

#include "kvatool/kvatool.h"
#include "kvatool/text_convert.h"
#include "support/kvatool_run.h"

namespace kva::kvatool {
namespace {

using test::kvatool;
using test::Result;
using test::TempDir;
using test::write_file;

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(KvatoolComposing, ALetterAndItsAccentsWrittenApartAreOneLetter) {
    struct Case {
        const char* utf8;
        const char* cp437;
        bool transliterated, replaced, invalid;
    };
    const Case cases[] = {
        {"Rene\xCC\x81 Mu\xCC\x88ller", "Ren\x82 M\x81ller", false, false, false},
        {"A\xCC\x8Angstro\xCC\x88m", "\x8Fngstr\x94m", false, false, false},
        {"\xE2\x84\xAB", "\x8F", false, false, false},                           // the angstrom sign is Å
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xB9\xCC\x81\xCE\xB1", "Sofia", true, false, false},  // Σοφι + U+0301 + α
        {"z\xCC\x8C" "a", "za", true, false, false},                             // ž is not in CP437
        {"e\xCC\x81\xCC\x81", "\x82?", false, true, false},                      // a second accent has no letter
        {"e\xFF\xCC\x81", "e??", false, true, true},                             // a stray byte parts them
        {"e\r\n\xCC\x81", "e ?", false, true, false},
    };
    for (const Case& c : cases) {
        const Cp437Text t = cp437_for_import(c.utf8);
        EXPECT_EQ(t.text, c.cp437) << c.utf8;
        EXPECT_EQ(t.transliterated, c.transliterated) << c.utf8;
        EXPECT_EQ(t.replaced, c.replaced) << c.utf8;
        EXPECT_EQ(t.invalid_utf8, c.invalid) << c.utf8;
    }
}

// A field of any length becomes at most a few hundred characters, which
// begin as the whole field's would, and are longer than any field exactly
// when the whole would be.
TEST(KvatoolLongFields, OnlyTheStartOfALongFieldIsConverted) {
    const std::string han = repeated("\xE4\xB8\xAD\xE5\x9B\xBD", 150000);  // 中国, 300 000 letters
    const std::string short_han = repeated("\xE4\xB8\xAD\xE5\x9B\xBD", 10);
    struct Case {
        std::string utf8;
        std::string start;  // of the text
        bool longer_than_a_field;
    };
    const Case cases[] = {
        {han, cp437_for_import(short_han).text.substr(0, 60), true},
        {"Anna " + han, "Anna zhong guo zhong", true},
        {repeated("\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 ", 100000), "Dmitrij Dmitrij", true},
        {repeated("x", 1000000), std::string(60, 'x'), true},
        {"Anna" + std::string(100000, ' '), "Anna", false},
        {"Anna\xC5\x81" + std::string(100000, ' '), "AnnaL", false},
        {std::string(100000, ' ') + "Anna", std::string(60, ' '), true},
        {"Anna" + std::string(100000, ' ') + "x", "Anna  ", true},
        {"Anna" + repeated("\r\n", 100000) + "\xC5\x81", "Anna  ", true},
    };
    for (const Case& c : cases) {
        const std::string text = cp437_for_import(c.utf8).text;
        EXPECT_LE(text.size(), 2000u) << c.start;  // not the whole
        EXPECT_EQ(text.substr(0, c.start.size()), c.start);
        const std::size_t last = text.find_last_not_of(' ');
        EXPECT_EQ(last != std::string::npos && last >= 30, c.longer_than_a_field) << c.start;
    }
}

TEST(KvatoolLongFields, AnImportOfALongFieldKeepsItsStartAndSaysItWasCut) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    const std::string han = repeated("\xE4\xB8\xAD\xE5\x9B\xBD", 100000);
    write_file(csv, "name,add1\n" + han + ",Anna" + std::string(100000, ' ') + "x\n");
    const Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err.substr(0, 300);
    const std::string shown = repeated("\xE4\xB8\xAD\xE5\x9B\xBD", 30);
    EXPECT_EQ(r.err, "kvatool: line 2: name: \"" + shown + "...\" is written \"" +
                         repeated("zhong guo ", 6).substr(0, 60) + "...\"\n"
                         "kvatool: line 2: name: cut to 30 characters\n"
                         "kvatool: line 2: add1: cut to 30 characters\n");
    EXPECT_EQ(kvatool({"export", names}).out,
              "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\nzhong guo zhong guo zhong guo,Anna,,,,,,,\r\n");
}

// Printable ASCII is taken as it is, eight bytes at a time: a byte outside
// it at any place of a text, in a whole eight or in the bytes after them,
// sends the text through the conversion.
TEST(KvatoolPlainText, AnyByteOutsidePrintableAsciiIsSeenWhereverItStands) {
    for (std::size_t size = 1; size <= 17; ++size)
        for (std::size_t at = 0; at < size; ++at)
            for (int byte : {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xC3, 0xFF, 0x20, 0x21, 0x7E}) {
                std::string text(size, 'a');
                text[at] = static_cast<char>(byte);
                const bool printable = byte >= 0x20 && byte <= 0x7E;
                EXPECT_EQ(same_in_cp437(text), printable) << "byte " << byte << " at " << at << " of " << size;
            }
    EXPECT_TRUE(same_in_cp437(""));
    EXPECT_TRUE(same_in_cp437(std::string(256, 'x')));
    EXPECT_FALSE(same_in_cp437(std::string(257, 'x')));  // long texts are cut in the conversion
}

// One Cp437Text converted into again and again keeps nothing of the text
// before: neither its bytes nor what it told.
TEST(KvatoolPlainText, AConversionIntoTextUsedBeforeKeepsNothingOfIt) {
    Cp437Text t;
    cp437_for_import("caf\xC3\xA9 \xFF \xE4\xB8\xAD", t);
    EXPECT_TRUE(t.invalid_utf8);
    EXPECT_TRUE(t.replaced || t.transliterated);
    for (std::string_view next : {"Bo", "", "a\tb"}) {
        cp437_for_import(next, t);
        EXPECT_EQ(t.text, next == "a\tb" ? "a b" : std::string(next));
        EXPECT_FALSE(t.invalid_utf8 || t.replaced || t.transliterated) << next;
    }
}

}  // namespace
}  // namespace kva::kvatool
