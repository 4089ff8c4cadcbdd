/*
 * Settles the country by trying the setting, then the locale, then the default. Setting and locale
 * pass through the same check, so a result is two capital letters from one of them or
 * DEFAULT_COUNTRY.
 */
#include "platform/shared/home_country.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

namespace kva::platform {

namespace {

// Two ASCII letters, upper-cased; empty for anything else.
std::string country_code(std::string_view text) {
    // The length is tested before any letter, so "USA" gives an empty code rather than being cut
    // to "US".
    if (text.size() != 2) return "";
    std::string code;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return "";
        code += c;
    }
    return code;
}

}  // namespace

std::string locale_country() {
    // A locale object made just for this question leaves the program's global locale as it was.
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return "";
    // country_code copies the letters into a string of its own, since the text belongs to the
    // locale freed next.
    std::string code = country_code(nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale));
    freelocale(locale);
    return code;
}

std::string home_country(const char* setting, const std::string& locale_country, std::string& problem) {
    if (setting != nullptr && *setting != '\0') {
        std::string code = country_code(setting);
        if (!code.empty()) return code;
        // No return here: a bad setting is reported and the locale is still asked. On every other
        // path problem keeps what the caller had in it.
        problem = "KORVELLA_COUNTRY is not a two-letter country code (US, DE, ...)";
    }
    std::string code = country_code(locale_country);
    return code.empty() ? DEFAULT_COUNTRY : code;
}

std::string home_country_from_environment(std::string& problem) {
    return home_country(std::getenv("KORVELLA_COUNTRY"), locale_country(), problem);
}

}  // namespace kva::platform
