#include <gtest/gtest.h>

#include "namefile/sort_keys.h"
#include "namefile/name_record.h"

namespace kva::namefile {
namespace {

using namefile::F_ADD2;
using namefile::F_ADD3;
using namefile::F_ALPHA_KEY;
using namefile::F_NAME;
using namefile::F_ZIP_KEY;

struct KeyCase {
    const char* text;
    const char* key;
};

TEST(AlphaKey, TakesTheLastWordOrTheTextAfterTheFirstAsterisk) {
    const KeyCase cases[] = {
        {"John Smith", "SMITH"},
        {"Dr. John Q. Public Jr.", "JR.  "},
        {"Dr. John Q. *Public Jr.", "PUBLI"},
        {"Mary *Ann Jones", "ANN J"},
        {"van der Berg", "BERG "},
        {"Smith", "SMITH"},
        {"", "AAAAA"},
        {"      ", "AAAAA"},
        {"Smith *", "     "},  // an asterisk at the very end
        {"Al *B*C", "B*C  "},   // the first asterisk counts
        {"john smith   ", "SMITH"},
        {"Ana Beltr\xA0n", "BELTR"},
        {"\xC1ngel \x8E" "cher", "\x8E" "CHER"},  // only a to z are raised
        {"Jo Ma\xA4o", "MA\xA4O "},
        // Never one of the marks of the index: only the bar is kept.
        {"Joe |DEL|", "|    "},
        {"Ann |||||", "|    "},
        {"|del|", "|    "},
        {"Al *|||||x", "|    "},
        {"Joe |DEL|x", "|    "},
        {"Joe |DEL", "|DEL "},
        {"Ann ||||", "|||| "},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(namefile::alpha_key_of(c.text), c.key) << '"' << c.text << '"';
}

TEST(ZipKey, TakesTheLastWordOfTheLastAddressLine) {
    const KeyCase cases[] = {
        {"Springfield, IL 12345", "12345 "},
        {"Seattle, WA 12345-1234", "12345-"},
        {"Ottawa ON K1A 0B1", "K1A 0B"},
        {"London SW1A 1AA", "SW1A 1"},
        {"USA", "USA   "},
        {"ottawa on k1a 0b1", "K1A 0B"},
        {"Box 123", "BOX 12"},      // a three-character word takes the one before it
        {"PO 123", "123   "},       // ... only when that one starts past position 3
        {"Rome 00186   ", "00186 "},
        {"Leeds LS1  4DY", " 4DY  "},  // the word before is blank
        {"Nowhere 1 2", "2     "},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(namefile::zip_key_of("", c.text), c.key) << '"' << c.text << '"';
}

// A line laid out with its postal code before the town keys on that code,
// as the import lays such lines out; a line that ends in its code keeps
// its last word.
TEST(ZipKey, TakesTheLeadingPostalCodeOfALineLaidOutCodeFirst) {
    const KeyCase cases[] = {
        {"10115 Berlin", "10115 "},
        {"00144 Roma RM", "00144 "},
        {"  75001 Paris   ", "75001 "},
        {"00-950 Warszawa", "00-950"},
        {"L-1234 Luxembourg", "L-1234"},
        {"AD500 Andorra la Vella", "AD500 "},
        {"1015 CS Amsterdam", "1015  "},
        {"1000-001 Lisboa", "1000-0"},
        // Not code first: the code at the end, no town, or no code.
        {"Springfield, IL 12345", "12345 "},
        {"LONDON SW1A 1AA", "SW1A 1"},
        {"Ottawa ON K1A 0B1", "K1A 0B"},
        {"Berlin 10115", "10115 "},
        {"10115", "10115 "},
        {"New York, NY", "NY    "},
        {"St. Gallen", "GALLEN"},
        {"-10115 Berlin", "BERLIN"},
        {"10-11-5 Tokyo", "TOKYO "},
        {"#12 Main Street", "STREET"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(namefile::zip_key_of("", c.text), c.key) << '"' << c.text << '"';
}

TEST(ZipKey, FallsBackToAdd2AndThenToZeros) {
    EXPECT_EQ(namefile::zip_key_of("Boston MA 12345", ""), "12345 ");
    EXPECT_EQ(namefile::zip_key_of("Boston MA 12345", "   "), "12345 ");
    EXPECT_EQ(namefile::zip_key_of("Boston MA 12345", "Paris 75001"), "75001 ");
    EXPECT_EQ(namefile::zip_key_of("", ""), "000000");
}

TEST(MakeKeys, SetTheKeyFieldsOfTheRecord) {
    NameRecord r;
    r[F_NAME] = "John Smith" + std::string(20, ' ');  // as read from the file
    r[F_ADD2] = std::string(30, ' ');
    r[F_ADD3] = "Springfield, IL 12345" + std::string(9, ' ');
    make_alpha_key(r);
    make_zip_key(r);
    EXPECT_EQ(r[F_ALPHA_KEY], "SMITH");
    EXPECT_EQ(r[F_ZIP_KEY], "12345 ");
}

// The keys are written over what the key fields held before, whatever its
// length: a record's fields are reused from name to name.
TEST(MakeKeys, ReplaceWhatTheKeyFieldsHeld) {
    for (const char* before : {"", "AB", "OLDKEY", "A LONGER TEXT THAN ANY KEY"}) {
        NameRecord r;
        r[F_NAME] = "Ann Lee";
        r[F_ADD3] = "Paris 75001";
        r[F_ALPHA_KEY] = before;
        r[F_ZIP_KEY] = before;
        make_alpha_key(r);
        make_zip_key(r);
        EXPECT_EQ(r[F_ALPHA_KEY], "LEE  ") << '"' << before << '"';
        EXPECT_EQ(r[F_ZIP_KEY], "75001 ") << '"' << before << '"';
    }
}

// The key a star before a word gives is the key of "*WORD", an asterisk
// or a blank in the word included.
TEST(StarKey, IsTheKeyOfTheNameWithTheStarBeforeTheWord) {
    for (const char* word : {"smith", "Ab", "Delacroix", "|del|", "|||||", "a*b", "", "o'Neil"}) {
        const AlphaKey star = star_key_chars(word);
        EXPECT_EQ(std::string(star.begin(), star.end()), alpha_key_of(std::string("Al *") + word)) << word;
    }
    const AlphaKey chars = alpha_key_chars("Mary *Ann Jones");
    EXPECT_EQ(std::string(chars.begin(), chars.end()), "ANN J");
}

}  // namespace
}  // namespace kva::namefile
