#include "printing/printer_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Whether a line is still open after this byte went out.
bool ends_line_open(char last) { return last != '\n' && last != '\f'; }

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
        if (s.io.printer.keeps_cut_off_output()) {
            ch.print_column = column_after(ch.held_column, std::string_view(ch.held).substr(0, sent));
            if (sent > 0) ch.line_open = ends_line_open(ch.held[sent - 1]);
            ch.torn = ch.line_open;
        } else {
            // The job ended with the failure: the next one starts afresh.
            ch.print_column = 0;
            ch.line_open = false;
        }
        ch.cut_off = {};
        for (const auto& start : ch.record_starts)
            if (start.at <= sent) ch.cut_off = start.place;
        if (s.io.printer.drops_cut_off_jobs() && ch.job_first.pos != 0) ch.cut_off = ch.job_first;
        ch.job_first = {};
        ch.held.clear();
        ch.held_column = ch.print_column;
        ch.record_starts.clear();
        throw;
    }
    ch.line_open = ends_line_open(ch.held.back());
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

// True when no byte of text is a control byte (0-31); looked at eight
// bytes at a time (a byte below 32 leaves its top bit set in the sum).
bool all_printable(std::string_view text) {
    constexpr std::uint64_t ONES = 0x0101010101010101, TOP_BITS = 0x8080808080808080;
    std::size_t at = 0;
    for (std::uint64_t word; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        if (((word - ONES * 32) & ~word & TOP_BITS) != 0) return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 32; });
}

void send_line_end(Session& s) {
    s.printer.held += "\r\n";
    s.printer.print_column = 0;
}

// Text with the width rule: a full line is ended at once. Should that
// line end fail, the column stays at 80, and the fit and tab rules then
// start the next output with a line end.
void send_text(Session& s, std::string_view text) {
    auto& ch = s.printer;
    // Most texts are printable bytes that fit the line: taken whole.
    if (ch.print_column + std::ssize(text) < PRINTER_WIDTH && all_printable(text)) {
        ch.held.append(text);
        ch.print_column += static_cast<int>(text.size());
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == 13) {
            ch.print_column = 0;
        } else if (b >= 32 && ++ch.print_column >= PRINTER_WIDTH) {
            ch.held.append(text.data() + from, i + 1 - from);
            from = i + 1;
            send_line_end(s);
        }
    }
    ch.held.append(text.data() + from, text.size() - from);
}

// After a printout was cut off inside a line (even right after its carriage
// return, before the line feed), the next output begins on a new line:
// otherwise the next printout would go on along the torn line, or print
// over it.
void end_torn_line(Session& s) {
    if (!s.printer.torn) return;
    s.printer.torn = false;
    send_line_end(s);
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
    end_torn_line(s);
    // Fit rule: a text that does not fit the rest of a begun line starts a
    // new one. At column 0 the width rule alone breaks it.
    int room = PRINTER_WIDTH - s.printer.print_column;
    if (s.printer.print_column > 0 && std::ssize(text) > room) send_line_end(s);
    send_text(s, text);
    operation_done(s);
}

// A torn line is ended by this line end itself.
void printer_end_line(Session& s) {
    s.printer.torn = false;
    send_line_end(s);
    operation_done(s);
}

void printer_line(Session& s, std::string_view text) {
    auto& ch = s.printer;
    // Most lines are printable bytes that fit the line: the text and its
    // line end are taken in one go, as the rules below would send them.
    if (!ch.torn && ch.print_column + std::ssize(text) < PRINTER_WIDTH && all_printable(text)) {
        ch.held.append(text).append("\r\n");
        ch.print_column = 0;
        operation_done(s);
        return;
    }
    printer_put(s, text);
    printer_end_line(s);
}

void printer_tab(Session& s, int n) {
    end_torn_line(s);
    int target = (std::max(n, 1) - 1) % PRINTER_WIDTH;
    if (target < s.printer.print_column) send_line_end(s);
    if (s.printer.print_column < target)
        send_text(s, std::string(static_cast<std::size_t>(target - s.printer.print_column), ' '));
    operation_done(s);
}

void begin_record(Session& s, RecordPlace place) {
    s.printer.record_starts.push_back({s.printer.held.size(), place});
    if (s.printer.job_first.pos == 0) s.printer.job_first = place;
}

void hold_output(Session& s) { s.printer.holding = true; }

// A printer that places labels gets what came before first, so that each
// block's lines go into its own label; the others need not know.
void begin_label_block(Session& s, int lines) {
    auto& p = port(s);
    if (!p.places_labels()) return;
    write_held(s);
    p.begin_label_block(lines);
}

void title_printouts(Session& s, std::string_view what, bool of_name_file) {
    std::string title = "KORVELLA " + std::string(what);
    std::string_view file = of_name_file ? std::string_view(s.names.file_name) : std::string_view();
    if (const std::size_t colon = file.find(':'); colon != std::string_view::npos) file.remove_prefix(colon + 1);
    if (!file.empty()) title += " " + std::string(file);
    s.io.printer.set_job_title(title);
}

bool closes_up_blank_lines(Session& s) { return port(s).closes_up_blank_lines(); }

void end_printout(Session& s) {
    auto& ch = s.printer;
    ch.holding = false;
    ch.cut_off = {};
    try {
        write_held(s);
    } catch (const platform::DeviceError&) {
        ch.record_starts.clear();
        throw;
    }
    ch.record_starts.clear();
    const RecordPlace first = std::exchange(ch.job_first, {});
    if (!s.io.printer.is_open()) return;
    try {
        s.io.printer.end_job();
    } catch (const platform::DeviceError&) {
        // A job dropped as it ended had printed none of its records.
        if (s.io.printer.drops_cut_off_jobs()) ch.cut_off = first;
        throw;
    }
}

// A line torn by a failure is ended before the program goes, if the printer
// takes it now: the next run knows nothing of it.
void close_printer_channel(Session& s) {
    if (!s.io.printer.is_open()) return;
    if (s.printer.torn) {
        try {
            end_torn_line(s);
            end_printout(s);
        } catch (const platform::DeviceError&) {
            // Nothing more can be done as the program ends.
        }
    }
    s.io.printer.close();
}

}  // namespace kva::printing
