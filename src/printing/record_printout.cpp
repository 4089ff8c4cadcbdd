/*
 * Prints one record through a caller's print function and turns its outcome, whether completed,
 * stopped or failed, into print_stopped.
 */
#include "printing/record_printout.h"

#include "shell/errors.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::printing {

void print_one_record(Session& s, RecordPlace place, const std::function<bool()>& print) {
    s.printer.cut_off = {};
    begin_record(s, place);
    try {
        s.printer.print_stopped = !print();
        return;
    } catch (const ReadFailure& e) {
        // This handler has to come before the one for its base, DeviceError, or a disk error would
        // be reported as PRINTER_ERROR.
        s.error_code = e.number();
    } catch (const platform::DeviceError&) {
        s.error_code = shell::PRINTER_ERROR;
    }
    s.printer.print_stopped = true;
    shell::report_error(s);
}

bool line_and_esc_test(Session& s, std::string_view line) {
    printer_line(s, line);
    return !shell::esc_pressed(s);
}

}  // namespace kva::printing
