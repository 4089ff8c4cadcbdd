#include <algorithm>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/sorting.h"
#include "editing/name_file.h"
#include "namefile/name_index.h"
#include "support/fake_platform.h"

namespace kva::namefile {
namespace {

using test::TestRig;

// Fills positions 1.. with slots 1.. and the keys given (the zip key is
// the alphabetical key reversed, so the two orders differ).
void fill(Session& s, const std::vector<std::string>& keys) {
    auto& n = s.names;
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

std::vector<int> slots(const Session& s) {
    std::vector<int> out;
    for (int p = 1; p <= s.names.entry_count; ++p) out.push_back(s.names.at(p).slot);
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
    TestRig rig;
    fill(rig.session, {"A", "B", "A", "A"});
    namefile::shell_sort(rig.session.names, SortKey::alpha);
    EXPECT_EQ(slots(rig.session), (std::vector<int>{1, 3, 4, 2}));
    // The same names begun in another order, one of them selected.
    auto& n = rig.session.names;
    std::swap(n.at(1), n.at(4));
    n.at(2).slot = static_cast<std::int16_t>(-n.at(2).slot);
    namefile::shell_sort(n, SortKey::alpha);
    EXPECT_EQ(slots(rig.session), (std::vector<int>{1, -3, 4, 2}));
}

TEST(ShellSort, GivesTheKeysOrderWithTiesSettledOn1800Entries) {
    std::mt19937 random(7);
    for (int count : {0, 1, 2, 23, 24, 25, 60, 397, 1800}) {
        std::vector<std::string> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back(std::string(1, static_cast<char>('A' + random() % 6)) + "   " +
                           std::string(1, static_cast<char>('A' + random() % 6)));
        for (SortKey key : {SortKey::alpha, SortKey::zip}) {
            TestRig rig;
            fill(rig.session, keys);
            namefile::shell_sort(rig.session.names, key);
            EXPECT_EQ(slots(rig.session), expected_order(keys, key)) << count << " entries";
        }
    }
    // Keys longer than a key field (texts of any length compare alike).
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("LONGKEY" + std::string(1, static_cast<char>('A' + random() % 3)) +
                                                 std::string(random() % 3, 'x'));
    for (SortKey key : {SortKey::alpha, SortKey::zip}) {
        TestRig rig;
        fill(rig.session, keys);
        namefile::shell_sort(rig.session.names, key);
        EXPECT_EQ(slots(rig.session), expected_order(keys, key));
    }
}

// A printout in postal code order made twice in one run (M, N; M, N)
// gives the same order: between the two the index went back to
// alphabetical order, from which the second sort began.
TEST(Sorting, AReprintInPostalOrderIsTheSameOrder) {
    std::mt19937 random(3);
    TestRig rig;
    Session& s = rig.session;
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i) keys.push_back(std::string(1, static_cast<char>('A' + random() % 3)) + "ZZZ" +
                                                 std::string(1, static_cast<char>('0' + random() % 2)));
    fill(s, keys);
    editing::sort_alpha(s);
    editing::sort_zip(s);
    const std::vector<int> first = slots(s);
    editing::sort_alpha(s);
    editing::sort_zip(s);
    EXPECT_EQ(slots(s), first);
    EXPECT_EQ(first, expected_order(keys, SortKey::zip));
}

TEST(ShellSort, ComparesUnsignedBytesAndShorterFirst) {
    TestRig rig;
    fill(rig.session, {"\x8E" "BC  ", "ZEBRA", "AB", "ABC  ", "     ", "12345", "A"});
    namefile::shell_sort(rig.session.names, SortKey::alpha);
    EXPECT_EQ(slots(rig.session), (std::vector<int>{5, 6, 7, 3, 4, 2, 1}));
}

// Keys may begin with any byte, an accented capital above "|" included;
// a deleted entry still goes behind every name, or the names after it
// would be counted wrong and its free slot never reused.
TEST(ShellSort, DeletedEntriesGoBehindEveryNameInEitherOrder) {
    TestRig rig;
    fill(rig.session, {"|DEL|", "\x9ANAL ", "|DEL|", "||   ", "SMITH", "}    "});
    namefile::shell_sort(rig.session.names, SortKey::alpha);
    EXPECT_EQ(slots(rig.session), (std::vector<int>{5, 4, 6, 2, 1, 3}));
    namefile::shell_sort(rig.session.names, SortKey::zip);  // " LAN\x9A", "   ||", "HTIMS", "    }"
    EXPECT_EQ(slots(rig.session), (std::vector<int>{6, 4, 2, 5, 1, 3}));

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
        TestRig many;
        fill(many.session, keys);
        for (SortKey key : {SortKey::alpha, SortKey::zip}) {
            fill(many.session, keys);
            namefile::shell_sort(many.session.names, key);
            EXPECT_EQ(slots(many.session), expected_order(keys, key)) << tail;
        }
    }
}

TEST(SortAlpha, KeepsCurrentPosOnTheSameNameAndSetsTheFlags) {
    TestRig rig;
    Session& s = rig.session;
    fill(s, {"SMITH", "ADAMS", "JONES", "BAKER"});
    s.names.at(3).slot = -3;  // selected: the sign is part of what is followed
    s.editor.current_pos = 3;
    editing::sort_alpha(s);
    EXPECT_EQ(slots(s), (std::vector<int>{2, 4, -3, 1}));
    EXPECT_EQ(s.editor.current_pos, 3);
    EXPECT_EQ(s.editor.shown_pos, 3);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);
    EXPECT_EQ(s.areas.message_showing, 10);
    EXPECT_EQ(s.error_code, 0);

    s.areas.message_showing = 0;
    s.editor.current_pos = 2;
    editing::sort_alpha(s);  // already in order: nothing sorted, nothing shown
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(s.editor.shown_pos, 2);
}

TEST(SortAlpha, FollowsNoNameWhenCurrentPosIsOutsideTheCount) {
    for (int pos : {0, 5}) {
        TestRig rig;
        Session& s = rig.session;
        fill(s, {"SMITH", "ADAMS", "JONES", "BAKER"});
        s.editor.current_pos = pos;
        editing::sort_alpha(s);
        EXPECT_EQ(slots(s), (std::vector<int>{2, 4, 3, 1}));
        EXPECT_EQ(s.editor.current_pos, pos);
        EXPECT_EQ(s.editor.shown_pos, pos);
    }
}

TEST(SortZip, SortsByZipKeyAndGoesToTheFirstName) {
    TestRig rig;
    Session& s = rig.session;
    fill(s, {"AAAA9", "BBBB1", "CCCC5"});  // zip keys 9AAAA, 1BBBB, 5CCCC
    s.editor.current_pos = 2;
    editing::sort_zip(s);
    EXPECT_EQ(slots(s), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(s.editor.current_pos, 1);
    EXPECT_TRUE(s.names.alpha_unsorted);
    EXPECT_FALSE(s.names.zip_unsorted);
    EXPECT_EQ(s.areas.message_showing, 11);
    EXPECT_EQ(s.error_code, 0);

    editing::sort_alpha(s);
    EXPECT_EQ(slots(s), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_TRUE(s.names.zip_unsorted);
}

TEST(Sorting, OneEntryOrNoneIsLeftAloneButTheMessageStillShows) {
    for (int count : {0, 1}) {
        TestRig rig;
        Session& s = rig.session;
        fill(s, std::vector<std::string>(static_cast<std::size_t>(count), "SMITH"));
        editing::sort_alpha(s);
        EXPECT_EQ(s.areas.message_showing, 10);
        editing::sort_zip(s);
        EXPECT_EQ(s.areas.message_showing, 11);
        EXPECT_EQ(slots(s), std::vector<int>(static_cast<std::size_t>(count), 1));
    }
}

}  // namespace
}  // namespace kva::namefile
