#pragma once
// The one printer channel all printouts go through.
#include <string_view>

namespace kva { struct Session; }

namespace kva::printing {

constexpr int PRINTER_WIDTH = 80;

struct PrinterChannel {
    int print_column = 0;
    bool print_stopped = false;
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
// The printout is complete (a spooler job is handed over).
void end_printout(Session& s);
void close_printer_channel(Session& s);

}  // namespace kva::printing
