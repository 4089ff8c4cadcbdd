#pragma once
// The printing commands: mailing labels (with the listing report) and
// form letters. Both run one set-up and print-menu machinery.
#include <optional>
#include <string_view>

#include "commands/menu_return.h"

namespace kva { struct Session; }

namespace kva::commands {

constexpr const char* PRINT_MENU_KEYS = "PRNCX";

MenuReturn run_labels(Session& s);   // M
MenuReturn run_letters(Session& s);  // F

// The notice at the end of a printout: "<what> Printed" ("40 Labels",
// "Owner's Manual"), and "Listed" in place of "Printed" when listed.
void tell_printout_done(Session& s, std::string_view what, bool listed = false);

// The value of a numeric set-up entry: the number at its start (sign,
// digits, fraction, exponent; what follows is ignored), rounded to the
// nearest whole number, 0 when it does not begin with a number; nullopt
// when it is too large for a 16-bit integer.
std::optional<int> entry_value(std::string_view text);

}  // namespace kva::commands
