#pragma once
// What the printouts of one record (a label, a listing entry, a letter)
// share: how a failure to read is told from a printer failure, and the
// question, after each line, whether the printout may go on.
#include <functional>
#include <string_view>
#include <utility>

#include "platform/shared/device_error.h"
#include "printing/printer_channel.h"

namespace kva::printing {

// A record or letter file could not be read while a record was printed.
struct ReadFailure : platform::DeviceError {
    using DeviceError::DeviceError;
};

// Runs read, turning its disk failure into a ReadFailure.
template <class Read>
decltype(auto) reading(Read&& read) {
    try {
        return std::forward<Read>(read)();
    } catch (const ReadFailure&) {
        throw;
    } catch (const platform::DeviceError& e) {
        throw ReadFailure(e.number(), e.what());
    }
}

// Asked after each printed line (or listing entry): false stops the
// printout there (the interactive program: Esc was pressed).
using GoOn = std::function<bool()>;

inline bool always_go_on() { return true; }

// Prints line and tells whether the printout may go on.
inline bool line_and_go_on(PrinterChannel& ch, std::string_view line, const GoOn& go_on) {
    printer_line(ch, line);
    return go_on();
}

}  // namespace kva::printing
