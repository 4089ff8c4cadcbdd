/*
 * Works out a two-letter country code from a written setting, the locale or a fixed default, in
 * that order. Written names are folded by country_form and compared with a table of names folded
 * the same way. home_country holds the order of choice and reads neither the environment nor the
 * locale itself; home_country_from_environment fetches both for it, and loads the locale only when
 * the setting does not decide.
 */
#include "platform/shared/home_country.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "text/ascii_case.h"

namespace kva::platform {

std::string country_form(std::string_view written) {
    std::string out;
    for (char c : written) {
        const char lower = ascii_lower(c);
        // The cast matters where char is signed: bytes from 0x80 up would compare as negative and
        // the UTF-8 letters would be lost.
        if ((lower >= 'a' && lower <= 'z') || static_cast<unsigned char>(c) >= 0x80) out += lower;
    }
    return out;
}

namespace {

struct Country {
    const char* code;
    // A name with a capital, a blank or a full stop here could never match.
    std::vector<const char*> names;  // in country_form
};

const std::vector<Country>& countries() {
    // Some literals are split after an escape because the next letter is a hex digit: \xa7
    // followed directly by "a" would be read as one longer escape.
    static const std::vector<Country> table = {
        {"US", {"us", "usa", "unitedstates", "unitedstatesofamerica", "america", "estadosunidos", "vereinigtestaaten"}},
        {"GB", {"gb", "uk", "gbr", "unitedkingdom", "greatbritain", "britain", "england", "scotland", "wales",
                "northernireland", "unitedkingdomofgreatbritainandnorthernireland"}},
        {"DE", {"de", "deu", "ger", "germany", "deutschland", "brd", "bundesrepublikdeutschland", "allemagne"}},
        {"AT", {"at", "aut", "austria", "\xc3\xb6sterreich", "oesterreich", "osterreich"}},
        {"CH", {"ch", "che", "switzerland", "schweiz", "suisse", "svizzera", "confoederatiohelvetica"}},
        {"FR", {"fr", "fra", "france", "frankreich", "r\xc3\xa9publiquefran\xc3\xa7""aise"}},
        {"NL", {"nl", "nld", "netherlands", "thenetherlands", "nederland", "holland", "niederlande"}},
        {"BE", {"be", "bel", "belgium", "belgique", "belgi\xc3\xab", "belgien"}},
        {"IT", {"it", "ita", "italy", "italia", "italien"}},
        {"ES", {"es", "esp", "spain", "espa\xc3\xb1""a", "espana", "spanien"}},
        {"PT", {"pt", "prt", "portugal"}},
        {"IE", {"ie", "irl", "ireland", "eire", "\xc3\xa9ire"}},
        {"DK", {"dk", "dnk", "denmark", "danmark", "d\xc3\xa4nemark"}},
        {"SE", {"se", "swe", "sweden", "sverige", "schweden"}},
        {"NO", {"no", "nor", "norway", "norge", "norwegen"}},
        {"FI", {"fi", "fin", "finland", "suomi", "finnland"}},
        {"PL", {"pl", "pol", "poland", "polska", "polen"}},
        {"CZ", {"cz", "cze", "czechia", "czechrepublic", "\xc4\x8d""esko", "tschechien"}},
        {"CA", {"ca", "can", "canada", "kanada"}},
        {"MX", {"mx", "mex", "mexico", "m\xc3\xa9xico"}},
        {"BR", {"br", "bra", "brazil", "brasil", "brasilien"}},
        {"AU", {"au", "aus", "australia", "australien"}},
        {"NZ", {"nz", "nzl", "newzealand", "aotearoa"}},
        {"JP", {"jp", "jpn", "japan", "nippon"}},
        {"IN", {"in", "ind", "india", "bharat"}},
        {"ZA", {"za", "zaf", "southafrica", "rsa"}},
    };
    return table;
}

// Two ASCII letters, upper-cased; empty for anything else.
std::string two_letters(std::string_view text) {
    if (text.size() != 2) return "";
    std::string code = ascii_upper(text);
    for (char c : code)
        if (c < 'A' || c > 'Z') return "";
    return code;
}

}  // namespace

std::string country_code(std::string_view written) {
    const std::string form = country_form(written);
    // Blanks, digits and punctuation alone fold to nothing.
    if (form.empty()) return "";
    for (const Country& c : countries())
        for (const char* name : c.names)
            if (form == name) return c.code;
    return "";
}

// The name of the locale that LC_ADDRESS takes from the environment, as
// the C library chooses it.
std::string_view address_locale_name() {
    // The first variable that is set and not empty wins. The view returned points into the
    // environment, so use it before the environment changes.
    for (const char* variable : {"LC_ALL", "LC_ADDRESS", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
    return "C";
}

std::string locale_country() {
    // The C locale names no country; loading a locale costs some file
    // opens and the reading of the alias file.
    if (const std::string_view name = address_locale_name(); name == "C" || name == "POSIX") return "";
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(nullptr));
    // Null when the locale named in the environment cannot be loaded, for instance because it is
    // not installed.
    if (locale == static_cast<locale_t>(nullptr)) return "";
    // The text belongs to the locale, so two_letters copies it before freelocale.
    std::string code = two_letters(nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale));
    freelocale(locale);
    return code;
}

std::string home_country(const char* setting, const std::string& locale_country, std::string& problem) {
    if (setting != nullptr && *setting != '\0') {
        // The table comes before the bare letters, so "uk" gives GB and not UK.
        if (std::string code = country_code(setting); !code.empty()) return code;
        // An ISO code the table does not hold is taken as it is.
        const std::string_view text(setting);
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos) {
            // For " lu " first is 1 and the last letter is at 2, so the length is 2 - 1 + 1 = 2
            // and the result is LU.
            std::string code = two_letters(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
            if (!code.empty()) return code;
        }
        // problem is only ever set, never cleared, so the caller passes it in empty.
        problem = "KORVELLA_COUNTRY is not a two-letter country code (US, DE, ...)";
    }
    std::string code = two_letters(locale_country);
    return code.empty() ? DEFAULT_COUNTRY : code;
}

std::string home_country_from_environment(std::string& problem) {
    const char* setting = std::getenv("KORVELLA_COUNTRY");
    // A setting that gives the country decides it: the locale is not loaded.
    std::string unreadable;
    if (setting != nullptr && *setting != '\0') {
        // A trial run without a locale. For "Atlantis" it sets unreadable, its default result is
        // thrown away, and the call below reports the problem and uses the locale.
        std::string code = home_country(setting, "", unreadable);
        if (unreadable.empty()) return code;
    }
    return home_country(setting, locale_country(), problem);
}

}  // namespace kva::platform
