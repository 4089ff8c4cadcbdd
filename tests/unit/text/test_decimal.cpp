/*
 * Checks read_decimal, which reads a number at the start of a text and tells its value, how many
 * characters it took and whether it was out of range, and round_half_away. The locale test changes
 * state of the whole process and has to put it back.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kva::platform {
namespace {

TEST(Decimal, ReadsTheNumberAtTheStartAsCWritesIt) {
    struct Case {
        const char* text;
        double value;
        std::size_t length;
    };
    // The length stops where the number does: "0x10" is a 0 of length 1, as hex is not read, and
    // "1e" has length 1 because an exponent needs digits.
    const Case cases[] = {
        {"12", 12, 2},      {"-1.5in", -1.5, 4}, {".25mm", 0.25, 3}, {"2e3pt", 2000, 3},
        {"7.", 7, 2},       {"0x10", 0, 1},      {"1e", 1, 1},       {"3.5e-1x", 0.35, 6},
    };
    for (const Case& c : cases) {
        auto d = read_decimal(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->value, c.value) << c.text;
        EXPECT_EQ(d->length, c.length) << c.text;
        EXPECT_FALSE(d->out_of_range) << c.text;
    }
    for (const char* none : {"", "-", "+5", " 5", "in", "e5", "-x"}) EXPECT_FALSE(read_decimal(none)) << none;
    EXPECT_TRUE(read_decimal("1e400")->out_of_range);
    EXPECT_TRUE(std::isinf(read_decimal("inf")->value));
}

TEST(Decimal, ThePointIsAPointWhereTheLocaleWritesAComma) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because later setlocale calls may overwrite the string the pointer leads to.
    const std::string saved = before != nullptr ? before : "C";
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = std::string(std::localeconv()->decimal_point) == ",";
            break;
        }
    auto d = read_decimal("2.5");
    // Restored before the skip and the assertion, as both can leave the test early.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->value, 2.5);
    EXPECT_EQ(d->length, 3u);
}

TEST(Decimal, RoundsHalvesAwayFromZero) {
    // 0.49999999999999994 is the largest double below one half; adding 0.5 and cutting off would
    // make it 1. At 4503599627370497, which is 2^52 + 1, the same sum would round to the next even
    // number.
    const std::pair<double, double> cases[] = {
        {0.4, 0},   {0.5, 1},     {2.5, 3},   {-2.5, -3},  {-0.4, 0},     {0.49999999999999994, 0},
        {1e300, 1e300}, {4503599627370497.0, 4503599627370497.0}, {-7.6, -8}, {32767.5, 32768},
    };
    for (auto [x, rounded] : cases) EXPECT_EQ(round_half_away(x), rounded) << x;
    EXPECT_TRUE(std::isnan(round_half_away(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace kva::platform
