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
    p.write(std::string_view(&c, 1));
    auto b = static_cast<unsigned char>(c);
    if (b == 13) {
        s.printer.print_column = 0;
    } else if (b >= 32) {
        ++s.printer.print_column;
    }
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
    // Fit rule: a text that does not fit the rest of a begun line starts a
    // new one. At column 0 the width rule alone breaks it.
    int room = PRINTER_WIDTH - s.printer.print_column;
    if (s.printer.print_column > 0 && std::ssize(text) > room) send_line_end(s, p);
    for (char c : text) send_text_byte(s, p, c);
}

void printer_end_line(Session& s) { send_line_end(s, port(s)); }

void printer_line(Session& s, std::string_view text) {
    printer_put(s, text);
    printer_end_line(s);
}

void printer_tab(Session& s, int n) {
    auto& p = port(s);
    int target = (std::max(n, 1) - 1) % PRINTER_WIDTH;
    if (target < s.printer.print_column) send_line_end(s, p);
    while (s.printer.print_column < target) send_text_byte(s, p, ' ');
}

void begin_label_block(Session& s, int lines) { port(s).begin_label_block(lines); }

void end_printout(Session& s) {
    if (s.io.printer.is_open()) s.io.printer.end_job();
}

void close_printer_channel(Session& s) {
    if (s.io.printer.is_open()) s.io.printer.close();
}

}  // namespace kva::printing
