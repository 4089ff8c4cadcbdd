#include "shell/errors.h"

#include <optional>
#include <string>

#include "platform/shared/device_problems.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::shell {

int message_for_error(int error_number) {
    switch (error_number) {
        case 53: return 60;
        case 58: return 66;
        case 61: return 61;
        case 70: return 62;
        case 71: return 63;
        case 72: return 64;
        default: break;
    }
    if (error_number < 80) return 65;
    if (error_number > 80) return error_number - 10;
    return 0;
}

void report_error(Session& s) {
    beep_error(s);
    int message = message_for_error(s.error_code);
    if (message != 0) {
        show_message(s, message);
        if (s.io.problems != nullptr) {
            if (std::optional<std::string> cause = s.io.problems->take_latest()) show_message_cause(s, *cause);
        }
        return;
    }
    // No condition uses 80; should one ever arrive, it goes to the printer.
    try {
        // Straight to the port, as a printout of its own line.
        auto& port = s.io.printer;
        if (!port.is_open()) port.open();
        port.write("Oops - Error " + std::to_string(s.error_code) + "  - Please notify Torvin !!\r\n");
        port.end_job();
    } catch (const platform::DeviceError&) {
        // Nothing more can be done for a failure while reporting a failure.
    }
}

void forget_device_causes(Session& s) {
    if (s.io.problems != nullptr) s.io.problems->take_latest();
}

}  // namespace kva::shell
