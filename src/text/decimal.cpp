#include "text/decimal.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <string>

namespace kva::platform {

std::optional<Decimal> read_decimal(std::string_view text) {
    const std::size_t sign = !text.empty() && text.front() == '-' ? 1 : 0;
    if (sign >= text.size()) return std::nullopt;
    const char first = text[sign];
    const bool digit = first >= '0' && first <= '9';
    if (!digit && first != '.' && first != 'i' && first != 'I' && first != 'n' && first != 'N') return std::nullopt;
    if (first == '0' && sign + 1 < text.size() && (text[sign + 1] == 'x' || text[sign + 1] == 'X'))
        return Decimal{sign != 0 ? -0.0 : 0.0, sign + 1, false};  // strtod would read it as hexadecimal
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);  // strtod wants the end of the text marked
    char* end = nullptr;
    errno = 0;
    const double value = c_locale != nullptr ? strtod_l(copy.c_str(), &end, c_locale) : std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return std::nullopt;
    return Decimal{value, static_cast<std::size_t>(end - copy.c_str()), errno == ERANGE};
}

double round_half_away(double x) {
    // From 2^52 on every double is whole (and NaN and the infinities stay).
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    double whole = static_cast<double>(static_cast<long long>(x));  // toward zero
    if (std::fabs(x - whole) >= 0.5) whole += x > 0 ? 1 : -1;
    return whole;
}

}  // namespace kva::platform
