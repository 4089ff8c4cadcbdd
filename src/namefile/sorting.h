#pragma once
// Sorting the index by either key, only when it may be out of that order.
namespace kva { struct Session; }

namespace kva::namefile {

constexpr int SORT_START_LIMIT = 11;

enum class SortKey { alpha, zip };

void shell_sort(Session& s, SortKey key);
void sort_alpha(Session& s);
void sort_zip(Session& s);

}  // namespace kva::namefile
