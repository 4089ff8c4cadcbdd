#pragma once
// Sorting the index by either key, only when it may be out of that order.
namespace kva { struct Session; }

namespace kva::namefile {

constexpr int SORT_START_LIMIT = 11;

enum class SortKey { alpha, zip };

// Sorts positions 1 to entry_count by the key's bytes; deleted entries go
// behind every name.
void shell_sort(Session& s, SortKey key);
void sort_alpha(Session& s);
void sort_zip(Session& s);

}  // namespace kva::namefile
