// The index in memory: counting the names and marking them for printing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/name_index.h"

namespace kva::namefile {
namespace {

void set_keys(NameIndex& n, const std::vector<std::string>& keys) {
    n.entry_count = static_cast<int>(keys.size());
    for (int i = 1; i <= n.entry_count; ++i) {
        n.at(i).alpha_key = keys[static_cast<std::size_t>(i - 1)];
        n.at(i).slot = static_cast<std::int16_t>(i);
    }
}

struct CountCase {
    const char* name;
    std::vector<std::string> keys;
    int count;
};

TEST(CountNames, LeavesOutEveryDeletedEntry) {
    for (const CountCase& c : {CountCase{"none deleted", {"ADAMS", "BAKER"}, 2},
                               CountCase{"last three deleted", {"ADAMS", "BAKER", "|DEL|", "|DEL|", "|DEL|"}, 2},
                               CountCase{"deleted inside", {"ADAMS", "|DEL|", "BAKER"}, 2},
                               // "}" and accented capitals sort after "|DEL|"
                               CountCase{"behind a name keyed above '|'", {"ADAMS", "|DEL|", "}}}}}", "\x8EHLER"}, 3},
                               CountCase{"all deleted", {"|DEL|", "|DEL|"}, 0},
                               CountCase{"empty", {}, 0}}) {
        NameIndex n;
        set_keys(n, c.keys);
        count_names(n);
        EXPECT_EQ(n.name_count, c.count) << c.name;
    }
}

// A mark is the slot's sign; each name counts once however often it is
// marked, and a call that changes nothing says so.
TEST(MarkName, ChangesTheSignAndTheCountOnlyWhenTheMarkChanges) {
    NameIndex n;
    set_keys(n, {"ADAMS", "BAKER", "CLARK"});
    n.selected_count = 0;
    struct Step {
        int pos;
        bool selected;
        bool changed;
        int slot_after, count_after;
    };
    const Step steps[] = {
        {2, true, true, -2, 1},   {2, true, false, -2, 1},  // marked twice: counted once
        {3, false, false, 3, 1},                             // an unmarked name unmarked
        {2, false, true, 2, 0},   {2, false, false, 2, 0},
        {0, true, false, 0, 0},   {INDEX_POSITIONS + 1, true, false, 0, 0},  // no such position
    };
    for (const Step& st : steps) {
        EXPECT_EQ(mark_name(n, st.pos, st.selected), st.changed) << st.pos << " " << st.selected;
        if (st.pos >= 1 && st.pos <= INDEX_POSITIONS) {
            EXPECT_EQ(n.at(st.pos).slot, st.slot_after) << st.pos;
        }
        EXPECT_EQ(n.selected_count, st.count_after) << st.pos << " " << st.selected;
    }
    EXPECT_EQ(n.at(1).slot, 1);
}

}  // namespace
}  // namespace kva::namefile
