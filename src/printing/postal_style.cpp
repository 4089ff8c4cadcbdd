#include "printing/postal_style.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/shared/home_country.h"
#include "text/cp437.h"
#include "text/words.h"

namespace kva::printing {

namespace {

// A country's name in capitals (code page 437) in English, German,
// French and Spanish.
struct CountryNames {
    const char* code;
    std::array<const char*, 4> names;
};

constexpr CountryNames COUNTRY_NAMES[] = {
    {"US", {"UNITED STATES", "VEREINIGTE STAATEN", "\x90TATS UNIS", "ESTADOS UNIDOS"}},
    {"GB", {"UNITED KINGDOM", "GROSSBRITANNIEN", "ROYAUME UNI", "REINO UNIDO"}},
    {"DE", {"GERMANY", "DEUTSCHLAND", "ALLEMAGNE", "ALEMANIA"}},
    {"AT", {"AUSTRIA", "\x99STERREICH", "AUTRICHE", "AUSTRIA"}},
    {"CH", {"SWITZERLAND", "SCHWEIZ", "SUISSE", "SUIZA"}},
    {"FR", {"FRANCE", "FRANKREICH", "FRANCE", "FRANCIA"}},
    {"NL", {"NETHERLANDS", "NIEDERLANDE", "PAYS BAS", "PAISES BAJOS"}},
    {"BE", {"BELGIUM", "BELGIEN", "BELGIQUE", "BELGICA"}},
    {"IT", {"ITALY", "ITALIEN", "ITALIE", "ITALIA"}},
    {"ES", {"SPAIN", "SPANIEN", "ESPAGNE", "ESPA\xa5" "A"}},
    {"PT", {"PORTUGAL", "PORTUGAL", "PORTUGAL", "PORTUGAL"}},
    {"IE", {"IRELAND", "IRLAND", "IRLANDE", "IRLANDA"}},
    {"DK", {"DENMARK", "D\x8eNEMARK", "DANEMARK", "DINAMARCA"}},
    {"SE", {"SWEDEN", "SCHWEDEN", "SUEDE", "SUECIA"}},
    {"NO", {"NORWAY", "NORWEGEN", "NORVEGE", "NORUEGA"}},
    {"FI", {"FINLAND", "FINNLAND", "FINLANDE", "FINLANDIA"}},
    {"PL", {"POLAND", "POLEN", "POLOGNE", "POLONIA"}},
    {"CZ", {"CZECHIA", "TSCHECHIEN", "TCH\x90QUIE", "CHEQUIA"}},
    {"CA", {"CANADA", "KANADA", "CANADA", "CANADA"}},
    {"MX", {"MEXICO", "MEXIKO", "MEXIQUE", "M\x90XICO"}},
    {"BR", {"BRAZIL", "BRASILIEN", "BR\x90SIL", "BRASIL"}},
    {"AU", {"AUSTRALIA", "AUSTRALIEN", "AUSTRALIE", "AUSTRALIA"}},
    {"NZ", {"NEW ZEALAND", "NEUSEELAND", "NOUVELLE Z\x90LANDE", "NUEVA ZELANDA"}},
    {"JP", {"JAPAN", "JAPAN", "JAPON", "JAPON"}},
    {"IN", {"INDIA", "INDIEN", "INDE", "INDIA"}},
    {"ZA", {"SOUTH AFRICA", "S\x9a" "DAFRIKA", "AFRIQUE DU SUD", "SUDAFRICA"}},
};

// Which of the four languages the home country writes in.
std::size_t language_of(std::string_view home) {
    for (std::string_view de : {"DE", "AT", "CH", "LI"})
        if (home == de) return 1;
    for (std::string_view fr : {"FR", "BE", "LU", "MC"})
        if (home == fr) return 2;
    for (std::string_view es : {"ES", "MX", "AR", "CO", "CL", "PE"})
        if (home == es) return 3;
    return 0;
}

// The capital of a code page 437 letter; one that has none in the code
// page is its letter without the accent. Anything else is itself.
std::string capital_of(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    switch (c) {
    case 0x81: return "\x9a";                        // ü
    case 0x82: return "\x90";                        // é
    case 0x84: return "\x8e";                        // ä
    case 0x86: return "\x8f";                        // å
    case 0x87: return "\x80";                        // ç
    case 0x91: return "\x92";                        // æ
    case 0x94: return "\x99";                        // ö
    case 0xa4: return "\xa5";                        // ñ
    case 0xe1: return "SS";                          // ß
    case 0x83: case 0x85: case 0xa0: return "A";     // â à á
    case 0x88: case 0x89: case 0x8a: return "E";     // ê ë è
    case 0x8b: case 0x8c: case 0x8d: case 0xa1: return "I";
    case 0x93: case 0x95: case 0xa2: return "O";
    case 0x96: case 0x97: case 0xa3: return "U";
    case 0x98: return "Y";
    default: return std::string(1, static_cast<char>(c));
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}


// A word without punctuation: a full stop or apostrophe goes (the
// apostrophe after a single small letter, "l'Eglise", parts the words), another
// mark splits it in two, or stays when keep says so.
template <class Keep>
void add_unpunctuated(const std::string& word, std::string& out, Keep keep) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == '\'' && i == 1 && word[0] >= 'a' && word[0] <= 'z') {
            out += ' ';
            continue;
        }
        if (c == '.' || c == '\'' || c == '`') continue;
        if (is_ascii_punct(c) && !keep(c)) {
            out += ' ';
            continue;
        }
        out += capital_of(static_cast<std::uint8_t>(c));
    }
}

// A postal code of digit groups: a ZIP+4 ("62704-1234"), or another
// post's ("105-0011").
bool is_digit_code(std::string_view word) {
    return !word.empty() && is_digit(word.front()) && is_digit(word.back()) &&
           word.find("--") == std::string_view::npos &&
           std::all_of(word.begin(), word.end(), [](char c) { return is_digit(c) || c == '-'; });
}

// One line in capitals without punctuation, one blank between its words.
std::string unpunctuated(std::string_view line) {
    std::string out;
    const std::vector<std::string> words = platform::words_of(line);
    bool house_number = true;  // the words a line begins with that begin with a digit ("12-B 1/2")
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        out += ' ';
        house_number = house_number && is_digit(word[0]);
        const bool last_zip = i + 1 == words.size() && is_digit_code(word);
        add_unpunctuated(word, out, [&](char c) { return (house_number && (c == '-' || c == '/')) || (last_zip && c == '-'); });
    }
    // The blanks that marks left, folded to one between words.
    std::string folded;
    for (char c : out) {
        if (c == ' ' && (folded.empty() || folded.back() == ' ')) continue;
        folded += c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

bool is_province(std::string_view word) {
    for (std::string_view p : {"AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT"})
        if (word == p) return true;
    return false;
}

// A Canadian postal code's two halves, "K1A" and "0B1".
bool is_fsa(std::string_view w) { return w.size() == 3 && is_letter(w[0]) && is_digit(w[1]) && is_letter(w[2]); }
bool is_ldu(std::string_view w) { return w.size() == 3 && is_digit(w[0]) && is_letter(w[1]) && is_digit(w[2]); }

// The styled city line with two blanks before a US ZIP or a Canadian
// postal code that ends it (the code written together is split in its
// two halves).
std::string spaced_postal_code(const std::string& line) {
    std::vector<std::string> words = platform::words_of(line);
    const std::size_t n = words.size();
    auto joined = [&](std::size_t upto) {
        std::string out;
        for (std::size_t i = 0; i < upto; ++i) out += (i == 0 ? "" : " ") + words[i];
        return out;
    };
    if (n >= 2 && platform::imb_routing({words[n - 2] + " " + words[n - 1]}).size() > 0)
        return joined(n - 1) + "  " + words[n - 1];
    if (n >= 3 && is_province(words[n - 3]) && is_fsa(words[n - 2]) && is_ldu(words[n - 1]))
        return joined(n - 2) + "  " + words[n - 2] + " " + words[n - 1];
    if (n >= 2 && is_province(words[n - 2]) && words[n - 1].size() == 6 && is_fsa(words[n - 1].substr(0, 3)) &&
        is_ldu(words[n - 1].substr(3)))
        return joined(n - 1) + "  " + words[n - 1].substr(0, 3) + " " + words[n - 1].substr(3);
    return line;
}

std::string utf8_of(std::string_view cp437) {
    std::string out;
    for (char c : cp437) platform::append_utf8(out, platform::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

// The country a line names and nothing else ("" for none); a line with a
// digit is an address line.
std::string country_of_line(std::string_view line) {
    if (std::any_of(line.begin(), line.end(), is_digit)) return "";
    return platform::country_code(utf8_of(line));
}

const char* country_name(std::string_view code, std::string_view home) {
    for (const CountryNames& c : COUNTRY_NAMES)
        if (code == c.code) return c.names[language_of(home)];
    return nullptr;
}

bool blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::vector<std::string> post_style_lines(const std::vector<std::string>& lines, std::string_view home_country) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    // The last line that holds anything, and the country it may name.
    std::size_t last = lines.size();
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (!blank(lines[i - 1])) {
            last = i - 1;
            break;
        }
    }
    std::string country = last < lines.size() ? country_of_line(lines[last]) : "";
    // A label of one line is a name, never a country.
    if (last == 0) country.clear();
    std::size_t city = lines.size();  // the line a postal code ends
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (blank(line)) {
            out.push_back(line);
            continue;
        }
        const std::size_t margin = line.find_first_not_of(' ');
        std::string styled = line.substr(0, margin);
        if (i == last && !country.empty()) {
            if (country == home_country) continue;  // mail at home names no country
            const char* name = country_name(country, home_country);
            styled += name != nullptr ? std::string(name) : unpunctuated(line.substr(margin));
        } else {
            styled += unpunctuated(line.substr(margin));
            city = out.size();
        }
        out.push_back(std::move(styled));
    }
    if (city < out.size()) {
        const std::size_t margin = out[city].find_first_not_of(' ');
        out[city] = out[city].substr(0, margin) + spaced_postal_code(out[city].substr(margin));
    }
    return out;
}

std::vector<std::string> styled_lines(std::vector<std::string> lines, platform::PostalStyle style,
                                      std::string_view home_country) {
    if (style == platform::PostalStyle::plain) return lines;
    return post_style_lines(lines, home_country);
}

}  // namespace kva::printing
