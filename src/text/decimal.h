#pragma once
// Decimal numbers as C writes them ("-1.5", "2e3"), whatever the locale's
// decimal point, and rounding to the nearest whole number. Both without
// the maths library, which the program then never loads.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kva::platform {

struct Decimal {
    double value;
    std::size_t length;  // the characters the number takes
    bool out_of_range;   // too large or too small for a double
};

// The number at the start of text: an optional "-", digits with an
// optional point and exponent (or inf, nan). Neither blanks nor "+" may
// lead; "0x" is the number 0 followed by "x". nullopt when no number
// starts text.
std::optional<Decimal> read_decimal(std::string_view text);

// x rounded to the nearest whole number, halves away from zero.
double round_half_away(double x);

}  // namespace kva::platform
