#pragma once
// Error numbers, report_error, and the trap pattern shared by commands.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shared/device_error.h"

namespace kva { struct Session; }

namespace kva::shell {

// Conditions of the program's own (all above 80).
constexpr int NOT_ASCII_ERROR = 81;
constexpr int NAME_IN_USE_ERROR = platform::ERR_IN_USE;  // 84
constexpr int MANUAL_MISSING_ERROR = 85;
constexpr int INDEX_FULL_ERROR = 86;
constexpr int PRINTER_ERROR = 90;

// A cause line (CP437) made to fit width columns with its reason whole:
// the paths in it are shortened in the middle, the longest first, keeping
// their last folders ("/home/ann/long/path/nodir" becomes ".../nodir");
// only a line still too long is cut at its end.
std::string fitted_cause(std::string_view line, std::size_t width);

// The message screen for an error number; 0 for the fallback (80).
int message_for_error(int error_number);

// Beeps and shows the message screen for error_code (or prints the fallback
// line on the printer). A device problem noted since the program last
// waited for a key is the failure's cause: its line goes under the message.
void report_error(Session& s);

// Forgets the device problems noted so far: what came of them has been
// shown, or passed over in silence, before the user's next key, and no
// later message may give one of them as its cause.
void forget_device_causes(Session& s);

// The trap pattern: runs work; a DeviceError puts its number (or
// recorded_number, when given) into error_code and calls report_error.
// Returns true when the work completed.
template <class Work>
bool trapped(Session& s, Work&& work, int recorded_number = 0);

}  // namespace kva::shell

#include "session.h"

namespace kva::shell {

template <class Work>
bool trapped(Session& s, Work&& work, int recorded_number) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const platform::DeviceError& e) {
        s.error_code = recorded_number != 0 ? recorded_number : e.number();
        report_error(s);
        return false;
    }
}

}  // namespace kva::shell
