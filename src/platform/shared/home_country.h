#pragma once
// The country the user mails from, as an ISO 3166 two-letter code ("US",
// "DE"): KORVELLA_COUNTRY when it is a code or a country's name, else the
// locale's country (LC_ADDRESS), else US. Every reader of the setting (the
// import, both programs' envelopes) asks here.
#include <string>
#include <string_view>

namespace kva::platform {

constexpr const char* DEFAULT_COUNTRY = "US";

// A name as compared: ASCII letters in lower case, everything else but
// letters beyond ASCII left out ("U.S.A." and "usa" alike).
std::string country_form(std::string_view written);

// The ISO code of a country as people write it ("U.S.A.", "Deutschland",
// "de"), or "" for one not recognised.
std::string country_code(std::string_view written);

// The code for a setting (nullptr when unset) and the locale's code (empty
// when it has none), upper-cased. A setting is a country's name or code
// (country_code), or any other two ASCII letters, taken as a code; for
// anything else problem is set and the locale's country is used.
std::string home_country(const char* setting, const std::string& locale_country, std::string& problem);

// The country of the locale (LC_ADDRESS), empty when it names none.
std::string locale_country();

// The same for KORVELLA_COUNTRY and the locale of the environment.
std::string home_country_from_environment(std::string& problem);

}  // namespace kva::platform
