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

// The column after bytes sent from column: printable bytes (32-255)
// advance it, CR returns it to 0, other control bytes leave it.
int column_after(int column, std::string_view bytes) {
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 13) {
            column = 0;
        } else if (b >= 32) {
            ++column;
        }
    }
    return column;
}

// Writes the held bytes. On a failure the column goes back to what the
// bytes that got through leave, the rest is dropped, and cut_off names
// the record the first byte that did not get through belongs to.
void write_held(Session& s) {
    auto& ch = s.printer;
    if (ch.held.empty()) return;
    std::size_t sent = 0;
    try {
        port(s).write_counted(ch.held, sent);
    } catch (const platform::DeviceError&) {
        ch.print_column = column_after(ch.held_column, std::string_view(ch.held).substr(0, sent));
        ch.cut_off = {};
        for (const auto& start : ch.record_starts)
            if (start.at <= sent) ch.cut_off = start.place;
        ch.held.clear();
        ch.held_column = ch.print_column;
        ch.record_starts.clear();
        throw;
    }
    ch.held.clear();
    ch.held_column = ch.print_column;
    // The record being printed goes on in the bytes still to come.
    if (!ch.record_starts.empty()) ch.record_starts = {{0, ch.record_starts.back().place}};
}

// Ends a channel operation: its bytes go out now, unless a non-stop
// printout holds them back for a larger write.
void operation_done(Session& s) {
    if (!s.printer.holding || s.printer.held.size() >= HELD_WRITE_BYTES) write_held(s);
}

void send_byte(Session& s, char c) {
    s.printer.held += c;
    s.printer.print_column = column_after(s.printer.print_column, std::string_view(&c, 1));
}

void send_line_end(Session& s) {
    send_byte(s, '\r');
    send_byte(s, '\n');
}

// A byte of text with the width rule: a full line is ended at once. Should
// that line end fail, the column stays at 80, and the fit and tab rules
// then start the next output with a line end.
void send_text_byte(Session& s, char c) {
    send_byte(s, c);
    if (s.printer.print_column >= PRINTER_WIDTH) send_line_end(s);
}

}  // namespace

void open_printer_channel(Session& s) {
    s.printer.print_column = 0;
    s.printer.held_column = 0;
    try {
        s.io.printer.open();
    } catch (const platform::DeviceError&) {
        // Reported by the first printout that finds the printer still missing.
    }
}

void printer_put(Session& s, std::string_view text) {
    // Fit rule: a text that does not fit the rest of a begun line starts a
    // new one. At column 0 the width rule alone breaks it.
    int room = PRINTER_WIDTH - s.printer.print_column;
    if (s.printer.print_column > 0 && std::ssize(text) > room) send_line_end(s);
    for (char c : text) send_text_byte(s, c);
    operation_done(s);
}

void printer_end_line(Session& s) {
    send_line_end(s);
    operation_done(s);
}

void printer_line(Session& s, std::string_view text) {
    printer_put(s, text);
    printer_end_line(s);
}

void printer_tab(Session& s, int n) {
    int target = (std::max(n, 1) - 1) % PRINTER_WIDTH;
    if (target < s.printer.print_column) send_line_end(s);
    while (s.printer.print_column < target) send_text_byte(s, ' ');
    operation_done(s);
}

void begin_record(Session& s, RecordPlace place) {
    s.printer.record_starts.push_back({s.printer.held.size(), place});
}

void hold_output(Session& s) { s.printer.holding = true; }

void end_printout(Session& s) {
    auto& ch = s.printer;
    ch.holding = false;
    try {
        write_held(s);
    } catch (const platform::DeviceError&) {
        ch.record_starts.clear();
        throw;
    }
    ch.record_starts.clear();
    if (s.io.printer.is_open()) s.io.printer.end_job();
}

void close_printer_channel(Session& s) {
    if (s.io.printer.is_open()) s.io.printer.close();
}

}  // namespace kva::printing
