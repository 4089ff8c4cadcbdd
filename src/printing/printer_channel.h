#pragma once
// The one printer channel all printouts go through.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kva { struct Session; }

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

struct PrinterChannel {
    int print_column = 0;
    bool print_stopped = false;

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
void open_printer_channel(Session& s);
void printer_put(Session& s, std::string_view text);
void printer_end_line(Session& s);
void printer_line(Session& s, std::string_view text);
void printer_tab(Session& s, int n);
// The output that follows belongs to the record at place.
void begin_record(Session& s, RecordPlace place);
// Holds output back from now until end_printout (non-stop printing).
void hold_output(Session& s);
// The lines that follow, up to the next label block or the end of the
// printout, are one label of `lines` printed lines (the larger of the
// label spacing and the lines of the block). A PDF printer with a label
// sheet puts them into the sheet's next label; every other printer prints
// them as they come. Listing entries are not label blocks.
void begin_label_block(Session& s, int lines);
// What the printouts from now on are, as the title of their jobs:
// "KORVELLA labels DEMO" for what "labels" and the name file DEMO (left
// out when none is in memory, or when the printouts are not of it).
void title_printouts(Session& s, std::string_view what, bool of_name_file = true);

// True when the printer closes up an empty address line between filled
// ones (labels on a sheet or envelopes, unless kept); never for a line
// printer.
bool closes_up_blank_lines(Session& s);
// The printout is complete: held output is written and a spooler job is
// handed over. A failure throws, as a write does.
void end_printout(Session& s);
void close_printer_channel(Session& s);

}  // namespace kva::printing
