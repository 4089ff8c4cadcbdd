#include <algorithm>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/sorting.h"
#include "namefile/name_index.h"

namespace kva::namefile {
namespace {

// Fills positions 1.. with slots 1.. and the keys given (the zip key is
// the alphabetical key reversed, so the two orders differ).
void fill(NameIndex& n, const std::vector<std::string>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& e = n.at(static_cast<int>(i) + 1);
        e.slot = static_cast<std::int16_t>(i + 1);
        e.alpha_key = keys[i];
        e.zip_key = std::string(keys[i].rbegin(), keys[i].rend());
    }
    n.entry_count = static_cast<int>(keys.size());
    n.alpha_unsorted = true;
    n.zip_unsorted = true;
}

std::vector<int> slots(const NameIndex& n) {
    std::vector<int> out;
    for (int p = 1; p <= n.entry_count; ++p) out.push_back(n.at(p).slot);
    return out;
}

// The order a sort must give, written apart from the program's code: by
// the key's bytes (a deleted entry above every key), equal keys by the
// other key in postal code order and then by the slot.
std::vector<int> expected_order(const std::vector<std::string>& keys, SortKey key) {
    struct Row {
        std::string key, other;
        int slot;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i];
        const bool deleted = k == "|DEL|";
        const std::string reversed(k.rbegin(), k.rend());
        rows.push_back({deleted ? std::string(16, '\xFF') : key == SortKey::alpha ? k : reversed,
                        deleted || key == SortKey::alpha ? std::string() : k, static_cast<int>(i) + 1});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.key, a.other, a.slot) < std::tie(b.key, b.other, b.slot);
    });
    std::vector<int> out;
    for (const Row& r : rows) out.push_back(r.slot);
    return out;
}

TEST(ShellSort, EqualKeysComeOutBySlotWhateverTheOrderBefore) {
    NameIndex names;
    fill(names, {"A", "B", "A", "A"});
    namefile::shell_sort(names, SortKey::alpha);
    EXPECT_EQ(slots(names), (std::vector<int>{1, 3, 4, 2}));
    // The same names begun in another order, one of them selected.
    auto& n = names;
    std::swap(n.at(1), n.at(4));
    n.at(2).slot = static_cast<std::int16_t>(-n.at(2).slot);
    namefile::shell_sort(n, SortKey::alpha);
    EXPECT_EQ(slots(names), (std::vector<int>{1, -3, 4, 2}));
}

TEST(ShellSort, GivesTheKeysOrderWithTiesSettledOn1800Entries) {
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 23, 24, 25, 60, 397, 1800}) {
        std::vector<std::string> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back(std::string(1, static_cast<char>('A' + random() % 6)) + "   " +
                           std::string(1, static_cast<char>('A' + random() % 6)));
        for (SortKey key : {SortKey::alpha, SortKey::zip}) {
            NameIndex names;
            fill(names, keys);
            namefile::shell_sort(names, key);
            EXPECT_EQ(slots(names), expected_order(keys, key)) << count << " entries";
        }
    }
    // Deleted entries among 1800 names of few keys: behind every name, by slot.
    std::vector<std::string> with_deleted;
    for (int i = 0; i < 1800; ++i)
        with_deleted.push_back(random() % 7 == 0 ? std::string("|DEL|")
                                                 : std::string(1, static_cast<char>('A' + random() % 4)) + "    ");
    for (SortKey key : {SortKey::alpha, SortKey::zip}) {
        NameIndex names;
        fill(names, with_deleted);
        namefile::shell_sort(names, key);
        EXPECT_EQ(slots(names), expected_order(with_deleted, key));
    }
    // Keys longer than a key field (texts of any length compare alike).
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("LONGKEY" + std::string(1, static_cast<char>('A' + random() % 3)) +
                                                 std::string(random() % 3, 'x'));
    for (SortKey key : {SortKey::alpha, SortKey::zip}) {
        NameIndex names;
        fill(names, keys);
        namefile::shell_sort(names, key);
        EXPECT_EQ(slots(names), expected_order(keys, key));
    }
}

// A printout in postal code order made twice in one run (M, N; M, N)
// gives the same order: between the two the index went back to
// alphabetical order, from which the second sort began.
TEST(Sorting, AReprintInPostalOrderIsTheSameOrder) {
    std::mt19937 random(3);
    NameIndex names;
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) keys.push_back(std::string(1, static_cast<char>('A' + random() % 3)) + "ZZZ" +
                                                 std::string(1, static_cast<char>('0' + random() % 2)));
    fill(names, keys);
    int pos = 0;
    sort_alpha(names, pos);
    sort_zip(names);
    const std::vector<int> first = slots(names);
    sort_alpha(names, pos);
    sort_zip(names);
    EXPECT_EQ(slots(names), first);
    EXPECT_EQ(first, expected_order(keys, SortKey::zip));
}

TEST(ShellSort, ComparesUnsignedBytesAndShorterFirst) {
    NameIndex names;
    fill(names, {"\x8E" "BC  ", "ZEBRA", "AB", "ABC  ", "     ", "12345", "A"});
    namefile::shell_sort(names, SortKey::alpha);
    EXPECT_EQ(slots(names), (std::vector<int>{5, 6, 7, 3, 4, 2, 1}));
}

// Keys may begin with any byte, an accented capital above "|" included;
// a deleted entry still goes behind every name, or the names after it
// would be counted wrong and its free slot never reused.
TEST(ShellSort, DeletedEntriesGoBehindEveryNameInEitherOrder) {
    NameIndex names;
    fill(names, {"|DEL|", "\x9ANAL ", "|DEL|", "||   ", "SMITH", "}    "});
    namefile::shell_sort(names, SortKey::alpha);
    EXPECT_EQ(slots(names), (std::vector<int>{5, 4, 6, 2, 1, 3}));
    namefile::shell_sort(names, SortKey::zip);  // " LAN\x9A", "   ||", "HTIMS", "    }"
    EXPECT_EQ(slots(names), (std::vector<int>{6, 4, 2, 5, 1, 3}));

    // Many entries, keys of every kind and too long to pack: the keys'
    // order with a deleted entry above every key.
    std::mt19937 random(11);
    const std::vector<std::string> kinds = {"|DEL|", "\x9ANAL ", "\x90MILE", "||   ", "}    ", "SMITH", "ADAMS", "\xFF"};
    for (const std::string& tail : {std::string(), std::string("LONGER")}) {
        std::vector<std::string> keys;
        for (int i = 0; i < 1800; ++i) {
            const std::string& kind = kinds[random() % kinds.size()];
            keys.push_back(kind == "|DEL|" ? kind : kind + tail);
        }
        NameIndex many;
        fill(many, keys);
        for (SortKey key : {SortKey::alpha, SortKey::zip}) {
            fill(many, keys);
            namefile::shell_sort(many, key);
            EXPECT_EQ(slots(many), expected_order(keys, key)) << tail;
        }
    }
}

TEST(SortAlpha, PosFollowsItsNameAndTheFlagsAreSet) {
    NameIndex names;
    fill(names, {"SMITH", "ADAMS", "JONES", "BAKER"});
    names.at(3).slot = -3;  // selected: the sign is part of what is followed
    int pos = 3;
    EXPECT_EQ(sort_alpha(names, pos), SortOutcome::sorted);
    EXPECT_EQ(slots(names), (std::vector<int>{2, 4, -3, 1}));
    EXPECT_EQ(pos, 3);
    EXPECT_FALSE(names.alpha_unsorted);
    EXPECT_TRUE(names.zip_unsorted);

    pos = 2;
    EXPECT_EQ(sort_alpha(names, pos), SortOutcome::in_order);
    EXPECT_EQ(slots(names), (std::vector<int>{2, 4, -3, 1}));
    EXPECT_EQ(pos, 2);
}

TEST(SortAlpha, FollowsNoNameWhenPosIsOutsideTheCount) {
    for (int pos : {0, 5}) {
        NameIndex names;
        fill(names, {"SMITH", "ADAMS", "JONES", "BAKER"});
        int at = pos;
        EXPECT_EQ(sort_alpha(names, at), SortOutcome::sorted);
        EXPECT_EQ(slots(names), (std::vector<int>{2, 4, 3, 1}));
        EXPECT_EQ(at, pos);
    }
}

TEST(SortZip, SortsByZipKeyThenAlphaSortsBack) {
    NameIndex names;
    fill(names, {"AAAA9", "BBBB1", "CCCC5"});  // zip keys 9AAAA, 1BBBB, 5CCCC
    EXPECT_EQ(sort_zip(names), SortOutcome::sorted);
    EXPECT_EQ(slots(names), (std::vector<int>{2, 3, 1}));
    EXPECT_TRUE(names.alpha_unsorted);
    EXPECT_FALSE(names.zip_unsorted);
    EXPECT_EQ(sort_zip(names), SortOutcome::in_order);

    int pos = 1;
    EXPECT_EQ(sort_alpha(names, pos), SortOutcome::sorted);
    EXPECT_EQ(slots(names), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(names.alpha_unsorted);
    EXPECT_TRUE(names.zip_unsorted);
}

// An index that may be out of order is sorted even when nothing can move:
// the outcome says it was sorted, so the program tells it.
TEST(Sorting, OneEntryOrNoneIsSortedAsAnyOther) {
    for (int count : {0, 1}) {
        NameIndex names;
        fill(names, std::vector<std::string>(static_cast<std::size_t>(count), "SMITH"));
        int pos = 1;
        EXPECT_EQ(sort_alpha(names, pos), SortOutcome::sorted) << count;
        EXPECT_EQ(sort_zip(names), SortOutcome::sorted) << count;
        EXPECT_EQ(slots(names), std::vector<int>(static_cast<std::size_t>(count), 1));
    }
}

}  // namespace
}  // namespace kva::namefile
