#pragma once
// One step of the label and letter print loops: the name at current_pos
// read and printed, Esc looked for after each line, and a failure
// reported.
#include "printing/label_format.h"
#include "printing/letter_merge.h"

namespace kva { struct Session; }

namespace kva::commands {

// Reads the name at current_pos and prints its label (or listing entry)
// for set set_number. Esc after any line stops it. True when printed to
// its end; false when Esc stopped it or after a failure, which is
// reported: a printer failure as PRINTER_ERROR, a failure to read as the
// disk's own error (a disk error is not a printer problem). Nothing is
// retried.
bool print_label_record(Session& s, int set_number, const printing::LabelLayout& layout);

// The same for the letter to the name at current_pos (set 1); a letter
// line grown too long since the check is reported as not plain text.
bool print_letter_record(Session& s, printing::OpenLetter& letter, const printing::LetterLayout& layout);

}  // namespace kva::commands
