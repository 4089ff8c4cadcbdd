// Deleting a name through the library: the record, the entry's mark, the
// counts and the sort state move together, or not at all.
#include <gtest/gtest.h>

#include "namefile/name_deletion.h"
#include "namefile/name_index.h"
#include "namefile/name_record.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

using test::LibraryFile;

// A file of three names, the second marked for printing, sorted and stored.
void three_names(LibraryFile& lib) {
    ASSERT_EQ(lib.open("A:NAMES", OPEN_NEW), OpenOutcome::created);
    lib.add("Al Adams", "ADAMS", "02118 ");
    lib.add("Bo Baker", "BAKER", "97045 ");
    lib.add("Cy Cole", "COLE ", "10115 ");
    lib.sort_alpha();
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    count_names(lib.names);
    ASSERT_TRUE(mark_name(lib.names, 2, true));
    ASSERT_EQ(lib.names.name_count, 3);
    ASSERT_EQ(lib.names.selected_count, 1);
}

TEST(DeleteName, TakesTheNameOutOfTheCountsAndItsMarkAndLeavesItsSlotFree) {
    struct Case {
        int pos;
        int selected_after;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.pos);
        LibraryFile lib;
        three_names(lib);
        NameIndex& n = lib.names;
        NameRecord r = lib.read(c.pos);
        ASSERT_EQ(delete_name(n, c.pos, r), WriteOutcome::written);
        EXPECT_TRUE(is_deleted(n.at(c.pos)));
        EXPECT_GT(n.at(c.pos).slot, 0);
        EXPECT_EQ(n.name_count, 2);
        EXPECT_EQ(n.selected_count, c.selected_after);
        EXPECT_TRUE(n.alpha_unsorted);
        EXPECT_EQ(slot_content(lib.read(c.pos)), SlotContent::deleted);
        // The counts are those of the index as it is now.
        const int name_count = n.name_count;
        count_names(n);
        EXPECT_EQ(n.name_count, name_count);
        EXPECT_EQ(delete_name(n, c.pos, r), WriteOutcome::no_place) << "deleted already";
        EXPECT_EQ(n.name_count, 2);
        lib.sort_alpha();
        EXPECT_EQ(lib.store(), StoreOutcome::stored);
        EXPECT_EQ(lib.listed().size(), 2u);
    }
}

TEST(DeleteName, AFailedWriteLeavesTheNameItsMarkAndTheCounts) {
    LibraryFile lib;
    three_names(lib);
    NameIndex& n = lib.names;
    const NameRecord r = lib.read(2);
    lib.disk.fail_after(0, platform::ERR_DISK_FULL);
    EXPECT_EQ(test::device_error_of([&] { delete_name(n, 2, r); }), platform::ERR_DISK_FULL);
    EXPECT_FALSE(is_deleted(n.at(2)));
    EXPECT_LT(n.at(2).slot, 0);
    EXPECT_EQ(n.name_count, 3);
    EXPECT_EQ(n.selected_count, 1);
}

}  // namespace
}  // namespace kva::namefile
