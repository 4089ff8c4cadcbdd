// Every disk failure of the index operations, at every step: the message
// for it, the file state that follows, and a file that still opens with
// every saved name.
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "namefile/sorting.h"
#include "editing/name_file.h"
#include "namefile/index_io.h"
#include "shell/errors.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::namefile {
namespace {

using test::add_name;
using test::names_listed;
using test::open_file;
using test::slots_distinct;
using test::TestRig;

constexpr int ERROR_NUMBERS[] = {53, 61, 70, 71, 72};

std::string name_of(int i) { return "Name " + std::to_string(i); }
std::string key_of(int i) { return "K" + std::to_string(1000 + i); }

// A file with `count` names stored, and, when marked, names count+1 to
// count+3 saved after the store (so the file is out of date).
std::map<std::string, std::string> make_disk(int count, bool marked) {
    TestRig rig;
    Session& s = rig.session;
    open_file(s, "A:NAMES", OPEN_NEW);
    for (int i = 1; i <= count; ++i) add_name(s, name_of(i), key_of(i), "000000");
    editing::sort_alpha(s);
    kva::editing::store_index(s);
    if (marked)
        for (int i = count + 1; i <= count + 3; ++i) add_name(s, name_of(i), key_of(i), "000000");
    return rig.disk.files;
}

std::vector<std::string> names_up_to(int last) {
    std::vector<std::string> out;
    for (int i = 1; i <= last; ++i) out.push_back(name_of(i));
    return out;
}

// The file opens, every name of `saved` is listed and no slot is held twice.
void expect_file_keeps(const std::map<std::string, std::string>& files, const std::vector<std::string>& saved,
                       const std::string& what) {
    TestRig rig;
    rig.disk.files = files;
    Session& s = rig.session;
    open_file(s, "A:NAMES");
    ASSERT_NE(s.names.file_state, NO_FILE) << what;
    std::vector<std::string> listed = names_listed(s);
    for (const std::string& name : saved)
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << what << ": lost " << name;
    EXPECT_TRUE(slots_distinct(s)) << what;
}

struct Operation {
    const char* what;
    int stored;   // names stored in the file
    bool marked;  // and three more saved since, so the file is out of date
    bool opens;   // the operation opens the file itself
    std::function<void(Session&)> prepare;  // runs on the open file before the fault is set
    std::function<void(Session&)> run;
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
            TestRig rig;
            rig.disk.files = files;
            Session& s = rig.session;
            if (!op.opens) open_file(s, "A:NAMES");
            if (op.prepare) op.prepare(s);
            s.areas.message_showing = 0;
            const long before = rig.disk.operations;
            rig.disk.fail_after(steps, number);
            op.run(s);
            rig.disk.fail_after(-1, 0);
            const std::string what = std::string(op.what) + ", error " + std::to_string(number) + " at step " +
                                     std::to_string(steps);
            if (rig.disk.operations - before <= steps) {  // completed before the fault was due
                EXPECT_NE(s.areas.message_showing, shell::message_for_error(number)) << what;
                break;
            }
            EXPECT_EQ(s.areas.message_showing, shell::message_for_error(number)) << what;
            EXPECT_EQ(s.names.file_state, op.state_after_failure) << what;
            expect_file_keeps(rig.disk.files, names_up_to(op.saved), what);
        }
        EXPECT_GT(steps, 0) << op.what;
    }
}

void open_it(Session& s) { open_file(s, "A:NAMES"); }

void add_one(Session& s) { add_name(s, name_of(50), key_of(50), "000000"); }

void store_it(Session& s) {
    s.editor.shown_pos = 3;
    s.editor.current_pos = 1;
    kva::editing::store_index(s);
    if (s.areas.message_showing != 8) {
        EXPECT_EQ(s.editor.current_pos, 3);
    }
}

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
                     [](Session& s) {
                         add_one(s);
                         if (s.areas.message_showing == 0) return;
                         // Its position and slot stay, the slot free for the
                         // next try.
                         EXPECT_EQ(s.names.entry_count, 21);
                         EXPECT_EQ(s.names.at(21).slot, 21);
                         EXPECT_EQ(s.names.at(21).alpha_key, DELETED_MARK);
                     },
                     FILE_CHANGED, 20});
}

TEST(DiskFailures, ChangingTheKeyOfAName) {
    fail_every_step({"key change", 20, false, false,
                     [](Session& s) {
                         s.editor.current_pos = 5;
                         kva::editing::read_current_record(s);
                         s.editor.current_record[F_ALPHA_KEY] = "ZZZZZ";
                     },
                     [](Session& s) {
                         const std::string before = s.names.at(5).alpha_key;
                         kva::editing::write_current_record(s);
                         if (s.areas.message_showing != 0) {
                             EXPECT_EQ(s.names.at(5).alpha_key, before);
                         }
                     },
                     FILE_CHANGED, 20});
}

TEST(DiskFailures, AStoreThatFailsAfterRecordOneLeavesTheNextKeyChangeToMarkAgain) {
    TestRig rig;
    rig.disk.files = make_disk(20, false);
    Session& s = rig.session;
    open_file(s, "A:NAMES");
    add_name(s, name_of(21), key_of(21), "000000");
    rig.disk.fail_after(3, 72);  // index record 1, sync, record 1, then its sync fails
    kva::editing::store_index(s);
    ASSERT_EQ(s.areas.message_showing, 64);
    ASSERT_NE(rig.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
    add_name(s, name_of(22), key_of(22), "000000");
    EXPECT_EQ(rig.disk.bytes("A:NAMES").substr(0, 5), "*BAD*");
}

TEST(DiskFailures, ARetryAfterAFailedNewNameKeepsEverySlotOnce) {
    TestRig rig;
    rig.disk.files = make_disk(20, false);
    Session& s = rig.session;
    open_file(s, "A:NAMES");
    rig.disk.fail_after(2, 61);  // the name record itself, after the mark and its sync
    add_name(s, name_of(21), key_of(21), "000000");
    ASSERT_EQ(s.areas.message_showing, 61);
    add_name(s, name_of(22), key_of(22), "000000");
    EXPECT_EQ(s.names.at(21).slot, 21);
    editing::sort_alpha(s);
    kva::editing::store_index(s);
    ASSERT_EQ(s.areas.message_showing, 8);
    std::vector<std::string> saved = names_up_to(20);
    saved.push_back(name_of(22));
    expect_file_keeps(rig.disk.files, saved, "retry");
}

}  // namespace
}  // namespace kva::namefile
