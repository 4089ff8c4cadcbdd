#include "namefile/sorting.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "namefile/name_index.h"

namespace kva::namefile {

namespace {

const std::string& key_of(const namefile::IndexEntry& e, SortKey key) {
    return key == SortKey::alpha ? e.alpha_key : e.zip_key;
}

// An entry while it is being sorted: its key packed into one number that
// compares as the text does (the bytes from the top, zeros after them,
// the length in the lowest byte: a text that is the beginning of another
// comes first), what settles equal keys (see after_among_equal), and the
// position it came from.
struct SortItem {
    std::uint64_t packed;
    std::uint64_t tie;  // in postal code order the name key of a name, packed alike; else 0
    int slot;
    int from;
};

constexpr std::size_t PACKED_KEY_BYTES = 7;
// Above every packed key: a key of 7 bytes 255 packs to 0xFF..FF07.
constexpr std::uint64_t PACKED_DELETED = ~std::uint64_t{0};

int slot_number(const namefile::IndexEntry& e) { return e.slot < 0 ? -e.slot : e.slot; }

// Entries whose keys are equal: in postal code order by the name key, then
// by the slot (whether a name is selected does not count); in alphabetical
// order by the slot. The order of a sorted index then depends on the file
// alone, not on the order the sort began from, so that a printout made
// again comes out the same.
bool after_among_equal(const namefile::IndexEntry& a, const namefile::IndexEntry& b, SortKey key) {
    if (key == SortKey::zip && !is_deleted(a) && a.alpha_key != b.alpha_key) return a.alpha_key > b.alpha_key;
    return slot_number(a) > slot_number(b);
}

// A deleted entry goes behind every name in either order, whatever byte
// the name's key begins with (an accented capital is above "|").
bool sorts_after(const namefile::IndexEntry& a, const namefile::IndexEntry& b, SortKey key) {
    if (is_deleted(a) != is_deleted(b)) return is_deleted(a);
    if (!is_deleted(a) && key_of(a, key) != key_of(b, key)) return key_of(a, key) > key_of(b, key);
    return after_among_equal(a, b, key);
}

bool pack_text(const std::string& key, std::uint64_t& out) {
    if (key.size() > PACKED_KEY_BYTES) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < PACKED_KEY_BYTES; ++i)
        v = (v << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    out = (v << 8) | key.size();
    return true;
}

// The item of an entry; false when a key is too long to be packed.
bool pack(const namefile::IndexEntry& e, SortKey sort_key, SortItem& item) {
    item.slot = slot_number(e);
    item.tie = 0;
    if (is_deleted(e)) {
        item.packed = PACKED_DELETED;
        return true;
    }
    if (!pack_text(key_of(e, sort_key), item.packed)) return false;
    return sort_key == SortKey::alpha || pack_text(e.alpha_key, item.tie);
}

}  // namespace

// The sort runs on small items (packed key and origin) rather than on the
// entries with their texts; the entries are then put in the order the
// items took. The order is total (equal keys are told apart by the slot,
// which no two entries share), so any sort gives the same one.
void shell_sort(NameIndex& n, SortKey key) {
    const int count = n.entry_count < namefile::INDEX_POSITIONS ? n.entry_count : namefile::INDEX_POSITIONS;
    if (count < 2) return;
    std::vector<SortItem> items(static_cast<std::size_t>(count) + 1);
    bool packed = true;
    for (int p = 1; p <= count; ++p) {
        SortItem& item = items[static_cast<std::size_t>(p)];
        item.from = p;
        packed = pack(n.at(p), key, item) && packed;
    }
    if (packed) {
        std::sort(items.begin() + 1, items.end(), [](const SortItem& a, const SortItem& b) {
            return std::tie(a.packed, a.tie, a.slot) < std::tie(b.packed, b.tie, b.slot);
        });
    } else {
        std::sort(items.begin() + 1, items.end(), [&](const SortItem& a, const SortItem& b) {
            return sorts_after(n.at(b.from), n.at(a.from), key);
        });
    }
    std::vector<namefile::IndexEntry> sorted(static_cast<std::size_t>(count));
    for (int p = 1; p <= count; ++p)
        sorted[static_cast<std::size_t>(p - 1)] = std::move(n.at(items[static_cast<std::size_t>(p)].from));
    for (int p = 1; p <= count; ++p) n.at(p) = std::move(sorted[static_cast<std::size_t>(p - 1)]);
}

SortOutcome sort_alpha(NameIndex& n, int& pos) {
    if (!n.alpha_unsorted) return SortOutcome::in_order;
    n.alpha_unsorted = false;
    n.zip_unsorted = true;
    const bool follow = pos >= 1 && pos <= n.entry_count;
    const std::int16_t slot = follow ? n.at(pos).slot : 0;
    shell_sort(n, SortKey::alpha);
    if (follow) {
        for (int p = 1; p <= n.entry_count; ++p) {
            if (n.at(p).slot == slot) {
                pos = p;
                break;
            }
        }
    }
    return SortOutcome::sorted;
}

SortOutcome sort_zip(NameIndex& n) {
    if (!n.zip_unsorted) return SortOutcome::in_order;
    n.zip_unsorted = false;
    n.alpha_unsorted = true;
    shell_sort(n, SortKey::zip);
    return SortOutcome::sorted;
}

}  // namespace kva::namefile
