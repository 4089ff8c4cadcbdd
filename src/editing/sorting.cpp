/*
 * Reorders the in-memory name index by alpha or zip key. Both sorts share one entry array, so
 * finishing one order marks the other as unsorted, and a sort whose flag is clear leaves the
 * entries alone. Whole entries move, so each slot stays with its keys.
 */
#include "editing/sorting.h"

#include <utility>

#include "namefile/name_index.h"
#include "shell/layout.h"
#include "shell/session.h"

namespace kva::editing {

namespace {

constexpr int ALPHA_SORT_MESSAGE = 10;
constexpr int ZIP_SORT_MESSAGE = 11;

const std::string& key_of(const namefile::IndexEntry& e, SortKey key) {
    return key == SortKey::alpha ? e.alpha_key : e.zip_key;
}

}  // namespace

// Gap-halving insertion sort over positions 1..entry_count. Each gap runs
// the chains that start at positions 1..SORT_START_LIMIT whatever the gap;
// the lifted entry moves along its chain, entries with equal keys are not
// moved past each other within a pass.
void shell_sort(Session& s, SortKey key) {
    namefile::NameIndex& n = s.names;
    const int count = n.entry_count < namefile::INDEX_POSITIONS ? n.entry_count : namefile::INDEX_POSITIONS;
    // Ten entries give gaps 5, 2 and 1; with fewer than two entries no pass runs.
    for (int gap = count / 2; gap >= 1; gap /= 2) {
        for (int start = 1; start <= SORT_START_LIMIT; ++start) {
            for (int j = start; j <= count - gap; j += gap) {
                namefile::IndexEntry lifted = std::move(n.at(j + gap));
                const std::string& t = key_of(lifted, key);
                int h = j;
                while (key_of(n.at(h), key) > t) {
                    n.at(h + gap) = std::move(n.at(h));
                    h -= gap;
                    // With gap 2 and h at 1, h becomes -1; stopping here keeps the loop test from
                    // reading before position 1, and the lifted entry lands at 1.
                    if (h < 1) break;
                }
                n.at(h + gap) = std::move(lifted);
            }
        }
    }
}

void sort_alpha(Session& s) {
    namefile::NameIndex& n = s.names;
    if (!n.alpha_unsorted) {
        n.shown_pos = n.current_pos;
        return;
    }
    n.alpha_unsorted = false;
    n.zip_unsorted = true;
    const bool follow = n.current_pos >= 1 && n.current_pos <= n.entry_count;
    const int kept_pos = n.current_pos;
    // Positions change in the sort but slots do not, so the slot, sign included, finds the current
    // name again afterwards.
    const std::int16_t slot = follow ? n.at(n.current_pos).slot : 0;
    n.current_pos = 1;
    shell::show_message(s, ALPHA_SORT_MESSAGE);
    s.error_code = 0;
    shell_sort(s, SortKey::alpha);
    if (follow) {
        for (int p = 1; p <= n.entry_count; ++p) {
            if (n.at(p).slot == slot) {
                n.current_pos = p;
                break;
            }
        }
    } else {
        n.current_pos = kept_pos;
    }
    n.shown_pos = n.current_pos;
}

// Unlike sort_alpha, this leaves current_pos at 1 rather than following the current name, and does
// not touch shown_pos.
void sort_zip(Session& s) {
    namefile::NameIndex& n = s.names;
    if (!n.zip_unsorted) return;
    n.zip_unsorted = false;
    n.alpha_unsorted = true;
    n.current_pos = 1;
    shell::show_message(s, ZIP_SORT_MESSAGE);
    s.error_code = 0;
    shell_sort(s, SortKey::zip);
}

}  // namespace kva::editing
