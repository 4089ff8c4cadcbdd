#pragma once
// Deleting a name of the file in memory.
#include "namefile/index_io.h"
#include "namefile/name_record.h"

namespace kva::namefile {

// Deletes the name at pos: r is written to its slot with the marks of a
// deleted name in NAME and both keys (its other fields as given), the
// entry stops being selected, and the counts and the sort state follow:
// the entry keeps its slot for a new name. What write_name says (no_place
// for an entry deleted already); when the write is refused or throws, the
// counts and the mark are as they were.
WriteOutcome delete_name(NameIndex& names, int pos, NameRecord r);

}  // namespace kva::namefile
