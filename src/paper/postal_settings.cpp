/*
 * Reads the settings for address style and barcode, and builds the digit strings for a barcode's
 * tracking and routing parts. postal_style falls back to plain and imb_settings to no barcode,
 * each with a message when a value is not understood. imb_tracking relies on the mailer ID and
 * service that imb_settings has checked. imb_routing needs no settings: it reads the ZIP from the
 * address lines and gives an empty string when it finds none.
 */
#include "paper/postal_settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "paper/label_style.h"
#include "text/ascii_case.h"
#include "text/words.h"

namespace kva::platform {

namespace {


bool all_digits(std::string_view text) {
    // all_of is true for an empty range, so emptiness is tested separately.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}


// The states, districts and territories of the US post, and its military
// post offices.
constexpr std::array<std::string_view, 62> US_STATES = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS",
    "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY",
    "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV",
    "WI", "WY", "DC", "PR", "VI", "GU", "AS", "MP", "FM", "MH", "PW", "AA", "AE", "AP"};

// Takes a copy because it strips the end: "Tx.," is compared as "TX".
bool is_us_state(std::string word) {
    while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
    return std::find(US_STATES.begin(), US_STATES.end(), ascii_upper(word)) != US_STATES.end();
}

// A last line that names the US and nothing else.
bool names_us(std::string_view line) {
    // Dropping all but the letters lets "U.S.A." match as "usa".
    std::string letters;
    for (char c : line)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += ascii_lower(c);
    return letters == "us" || letters == "usa" || letters == "unitedstates" || letters == "unitedstatesofamerica";
}

// The digits of a ZIP as written: 5, 9 or 11 digits, or ZIP+4 (and the
// delivery point) with hyphens; empty for anything else.
std::string zip_digits(std::string_view word) {
    std::string digits;
    std::size_t groups = 0;
    // The loop also runs with at equal to the size, so a hyphen at the end, "12345-", yields an
    // empty group and is refused.
    for (std::size_t at = 0; at <= word.size();) {
        std::size_t end = word.find('-', at);
        if (end == std::string_view::npos) end = word.size();
        const std::string_view group = word.substr(at, end - at);
        if (!all_digits(group)) return "";
        const std::size_t expected = groups == 0 ? 5 : groups == 1 ? 4 : 2;
        // A word without hyphens skips the group check, since it may be 5, 9 or 11 digits long.
        // With hyphens, "12345-6789" passes as 5 and 4, and "12345-678" does not.
        if (end != word.size() || groups > 0) {
            if (group.size() != expected) return "";
        }
        digits += group;
        ++groups;
        at = end + 1;
        if (end == word.size()) break;
    }
    // Also refuses a fourth group: "12345-6789-01-23" comes to 13 digits.
    if (digits.size() != 5 && digits.size() != 9 && digits.size() != 11) return "";
    return digits;
}

}  // namespace

std::optional<PostalStyle> postal_style_named(std::string_view name) {
    const std::string word = ascii_lower(trimmed(name));
    if (word == "plain") return PostalStyle::plain;
    if (word == "post") return PostalStyle::post;
    return std::nullopt;
}

PostalSettings postal_settings_from_environment() {
    // The order must follow the fields of PostalSettings.
    return {std::getenv("KORVELLA_POSTAL_STYLE"), std::getenv("KORVELLA_BARCODE"), std::getenv("KORVELLA_MAILER_ID"),
            std::getenv("KORVELLA_IMB_SERVICE")};
}

PostalStyle postal_style(const PostalSettings& settings, std::string& problem) {
    if (!is_set(settings.style)) return PostalStyle::plain;
    if (std::optional<PostalStyle> style = postal_style_named(settings.style)) return *style;
    // Replaces what problem held, as imb_settings does too; a caller that wants both messages
    // needs a string for each call.
    problem = "KORVELLA_POSTAL_STYLE is neither plain nor post; the addresses were printed plain";
    return PostalStyle::plain;
}

std::optional<ImbSettings> imb_settings(const PostalSettings& settings, std::string& problem) {
    // Unset and "none" return nothing and leave problem alone, which tells a barcode not asked for
    // from one refused.
    if (!is_set(settings.barcode)) return std::nullopt;
    const std::string barcode = ascii_lower(trimmed(settings.barcode));
    if (barcode == "none") return std::nullopt;
    if (barcode != "imb") {
        problem = "KORVELLA_BARCODE is neither imb nor none; no barcodes were printed";
        return std::nullopt;
    }
    ImbSettings imb;
    imb.mailer_id = is_set(settings.mailer_id) ? trimmed(settings.mailer_id) : "";
    const std::string& id = imb.mailer_id;
    // The first digit must agree with the length: "123456" and "912345678" pass, "912345" and
    // "123456789" do not. imb_tracking derives the serial's length from this.
    const bool six = id.size() == 6 && id[0] != '9', nine = id.size() == 9 && id[0] == '9';
    if (!all_digits(id) || !(six || nine)) {
        problem = id.empty() ? "KORVELLA_BARCODE=imb needs KORVELLA_MAILER_ID, the mailer ID the US post gave you; "
                               "no barcodes were printed"
                             : "KORVELLA_MAILER_ID is not a mailer ID (6 digits, or 9 beginning with 9); "
                               "no barcodes were printed";
        return std::nullopt;
    }
    if (is_set(settings.service)) {
        const std::string service = trimmed(settings.service);
        if (service.size() != 3 || !all_digits(service)) {
            problem = "KORVELLA_IMB_SERVICE is not a service type of 3 digits; no barcodes were printed";
            return std::nullopt;
        }
        // "040" becomes 40; imb_tracking puts the leading zero back.
        imb.service = std::atoi(service.c_str());
    }
    return imb;
}

std::string imb_tracking(const ImbSettings& settings, long serial) {
    // ID and serial fill 15 digits together, so a longer ID leaves fewer serial numbers before
    // they repeat.
    const std::size_t serial_digits = settings.mailer_id.size() == 6 ? 9 : 6;
    long room = 1;
    for (std::size_t i = 0; i < serial_digits; ++i) room *= 10;
    // Adding room before the second % brings a negative remainder into range. With a 9-digit ID,
    // room is 1000000: serial 1000000 becomes 0 and -1 becomes 999999.
    std::string number = std::to_string(((serial % room) + room) % room);
    number.insert(0, serial_digits - number.size(), '0');
    std::string service = std::to_string(settings.service);
    // The min keeps the unsigned subtraction from wrapping round if the number has more than 3
    // digits.
    service.insert(0, 3 - std::min<std::size_t>(3, service.size()), '0');
    return "00" + service + settings.mailer_id + number;
}

// Works up from the last line: skips empty lines, then one line naming the US and any empty lines
// above it. The line reached must end in a state and a ZIP: "Springfield, IL 62704-1234" gives
// "627041234".
std::string imb_routing(const std::vector<std::string>& lines) {
    auto last = lines.rbegin();
    auto next_filled = [&] {
        while (last != lines.rend() && trimmed(*last).empty()) ++last;
    };
    next_filled();
    if (last != lines.rend() && names_us(*last)) {
        ++last;
        next_filled();
    }
    if (last == lines.rend()) return "";
    const std::vector<std::string> words = platform::words_of(*last, " \t");
    // Without the state before it, a foreign postcode such as "Madrid 28001" would pass for a ZIP.
    // The size test comes first, as it guards the index.
    if (words.size() < 2 || !is_us_state(words[words.size() - 2])) return "";
    return zip_digits(words.back());
}

}  // namespace kva::platform
