#pragma once
// The one printer channel all printouts go through.
#include <string_view>

namespace kva { struct Session; }

namespace kva::printing {

constexpr int PRINTER_WIDTH = 80;

struct PrinterChannel {
    int print_column = 0;
    bool print_stopped = false;
};

// Opens the port at start-up; a failure is remembered and retried by the
// next printout.
void open_printer_channel(Session& s);
void printer_put(Session& s, std::string_view text);
void printer_end_line(Session& s);
void printer_line(Session& s, std::string_view text);
void printer_tab(Session& s, int n);
// The lines that follow, up to the next label block or the end of the
// printout, are one label of `lines` printed lines (the larger of the
// label spacing and the lines of the block). A PDF printer with a label
// sheet puts them into the sheet's next label; every other printer prints
// them as they come. Listing entries are not label blocks.
void begin_label_block(Session& s, int lines);
// The printout is complete (a spooler job is handed over).
void end_printout(Session& s);
void close_printer_channel(Session& s);

}  // namespace kva::printing
