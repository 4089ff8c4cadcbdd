// Long runs of random keys through the whole program on the fake platform,
// with disk faults now and then: nothing may crash (the sanitizers watch),
// no slot may be held twice, and whatever was stored must open again.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/index_io.h"
#include "editing/name_file.h"
#include "commands/main_menu.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::shell {
namespace {

using test::FakeKeyboard;
using test::ScriptEnd;
using test::TestRig;

// Keys a user might press, weighted towards what moves the program along.
void add_random_key(FakeKeyboard& k, std::mt19937& random) {
    static const std::vector<std::uint8_t> scans = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
                                                    71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    static const std::string menu = "RSCErsceDNZKBMFO";  // no X: the run ends only when the keys do
    static const std::string letters = "abcdefghijklmnopqrstuvwyz ABCYZ*0123456789,.-|";
    switch (random() % 10) {
        case 0: k.type(std::string(1, menu[random() % menu.size()])); break;
        case 1: k.scan(scans[random() % scans.size()]); break;
        case 2: k.enter(); break;
        case 3: k.esc(); break;
        case 4: k.type(random() % 2 ? "y" : "n"); break;
        case 5: k.type(random() % 2 ? "NAMES" : "OTHER"); break;
        case 6: k.press(platform::Key::character(static_cast<std::uint8_t>(random() % 32))); break;
        default: k.type(std::string(1, letters[random() % letters.size()])); break;
    }
}

// The names of the index in memory, as their slots and keys, sorted.
std::multiset<std::string> names_in(const Session& s) {
    std::multiset<std::string> out;
    for (int p = 1; p <= s.names.entry_count; ++p) {
        const auto& e = s.names.at(p);
        if (namefile::is_deleted(e)) continue;
        out.insert(std::to_string(e.slot < 0 ? -e.slot : e.slot) + " " + e.alpha_key + " " + e.zip_key);
    }
    return out;
}

TEST(RandomKeys, NothingBreaksAndNoSlotIsHeldTwice) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        TestRig rig;
        Session& s = rig.session;
        std::mt19937 random(seed);
        for (int i = 0; i < 6000; ++i) add_random_key(rig.keyboard, random);
        if (seed % 5 == 1) rig.memory.free_bytes = 500;
        if (seed % 2 == 0) rig.disk.fail_after(static_cast<int>(random() % 600), seed % 4 ? 61 : 72);
        try {
            commands::run_program(s);
        } catch (const ScriptEnd&) {
        }
        ASSERT_GE(s.names.entry_count, 0) << "seed " << seed;
        ASSERT_LE(s.names.entry_count, namefile::MAX_NAMES) << "seed " << seed;
        ASSERT_TRUE(test::slots_distinct(s)) << "seed " << seed;

        // The file in memory, stored, opens again with the same names.
        rig.disk.fail_after(-1, 0);
        if (s.names.file_state != namefile::NO_FILE) {
            editing::store_index(s);
            ASSERT_EQ(s.names.file_state, namefile::FILE_STORED) << "seed " << seed;
            TestRig again;
            again.disk.files = rig.disk.files;
            again.session.names.file_name = s.names.file_name;
            editing::open_name_file(again.session, namefile::OPEN_EXISTING);
            EXPECT_EQ(names_in(again.session), names_in(s)) << "seed " << seed;
            // Each entry describes its record.
            auto& n = again.session.names;
            for (int p = 1; p <= n.entry_count; ++p) {
                again.session.editor.current_pos = p;
                editing::read_current_record(again.session);
                const bool deleted = namefile::is_deleted(n.at(p));
                EXPECT_EQ(again.session.editor.current_record[namefile::F_NAME].rfind("|DEL|", 0) == 0, deleted)
                    << "seed " << seed << " position " << p;
                if (!deleted) {
                    EXPECT_EQ(again.session.editor.current_record[namefile::F_ALPHA_KEY], n.at(p).alpha_key) << "seed " << seed;
                    EXPECT_EQ(again.session.editor.current_record[namefile::F_ZIP_KEY], n.at(p).zip_key) << "seed " << seed;
                }
            }
        }

        // Every name file left on the disk opens again in a fresh session.
        for (const auto& [name, bytes] : rig.disk.files) {
            TestRig again;
            again.disk.files[name] = bytes;
            again.session.names.file_name = name;
            editing::open_name_file(again.session, namefile::OPEN_EXISTING);
            EXPECT_TRUE(test::slots_distinct(again.session)) << "seed " << seed << " " << name;
            if (bytes.size() >= 256) {
                EXPECT_NE(again.session.names.file_state, namefile::NO_FILE) << "seed " << seed << " " << name;
            }
        }
    }
}

}  // namespace
}  // namespace kva::shell
