// Every disk failure of the index operations, at every step: the failure
// comes back with its number, the file state that follows is the one
// given, and the file still opens with every saved name.
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "namefile/index_io.h"
#include "namefile/sorting.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

using test::device_error_of;
using test::LibraryFile;
using test::slots_distinct;

constexpr int ERROR_NUMBERS[] = {53, 61, 70, 71, 72};

std::string name_of(int i) { return "Name " + std::to_string(i); }
std::string key_of(int i) { return "K" + std::to_string(1000 + i); }

// A file with `count` names stored, and, when marked, names count+1 to
// count+3 saved after the store (so the file is out of date).
std::map<std::string, std::string> make_disk(int count, bool marked) {
    LibraryFile lib;
    lib.open("A:NAMES", OPEN_NEW);
    for (int i = 1; i <= count; ++i) lib.add(name_of(i), key_of(i), "000000");
    lib.sort_alpha();
    EXPECT_EQ(lib.store(), StoreOutcome::stored);
    if (marked)
        for (int i = count + 1; i <= count + 3; ++i) lib.add(name_of(i), key_of(i), "000000");
    return lib.disk.files;
}

std::vector<std::string> names_up_to(int last) {
    std::vector<std::string> out;
    for (int i = 1; i <= last; ++i) out.push_back(name_of(i));
    return out;
}

// The file opens, every name of `saved` is listed and no slot is held twice.
void expect_file_keeps(const std::map<std::string, std::string>& files, const std::vector<std::string>& saved,
                       const std::string& what) {
    LibraryFile lib;
    lib.disk.files = files;
    ASSERT_NE(lib.open("A:NAMES"), OpenOutcome::not_a_name_file) << what;
    std::vector<std::string> listed = lib.listed();
    for (const std::string& name : saved)
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << what << ": lost " << name;
    EXPECT_TRUE(slots_distinct(lib.names)) << what;
}

struct Operation {
    const char* what;
    int stored;   // names stored in the file
    bool marked;  // and three more saved since, so the file is out of date
    bool opens;   // the operation opens the file itself
    std::function<void(LibraryFile&)> prepare;  // runs on the open file before the fault is set
    std::function<void(LibraryFile&)> run;
    FileState state_after_failure;
    int saved;  // names 1..saved must be in the file whatever the failing step
};

// Runs op with the fault at step 0, 1, 2, ... until it completes without
// meeting it.
void fail_every_step(const Operation& op) {
    const auto files = make_disk(op.stored, op.marked);
    for (int number : ERROR_NUMBERS) {
        int steps = 0;
        for (;; ++steps) {
            ASSERT_LT(steps, 300) << op.what << ": never completes";
            LibraryFile lib;
            lib.disk.files = files;
            if (!op.opens) lib.open("A:NAMES");
            if (op.prepare) op.prepare(lib);
            const long before = lib.disk.operations;
            lib.disk.fail_after(steps, number);
            const std::optional<int> failure = device_error_of([&] { op.run(lib); });
            lib.disk.fail_after(-1, 0);
            const std::string what = std::string(op.what) + ", error " + std::to_string(number) + " at step " +
                                     std::to_string(steps);
            if (lib.disk.operations - before <= steps) {  // completed before the fault was due
                EXPECT_EQ(failure, std::nullopt) << what;
                break;
            }
            EXPECT_EQ(failure, number) << what;
            EXPECT_EQ(lib.names.file_state, op.state_after_failure) << what;
            expect_file_keeps(lib.disk.files, names_up_to(op.saved), what);
        }
        EXPECT_GT(steps, 0) << op.what;
    }
}

void open_it(LibraryFile& lib) { lib.open("A:NAMES"); }

void add_one(LibraryFile& lib) { EXPECT_EQ(lib.add(name_of(50), key_of(50), "000000"), WriteOutcome::written); }

void store_it(LibraryFile& lib) { EXPECT_EQ(lib.store(), StoreOutcome::stored); }

TEST(DiskFailures, OpeningAStoredFile) {
    fail_every_step({"open with load", 20, false, true, nullptr, open_it, NO_FILE, 20});
}

TEST(DiskFailures, OpeningAnOutOfDateFile) {
    fail_every_step({"open with rebuild", 20, true, true, nullptr, open_it, NO_FILE, 23});
}

// 40 names take three index records.
TEST(DiskFailures, StoringWithNoMarkWritten) {
    fail_every_step({"store after a load", 40, false, false, nullptr, store_it, FILE_CHANGED, 40});
    fail_every_step({"store after a rebuild", 40, true, false, nullptr, store_it, FILE_CHANGED, 43});
}

TEST(DiskFailures, StoringAfterAKeyChange) {
    fail_every_step({"store after a new name", 40, false, false, add_one, store_it, FILE_CHANGED, 40});
}

TEST(DiskFailures, SavingANewName) {
    fail_every_step({"new name", 20, false, false, nullptr,
                     [](LibraryFile& lib) {
                         try {
                             add_one(lib);
                         } catch (const platform::DeviceError&) {
                             // Its position and slot stay, the slot free for
                             // the next try.
                             EXPECT_EQ(lib.names.entry_count, 21);
                             EXPECT_EQ(lib.names.at(21).slot, 21);
                             EXPECT_EQ(lib.names.at(21).alpha_key, DELETED_MARK);
                             throw;
                         }
                     },
                     FILE_CHANGED, 20});
}

TEST(DiskFailures, ChangingTheKeyOfAName) {
    NameRecord changed;
    fail_every_step({"key change", 20, false, false,
                     [&](LibraryFile& lib) {
                         changed = lib.read(5);
                         changed[F_ALPHA_KEY] = "ZZZZZ";
                     },
                     [&](LibraryFile& lib) {
                         const std::string before = lib.names.at(5).alpha_key;
                         try {
                             EXPECT_EQ(lib.write(5, changed), WriteOutcome::written);
                         } catch (const platform::DeviceError&) {
                             EXPECT_EQ(lib.names.at(5).alpha_key, before);
                             throw;
                         }
                     },
                     FILE_CHANGED, 20});
}

TEST(DiskFailures, AStoreThatFailsAfterRecordOneLeavesTheNextKeyChangeToMarkAgain) {
    LibraryFile lib;
    lib.disk.files = make_disk(20, false);
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::loaded);
    lib.add(name_of(21), key_of(21), "000000");
    lib.disk.fail_after(3, 72);  // index record 1, sync, record 1, then its sync fails
    ASSERT_EQ(device_error_of([&] { lib.store(); }), 72);
    ASSERT_NE(lib.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
    EXPECT_EQ(lib.add(name_of(22), key_of(22), "000000"), WriteOutcome::written);
    EXPECT_EQ(lib.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
}

TEST(DiskFailures, ARetryAfterAFailedNewNameKeepsEverySlotOnce) {
    LibraryFile lib;
    lib.disk.files = make_disk(20, false);
    ASSERT_EQ(lib.open("A:NAMES"), OpenOutcome::loaded);
    lib.disk.fail_after(2, 61);  // the name record itself, after the mark and its sync
    ASSERT_EQ(device_error_of([&] { lib.add(name_of(21), key_of(21), "000000"); }), 61);
    EXPECT_EQ(lib.add(name_of(22), key_of(22), "000000"), WriteOutcome::written);
    EXPECT_EQ(lib.names.at(21).slot, 21);
    lib.sort_alpha();
    ASSERT_EQ(lib.store(), StoreOutcome::stored);
    std::vector<std::string> saved = names_up_to(20);
    saved.push_back(name_of(22));
    expect_file_keeps(lib.disk.files, saved, "retry");
}

}  // namespace
}  // namespace kva::namefile
