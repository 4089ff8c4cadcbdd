#include "printing/printer_channel.h"

#include <algorithm>

#include "session.h"

namespace kva::printing {

namespace {

// The port is opened at start-up; if that failed (no printer yet), every
// printout tries again, so a printer switched on later is found.
platform::PrinterPort& port(Session& s) {
    auto& p = s.io.printer;
    if (!p.is_open()) p.open();
    return p;
}

// Sends one byte and counts it: printable bytes (32-255) advance the column,
// CR returns it to 0, other control bytes leave it. The count changes only
// once the byte is out, so after a failure it still says how much of the
// line reached the printer. A port cannot tell how much of a longer write got
// through, hence one byte per write.
void send_byte(Session& s, platform::PrinterPort& p, char c) {
    try {
        p.write(std::string_view(&c, 1));
    } catch (const platform::DeviceError&) {
        if (p.keeps_cut_off_output()) {
            s.printer.torn = s.printer.line_open;
        } else {
            // The whole printout was dropped: the next one starts afresh.
            s.printer.print_column = 0;
            s.printer.line_open = false;
        }
        throw;
    }
    auto b = static_cast<unsigned char>(c);
    if (b == 13) {
        s.printer.print_column = 0;
    } else if (b >= 32) {
        ++s.printer.print_column;
    }
    s.printer.line_open = b != 10 && b != 12;
}

void send_line_end(Session& s, platform::PrinterPort& p) {
    send_byte(s, p, '\r');
    send_byte(s, p, '\n');
}

// A byte of text with the width rule: a full line is ended at once. Should
// that line end fail, the column stays at 80, and the fit and tab rules
// then start the next output with a line end.
void send_text_byte(Session& s, platform::PrinterPort& p, char c) {
    send_byte(s, p, c);
    if (s.printer.print_column >= PRINTER_WIDTH) send_line_end(s, p);
}

// After a printout was cut off inside a line (even right after its carriage
// return, before the line feed), the next output begins on a new line:
// otherwise the next printout would go on along the torn line, or print
// over it.
void end_torn_line(Session& s, platform::PrinterPort& p) {
    if (!s.printer.torn) return;
    s.printer.torn = false;
    send_line_end(s, p);
}

}  // namespace

void open_printer_channel(Session& s) {
    s.printer.print_column = 0;
    try {
        s.io.printer.open();
    } catch (const platform::DeviceError&) {
        // Reported by the first printout that finds the printer still missing.
    }
}

void printer_put(Session& s, std::string_view text) {
    auto& p = port(s);
    end_torn_line(s, p);
    // Fit rule: a text that does not fit the rest of a begun line starts a
    // new one. At column 0 the width rule alone breaks it.
    int room = PRINTER_WIDTH - s.printer.print_column;
    if (s.printer.print_column > 0 && std::ssize(text) > room) send_line_end(s, p);
    for (char c : text) send_text_byte(s, p, c);
}

// A torn line is ended by this line end itself.
void printer_end_line(Session& s) {
    auto& p = port(s);
    s.printer.torn = false;
    send_line_end(s, p);
}

void printer_line(Session& s, std::string_view text) {
    printer_put(s, text);
    printer_end_line(s);
}

void printer_tab(Session& s, int n) {
    auto& p = port(s);
    end_torn_line(s, p);
    int target = (std::max(n, 1) - 1) % PRINTER_WIDTH;
    if (target < s.printer.print_column) send_line_end(s, p);
    while (s.printer.print_column < target) send_text_byte(s, p, ' ');
}

void end_printout(Session& s) {
    if (s.io.printer.is_open()) s.io.printer.end_job();
}

// A line torn by a failure is ended before the program goes, if the printer
// takes it now: the next run knows nothing of it.
void close_printer_channel(Session& s) {
    if (!s.io.printer.is_open()) return;
    if (s.printer.torn) {
        try {
            end_torn_line(s, s.io.printer);
            end_printout(s);
        } catch (const platform::DeviceError&) {
            // Nothing more can be done as the program ends.
        }
    }
    s.io.printer.close();
}

}  // namespace kva::printing
