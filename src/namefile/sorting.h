#pragma once
// Sorting the index by either key, only when it may be out of that order.
#include "namefile/name_index.h"

namespace kva::namefile {

enum class SortKey { alpha, zip };

// What a sort did: the index was sorted, or it was in that order already
// and nothing moved.
enum class SortOutcome { sorted, in_order };

// Sorts positions 1 to entry_count by the key's bytes; deleted entries go
// behind every name. Equal keys are ordered by the name key (in postal code
// order) and then by the slot, so that the order depends on the file alone.
void shell_sort(NameIndex& n, SortKey key);
// Into alphabetical order, when it may be out of it. pos follows its name:
// a position of the count is given back as the position that name took,
// any other position is left as it is.
SortOutcome sort_alpha(NameIndex& n, int& pos);
// Into postal code order, when it may be out of it.
SortOutcome sort_zip(NameIndex& n);

}  // namespace kva::namefile
