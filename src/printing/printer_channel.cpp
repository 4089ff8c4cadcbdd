#include "printing/printer_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/shared/device_error.h"

namespace kva::printing {

namespace {

// The port is opened at start-up; if that failed (no printer yet), every
// printout tries again, so a printer switched on later is found.
platform::PrinterPort& port(PrinterChannel& ch) {
    auto& p = ch.port;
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
void write_held(PrinterChannel& ch) {
    if (ch.held.empty()) return;
    std::size_t sent = 0;
    try {
        port(ch).write_counted(ch.held, sent);
    } catch (const platform::DeviceError&) {
        if (ch.port.keeps_cut_off_output()) {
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
        if (ch.port.drops_cut_off_jobs() && ch.job_first.pos != 0) ch.cut_off = ch.job_first;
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
void operation_done(PrinterChannel& ch) {
    if (!ch.holding || ch.held.size() >= HELD_WRITE_BYTES) write_held(ch);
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

void send_line_end(PrinterChannel& ch) {
    ch.held += "\r\n";
    ch.print_column = 0;
}

// Text with the width rule: a full line is ended at once. Should that
// line end fail, the column stays at 80, and the fit and tab rules then
// start the next output with a line end.
void send_text(PrinterChannel& ch, std::string_view text) {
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
            send_line_end(ch);
        }
    }
    ch.held.append(text.data() + from, text.size() - from);
}

// After a printout was cut off inside a line (even right after its carriage
// return, before the line feed), the next output begins on a new line:
// otherwise the next printout would go on along the torn line, or print
// over it.
void end_torn_line(PrinterChannel& ch) {
    if (!ch.torn) return;
    ch.torn = false;
    send_line_end(ch);
}

}  // namespace

void open_printer_channel(PrinterChannel& ch) {
    ch.print_column = 0;
    ch.held_column = 0;
    try {
        ch.port.open();
    } catch (const platform::DeviceError&) {
        // Reported by the first printout that finds the printer still missing.
    }
}

void printer_put(PrinterChannel& ch, std::string_view text) {
    end_torn_line(ch);
    // Fit rule: a text that does not fit the rest of a begun line starts a
    // new one. At column 0 the width rule alone breaks it.
    int room = PRINTER_WIDTH - ch.print_column;
    if (ch.print_column > 0 && std::ssize(text) > room) send_line_end(ch);
    send_text(ch, text);
    operation_done(ch);
}

// A torn line is ended by this line end itself.
void printer_end_line(PrinterChannel& ch) {
    ch.torn = false;
    send_line_end(ch);
    operation_done(ch);
}

void printer_line(PrinterChannel& ch, std::string_view text) {
    // Most lines are printable bytes that fit the line: the text and its
    // line end are taken in one go, as the rules below would send them.
    if (!ch.torn && ch.print_column + std::ssize(text) < PRINTER_WIDTH && all_printable(text)) {
        ch.held.append(text).append("\r\n");
        ch.print_column = 0;
        operation_done(ch);
        return;
    }
    printer_put(ch, text);
    printer_end_line(ch);
}

void printer_tab(PrinterChannel& ch, int n) {
    end_torn_line(ch);
    int target = (std::max(n, 1) - 1) % PRINTER_WIDTH;
    if (target < ch.print_column) send_line_end(ch);
    if (ch.print_column < target)
        send_text(ch, std::string(static_cast<std::size_t>(target - ch.print_column), ' '));
    operation_done(ch);
}

void begin_record(PrinterChannel& ch, RecordPlace place) {
    ch.cut_off = {};
    ch.record_starts.push_back({ch.held.size(), place});
    if (ch.job_first.pos == 0) ch.job_first = place;
}

void hold_output(PrinterChannel& ch) { ch.holding = true; }

void line_ended_outside(PrinterChannel& ch) { ch.print_column = 0; }

// A printer that places labels gets what came before first, so that each
// block's lines go into its own label; the others need not know.
void begin_label_block(PrinterChannel& ch, int lines) {
    auto& p = port(ch);
    if (!p.places_labels()) return;
    write_held(ch);
    p.begin_label_block(lines);
}

void title_printouts(PrinterChannel& ch, std::string_view what, std::string_view file_name) {
    std::string title = "KORVELLA " + std::string(what);
    std::string_view file = file_name;
    if (const std::size_t colon = file.find(':'); colon != std::string_view::npos) file.remove_prefix(colon + 1);
    if (!file.empty()) title += " " + std::string(file);
    ch.port.set_job_title(title);
}

bool prints_envelopes(const PrinterChannel& ch) { return ch.port.puts_labels_on_envelopes(); }

bool closes_up_blank_lines(PrinterChannel& ch) { return port(ch).closes_up_blank_lines(); }

void end_printout(PrinterChannel& ch) {
    ch.holding = false;
    ch.cut_off = {};
    try {
        write_held(ch);
    } catch (const platform::DeviceError&) {
        ch.record_starts.clear();
        throw;
    }
    ch.record_starts.clear();
    const RecordPlace first = std::exchange(ch.job_first, {});
    if (!ch.port.is_open()) return;
    try {
        ch.port.end_job();
    } catch (const platform::DeviceError&) {
        // A job dropped as it ended had printed none of its records.
        if (ch.port.drops_cut_off_jobs()) ch.cut_off = first;
        throw;
    }
}

// A line torn by a failure is ended before the program goes, if the printer
// takes it now: the next run knows nothing of it.
void close_printer_channel(PrinterChannel& ch) {
    if (!ch.port.is_open()) return;
    if (ch.torn) {
        try {
            end_torn_line(ch);
            end_printout(ch);
        } catch (const platform::DeviceError&) {
            // Nothing more can be done as the program ends.
        }
    }
    ch.port.close();
}

}  // namespace kva::printing
