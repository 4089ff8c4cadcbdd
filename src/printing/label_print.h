#pragma once
// Prints one mailing label, or one entry of the listing report, through
// the printer channel.
#include "namefile/name_record.h"
#include "printing/label_format.h"
#include "printing/printer_channel.h"
#include "printing/record_printout.h"

namespace kva::printing {

// Prints the label (or listing entry) of r, filled up with blank lines to
// the height; go_on is asked after each line (a listing entry: after its
// four lines) and false stops it there. True when printed to its end. A
// label (not a listing entry) is one label block: a printer with a label
// sheet puts it into the sheet's next label. A printer failure throws
// DeviceError.
bool print_label_block(PrinterChannel& ch, const namefile::NameRecord& r, const LabelLayout& layout,
                       const GoOn& go_on);

}  // namespace kva::printing
