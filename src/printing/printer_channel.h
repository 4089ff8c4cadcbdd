#pragma once
// The one printer channel all printouts go through.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printers/printer_port.h"

namespace kva::printing {

constexpr int PRINTER_WIDTH = 80;
// Output held back while a printout runs non-stop goes out in writes of
// about this size.
constexpr std::size_t HELD_WRITE_BYTES = 64 * 1024;

// Which record of a printout (set and index position) some output belongs to.
struct RecordPlace {
    int set_number = 0;
    int pos = 0;  // 0: none
};

// The channel's state, and the port it writes to.
struct PrinterChannel {
    explicit PrinterChannel(platform::PrinterPort& printer) : port(printer) {}
    PrinterChannel(const PrinterChannel&) = delete;
    PrinterChannel& operator=(const PrinterChannel&) = delete;

    platform::PrinterPort& port;
    int print_column = 0;

    // Bytes sent to the channel but not yet written to the port, and the
    // column at which they begin. print_column already counts them; a
    // failed write takes back what did not get through.
    std::string held;
    int held_column = 0;
    // While set, output is held until HELD_WRITE_BYTES have gathered or
    // the printout ends; otherwise every channel operation writes at once.
    bool holding = false;
    // Where the records of the held bytes begin; the first one may have
    // begun in bytes already written.
    struct RecordStart {
        std::size_t at = 0;
        RecordPlace place;
    };
    std::vector<RecordStart> record_starts;
    // The record that the last failed write cut off (pos 0: none known).
    RecordPlace cut_off;
    // The first record of the job going on (pos 0: none): a printer that
    // drops a job cut off has printed none of the job's records.
    RecordPlace job_first;
    // Bytes went out since the last line feed or form feed.
    bool line_open = false;
    // A failure cut a printout off inside a line: the next output first
    // ends that line, so the next printout begins whole at the left edge.
    bool torn = false;
};

// Opens the port at start-up; a failure is remembered and retried by the
// next printout.
void open_printer_channel(PrinterChannel& ch);
// Text with the fit and width rules: a text that does not fit the rest of
// a begun line starts a new one; a full line is ended at once.
void printer_put(PrinterChannel& ch, std::string_view text);
void printer_end_line(PrinterChannel& ch);
void printer_line(PrinterChannel& ch, std::string_view text);
// To column n (1-based, counted modulo the width); a column already
// passed is reached on a new line.
void printer_tab(PrinterChannel& ch, int n);
// The output that follows belongs to the record at place; no record is
// known to be cut off any more.
void begin_record(PrinterChannel& ch, RecordPlace place);
// Holds output back from now until end_printout (non-stop printing).
void hold_output(PrinterChannel& ch);
// A line was ended on the port outside the channel: the column starts
// again at the left edge.
void line_ended_outside(PrinterChannel& ch);
// The lines that follow, up to the next label block or the end of the
// printout, are one label of `lines` printed lines (the larger of the
// label spacing and the lines of the block). A PDF printer with a label
// sheet puts them into the sheet's next label; every other printer prints
// them as they come. Listing entries are not label blocks.
void begin_label_block(PrinterChannel& ch, int lines);
// What the printouts from now on are, as the title of their jobs:
// "KORVELLA labels DEMO" for what "labels" and the name file A:DEMO (its
// drive left out; the file left out when empty: none is in memory, or the
// printouts are not of it).
void title_printouts(PrinterChannel& ch, std::string_view what, std::string_view file_name = {});

// True when label blocks go on envelopes, one each, rather than labels.
bool prints_envelopes(const PrinterChannel& ch);

// True when the printer closes up an empty address line between filled
// ones (labels on a sheet or envelopes, unless kept); never for a line
// printer.
bool closes_up_blank_lines(PrinterChannel& ch);
// The printout is complete: held output is written and a spooler job is
// handed over. A failure throws, as a write does.
void end_printout(PrinterChannel& ch);
void close_printer_channel(PrinterChannel& ch);

}  // namespace kva::printing
