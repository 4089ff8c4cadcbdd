#pragma once
// The records of the marked names read ahead, for labels and letters
// printed non-stop: one read from disk per run of blocks instead of one per
// name.
#include "namefile/name_index.h"

namespace kva::namefile {

class ReadAheadFile;

// While it lives, the name file in memory holds the blocks of the names
// marked when it began, read in runs of consecutive blocks (at most the
// whole file, 1895 records), and reading a name takes its record
// from memory.
//
// - A write to the name file first drops all that was read ahead, so no
//   read is older than the file. Closing the file drops it with the file.
// - Reading ahead never reports a failure. A run that cannot be read is
//   tried block by block; a block that still fails is not held, and its
//   records are read from disk alone when their turn comes. So a failure
//   shows at the name it belongs to, with its own message, and never for a
//   record that would not have been printed.
class ReadingAhead {
public:
    explicit ReadingAhead(NameIndex& names);
    // Gives the name file back as it was, unless it was closed meanwhile.
    ~ReadingAhead();
    ReadingAhead(const ReadingAhead&) = delete;
    ReadingAhead& operator=(const ReadingAhead&) = delete;

private:
    NameIndex& names_;
    ReadAheadFile* file_ = nullptr;
};

}  // namespace kva::namefile
