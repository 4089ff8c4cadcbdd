#pragma once
// The printout of one record (a label, a listing entry, a letter) with
// the stop protocol the label and letter loops share.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shared/device_error.h"
#include "printing/printer_channel.h"

namespace kva { struct Session; }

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

// Prints the record at place: print sends its lines and returns false
// when Esc stopped it. print_stopped is then true, as it is after a
// failure, which is reported: a printer failure as PRINTER_ERROR, a
// failure to read as the disk's own error (a disk error is not a printer
// problem). Nothing is retried.
void print_one_record(Session& s, RecordPlace place, const std::function<bool()>& print);

// Prints line and tells whether the printout may go on (no Esc waiting).
bool line_and_esc_test(Session& s, std::string_view line);

}  // namespace kva::printing
