/*
 * Runs search_name on an index filled by hand, with scripted keys, and checks what it leaves in
 * the session. Each test fills the index, queues the keys and then calls the search, which takes
 * its input from that queue. The result is read from current_pos, the message showing and
 * error_code, and from the index keys where a sort may have run. Separate groups cover texts
 * looked up, input that skips the search and keys that ask again.
 */
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/name_search.h"
#include "support/fake_platform.h"

namespace kva::editing {
namespace {

using test::FakeKeyboard;
using test::TestRig;

const std::vector<std::string> FIVE_KEYS = {"ADAMS", "BAKER", "BAKER", "BROWN", "SMITH"};
// No find case on FIVE_KEYS expects position 3, so a search that leaves the starting position
// alone cannot pass there.
constexpr int START_POS = 3;
// The keys of Adams, Müller, Smith, Çelik and Ünal, in byte order.
const std::vector<std::string> ACCENTED_KEYS = {"ADAMS", "M\x81LLE", "SMITH", "\x80" "ELIK", "\x9ANAL "};

// Positions and slots both count from 1, so keys[0] goes to entry 1 with slot 1. The unsorted
// argument sets the flag and moves nothing: a caller that leaves it false must pass sorted keys.
void fill_index(Session& s, const std::vector<std::string>& keys, bool unsorted = false) {
    auto& n = s.names;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto& e = n.at(static_cast<int>(i) + 1);
        e.slot = static_cast<std::int16_t>(i + 1);
        e.alpha_key = keys[i];
        e.zip_key = "000000";
    }
    // Entries with the key |DEL| are counted here like the others, so the search has only their
    // key to tell them from live names.
    n.entry_count = static_cast<int>(keys.size());
    n.name_count = n.entry_count;
    s.editor.current_pos = START_POS;
    n.alpha_unsorted = unsorted;
    n.file_state = namefile::FILE_STORED;
}

std::vector<std::string> keys_in_index(const Session& s) {
    std::vector<std::string> keys;
    for (int i = 1; i <= s.names.entry_count; ++i) keys.push_back(s.names.at(i).alpha_key);
    return keys;
}

// ---- searches that find a position

struct FindCase {
    const char* typed;
    int pos;      // current_pos afterwards
    int message;  // 0, 53 or 54
    std::vector<std::string> keys = FIVE_KEYS;
};

// Test names show the typed text, not the bytes of the case.
void PrintTo(const FindCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class SearchFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(SearchFindTest, LandsOnTheFirstMatchOrTheNameBefore) {
    const FindCase& c = GetParam();
    TestRig rig;
    Session& s = rig.session;
    fill_index(s, c.keys);
    rig.keyboard.type(c.typed).enter();

    search_name(s);

    EXPECT_EQ(s.editor.current_pos, c.pos);
    // A case with message 0 expects a plain find: message 52 showing and error_code 0. Both 53 (no
    // match) and 54 (several matches) come with error_code 1.
    if (c.message != 0) {
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(s.error_code, 1);
    } else {
        EXPECT_EQ(s.areas.message_showing, 52);
        EXPECT_EQ(s.error_code, 0);
    }
    EXPECT_EQ(keys_in_index(s), c.keys);
}

// Five characters count: "bakerman" becomes BAKER, which stands at 2 and 3, so it lands on 2 with
// message 54. "c" matches nothing and lands on BROWN at 4, the last name below it; "0" has no name
// below it and lands on 1. "|" does not match |DEL| but does match a live key that starts with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFindTest,
    ::testing::Values(
        FindCase{"bak", 2, 54}, FindCase{"b", 2, 54}, FindCase{"brow", 4, 0},
        FindCase{"c", 4, 53}, FindCase{"a", 1, 0}, FindCase{"0", 1, 53},
        FindCase{"zz", 5, 53}, FindCase{"bakerman", 2, 54}, FindCase{"SMITH", 5, 0},
        FindCase{"ann", 2, 0, {"ADAMS", "ANN J", "BAKER"}},
        // Leading blanks are part of the text.
        FindCase{" bak", 1, 53},
        FindCase{" bak", 1, 0, {" BAKE", "ADAMS", "BAKER"}},
        FindCase{"bak", 3, 0, {" BAKE", "ADAMS", "BAKER"}},
        // Deleted names sort last and are not landed on.
        FindCase{"zz", 2, 53, {"ADAMS", "BAKER", "|DEL|", "|DEL|"}},
        // Also by a text above "|", where they now stand behind every name.
        FindCase{"\x9Ax", 2, 53, {"SMITH", "\x9ANAL ", "|DEL|", "|DEL|"}},
        FindCase{"|", 1, 53, {"SMITH", "\x9ANAL ", "|DEL|", "|DEL|"}},
        FindCase{"|", 2, 0, {"SMITH", "|    ", "\x9ANAL ", "|DEL|"}},
        FindCase{"bak", 1, 53, {}},
        // Accented letters as the keys hold them (CP437: \x81 u, \x9A U,
        // \x87 c, \x80 C with their marks) are found typed in either case.
        FindCase{"\x81nal", 5, 0, ACCENTED_KEYS}, FindCase{"\x9Anal", 5, 0, ACCENTED_KEYS},
        FindCase{"m\x81ller", 2, 0, ACCENTED_KEYS}, FindCase{"M\x9ALLER", 2, 0, ACCENTED_KEYS},
        FindCase{"\x87" "elik", 4, 0, ACCENTED_KEYS}, FindCase{"\x81", 5, 0, ACCENTED_KEYS},
        FindCase{"\x81nal", 1, 54, {"\x9ANAL ", "\x9ANALA"}},
        FindCase{"\x81nax", 4, 53, ACCENTED_KEYS}),
    [](const ::testing::TestParamInfo<FindCase>& param_info) {
        // GoogleTest needs distinct names made of letters, digits and underscores. The index keeps
        // repeated texts apart: " bak" at index 10 becomes Case10__bak.
        std::string name = "Case" + std::to_string(param_info.index) + "_";
        // The cast is needed because isalnum is undefined for negative values, which bytes such as
        // \x81 have where char is signed.
        for (char ch : std::string(param_info.param.typed)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// BROWN starts at position 2 and is at 4 once sorted, so landing on 4 shows that the sort comes
// before the lookup.
TEST(SearchName, SortsAnUnsortedIndexFirst) {
    TestRig rig;
    Session& s = rig.session;
    fill_index(s, {"SMITH", "BROWN", "ADAMS", "BAKER", "BAKER"}, true);
    rig.keyboard.type("brow").enter();

    search_name(s);

    EXPECT_EQ(keys_in_index(s), FIVE_KEYS);
    EXPECT_EQ(s.editor.current_pos, 4);
    EXPECT_FALSE(s.names.alpha_unsorted);
    EXPECT_EQ(s.areas.message_showing, 10);  // the sort's message, not replaced
    EXPECT_EQ(s.error_code, 0);
}

// ---- searches skipped

struct SkipCase {
    const char* name;
    std::function<void(FakeKeyboard&)> keys;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SearchSkipTest : public ::testing::TestWithParam<SkipCase> {};

// The index is flagged unsorted and its two keys are out of order, so a sort made before the
// search is skipped would show in the keys.
TEST_P(SearchSkipTest, LeavesThePositionAndClearsTheMessageFlag) {
    TestRig rig;
    Session& s = rig.session;
    fill_index(s, {"SMITH", "ADAMS"}, true);
    s.error_code = 1;
    GetParam().keys(rig.keyboard);

    search_name(s);

    EXPECT_EQ(s.editor.current_pos, START_POS);
    EXPECT_EQ(s.error_code, 0);
    EXPECT_EQ(keys_in_index(s), (std::vector<std::string>{"SMITH", "ADAMS"}));  // nothing sorted
    EXPECT_TRUE(rig.keyboard.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SearchSkipTest,
    ::testing::Values(
        SkipCase{"F6", [](FakeKeyboard& k) { k.type("ada").fkey(6); }},
        SkipCase{"Esc", [](FakeKeyboard& k) { k.type("ada").esc(); }},
        SkipCase{"BlanksOnly", [](FakeKeyboard& k) { k.type("   ").enter(); }},
        SkipCase{"NothingTyped", [](FakeKeyboard& k) { k.enter(); }}),
    [](const ::testing::TestParamInfo<SkipCase>& param_info) { return std::string(param_info.param.name); });

// ---- other ending keys ask again with a blank field

struct RestartCase {
    const char* name;
    std::function<void(FakeKeyboard&)> ending;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class SearchRestartTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(SearchRestartTest, AsksAgainWithABlankField) {
    TestRig rig;
    Session& s = rig.session;
    fill_index(s, FIVE_KEYS);
    // "smi" ended by the key, then "b": were "smi" kept, the search would be for "BMI".
    rig.keyboard.type("smi");
    GetParam().ending(rig.keyboard);
    rig.keyboard.type("b").enter();

    search_name(s);

    // A search for "BMI" would match nothing and land on the second BAKER, at 3, with message 53.
    // "B" alone matches three names from position 2 on, hence 54.
    EXPECT_EQ(s.editor.current_pos, 2);
    EXPECT_EQ(s.areas.message_showing, 54);
}

// After "smi" the cursor is on the fourth of ten positions. Three LEFT presses reach the first and
// the fourth ends the input; six RIGHT presses reach the tenth and the seventh ends it.
INSTANTIATE_TEST_SUITE_P(
    Keys, SearchRestartTest,
    ::testing::Values(
        RestartCase{"Up", [](FakeKeyboard& k) { k.scan(platform::SCAN_UP); }},
        RestartCase{"Down", [](FakeKeyboard& k) { k.scan(platform::SCAN_DOWN); }},
        RestartCase{"Home", [](FakeKeyboard& k) { k.scan(platform::SCAN_HOME); }},
        RestartCase{"End", [](FakeKeyboard& k) { k.scan(platform::SCAN_END); }},
        RestartCase{"PgUp", [](FakeKeyboard& k) { k.scan(platform::SCAN_PGUP); }},
        RestartCase{"PgDn", [](FakeKeyboard& k) { k.scan(platform::SCAN_PGDN); }},
        RestartCase{"F1", [](FakeKeyboard& k) { k.fkey(1); }},
        RestartCase{"F4", [](FakeKeyboard& k) { k.fkey(4); }},
        RestartCase{"F10", [](FakeKeyboard& k) { k.fkey(10); }},
        RestartCase{"LeftAtTheFirstPosition",
                    [](FakeKeyboard& k) { for (int i = 0; i < 4; ++i) k.scan(platform::SCAN_LEFT); }},
        RestartCase{"RightAtTheLastPosition",
                    [](FakeKeyboard& k) { for (int i = 0; i < 7; ++i) k.scan(platform::SCAN_RIGHT); }}),
    [](const ::testing::TestParamInfo<RestartCase>& param_info) { return std::string(param_info.param.name); });

TEST(SearchName, PromptsWithANewBlankFieldOfTenWhereEscEndsInput) {
    TestRig rig;
    Session& s = rig.session;
    fill_index(s, FIVE_KEYS);
    // Leftovers of an earlier field that the search must not take over.
    s.input.field_length = -3;
    s.input.field_text = "XYZ";
    s.input.cursor_index = 3;
    s.input.insert_mode = true;
    s.input.esc_is_text = true;
    // Eleven X from row 22, column 27 on lie under the field and one column past it. The field
    // blanks ten of them, so the X left at column 37 shows where it ends.
    shell::print_at(s, 2227, std::string(11, 'X'));
    rig.keyboard.type("a").esc();

    search_name(s);

    EXPECT_EQ(rig.console.text_at(22, 3, 23), "Search for (5 letters):");
    EXPECT_EQ(rig.console.text_at(22, 27, 11), "a" + std::string(9, ' ') + "X");
    EXPECT_EQ(rig.console.cursor_row(), 22);
    EXPECT_EQ(s.input.field_start_col, 27);
    EXPECT_FALSE(s.input.esc_is_text);
    EXPECT_EQ(s.editor.current_pos, START_POS);  // Esc skipped the search
}

}  // namespace
}  // namespace kva::editing
