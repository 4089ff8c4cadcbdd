// The clean-ups of field text: trailing blanks, capitals, postal codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/field_text.h"

namespace kva::namefile {
namespace {

// One clean-up done in place: in is the text before, out the text left behind and length the
// returned value. The last two can disagree: an empty text becomes a single blank under
// trim_upper, yet the length returned is 0.
struct TextCase {
    std::string in;
    std::string out;
    int length;
};

TEST(TrimTest, TrimRight) {
    for (const TextCase& c : std::vector<TextCase>{
             {"  abc  ", "  abc", 5}, {"abc", "abc", 3}, {"", "", 0}, {"   ", "", 0}, {"a\t", "a\t", 2}}) {
        std::string t = c.in;
        EXPECT_EQ(trim_right(t), c.length) << '"' << c.in << '"';
        EXPECT_EQ(t, c.out) << '"' << c.in << '"';
    }
}

// Just a to z are raised. The characters next to them, { and `, and the bytes above 127 come back
// unchanged.
TEST(TrimTest, TrimUpper) {
    for (const TextCase& c : std::vector<TextCase>{
             {"  abc  ", "  ABC", 5}, {"", " ", 0}, {"    ", " ", 0}, {"x", "X", 1},
             {"az{`@\x81\xA4" "9-", "AZ{`@\x81\xA4" "9-", 9}}) {
        std::string t = c.in;
        EXPECT_EQ(trim_upper(t), c.length) << '"' << c.in << '"';
        EXPECT_EQ(t, c.out) << '"' << c.in << '"';
    }
}

// The blank goes only when the whole letter-digit pattern is there: K1A 0B1X is cut to K1A0B1,
// while K1A 0B, one character short, keeps its blank.
TEST(TrimTest, NormalizeZip) {
    for (const TextCase& c : std::vector<TextCase>{
             {"k1a 0b1", "K1A0B1", 6}, {"K1A 0B1X", "K1A0B1", 6}, {"98033", "98033", 5},
             {"ab c", "AB C", 4}, {"98033-1234", "98033-1234", 10}, {"K1A 0B", "K1A 0B", 6},
             {"k1a 0b1  ", "K1A0B1", 6}, {"", " ", 0}}) {
        std::string t = c.in;
        EXPECT_EQ(normalize_zip(t), c.length) << '"' << c.in << '"';
        EXPECT_EQ(t, c.out) << '"' << c.in << '"';
    }
}

}  // namespace
}  // namespace kva::namefile
