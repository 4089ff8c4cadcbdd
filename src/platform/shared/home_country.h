#pragma once
// The country the user mails from, as an ISO 3166 two-letter code ("US",
// "DE"): KORVELLA_COUNTRY when it is one, else the locale's country
// (LC_ADDRESS), else US.
#include <string>

namespace kva::platform {

constexpr const char* DEFAULT_COUNTRY = "US";

// The code for a setting (nullptr when unset) and the locale's code (empty
// when it has none), upper-cased. problem is set for a setting that is not
// two letters; the locale's country is used then.
std::string home_country(const char* setting, const std::string& locale_country, std::string& problem);

// The country of the locale (LC_ADDRESS), empty when it names none.
std::string locale_country();

// The same for KORVELLA_COUNTRY and the locale of the environment.
std::string home_country_from_environment(std::string& problem);

}  // namespace kva::platform
