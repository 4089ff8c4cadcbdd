/*
 * Drives select_records through its menu with scripted keys and checks which names end up marked.
 * SetUp loads nine names and overwrites the zip keys in the index; a test then queues keys, calls
 * select() and reads the marks back from the sign of each entry's slot. Marks stay in the index
 * between calls, so a later call in the same test builds on them unless they are cleared.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/record_selection.h"
#include "editing/name_file.h"
#include "namefile/field_text.h"
#include "shell/text_and_sound.h"
#include "unit/editing/test_name_editor_fixture.h"

namespace kva::test {
namespace {

using namespace namefile;

struct Listed {
    const char* name;
    const char* zip_key;  // as the index holds it
    const char* code;
};

// Zip keys and codes chosen around the edges of text comparison.
const std::vector<Listed> LISTED = {
    {"Able", "12", "1"},      {"Baker", "123", "9"},     {"Cole", "21030", "10"},
    {"Drew", "212", "19"},    {"Eve", "21200", "100"},   {"Ford", "K1A 0B", "1000"},
    {"Gray", "000000", "90"}, {"Hall", "99999", ""},     {"Ives", "5", "5"},
};

class RecordSelectionTest : public EditorTest {
protected:
    void SetUp() override {
        std::vector<NameRecord> names;
        for (const auto& l : LISTED) names.push_back(name_of(l.name, "", "", l.code));
        load_file(names);
        // The zip keys as the test needs them, padded as stored.
        for (int p = 1; p <= s.names.entry_count; ++p) {
            // The entry is found by name, so the order of the loaded file does not matter. A
            // prefix is enough because no listed name begins another.
            const std::string name = stored_at(p)[F_NAME];
            for (const auto& l : LISTED)
                if (name.starts_with(l.name)) s.names.at(p).zip_key = padded(l.zip_key, 6);
        }
        s.label_setup_step = 2;  // as the label set-up calls it
    }

    // The tests expect true when the queued keys lead out of the menu and false when they run out
    // while it still waits.
    bool select() { return run([&] { editing::select_records(s); }); }

    std::set<std::string> selected() {
        std::set<std::string> out;
        for (int p = 1; p <= s.names.name_count; ++p) {
            // A negative slot is a marked name; the slot number is still there as the absolute
            // value.
            if (s.names.at(p).slot >= 0) continue;
            std::string name = stored_at(p)[F_NAME];
            namefile::trim_right(name);
            out.insert(name);
        }
        return out;
    }

    // Takes back the marks and the count together; with either left, the next case would start
    // from names or a total it did not select.
    void clear_marks() {
        for (int p = 1; p <= s.names.entry_count; ++p) s.names.at(p).slot = static_cast<std::int16_t>(std::abs(s.names.at(p).slot));
        s.names.selected_count = 0;
    }

    std::string counters() { return rig.console.text_at(18, 48, 31); }
};

struct RangeCase {
    const char* label;
    char letter;       // z or c
    const char* from;  // typed
    const char* thru;  // typed; "" left blank
    std::set<std::string> selected;
};

// Bounds and keys compare character by character, with blanks behind the shorter one. From "210"
// thru "212", 21030 is in because it starts with 210, but 21200 is above "212" and stays out.
// Codes "1" thru "9" take in 10, 100 and 1000, while 90 is above "9". A THRU left blank limits the
// range to the FROM value.
TEST_F(RecordSelectionTest, RangesCompareAsTextWithBothEndsIncluded) {
    const std::vector<RangeCase> cases = {
        {"a zip alone", 'z', "12", "", {"Able"}},
        {"longer keys are greater", 'z', "210", "212", {"Cole", "Drew"}},
        {"two groups of three", 'z', "K1A 0B", "", {"Ford"}},
        {"a bound made of both groups", 'z', "K1A 0B1", "", {}},
        {"small letters", 'z', "k1a 0b", "", {"Ford"}},
        {"no address", 'z', "000000", "", {"Gray"}},
        {"zero is not 000000", 'z', "0", "0", {}},
        {"codes 1 to 9 as text", 'c', "1", "9", {"Able", "Baker", "Cole", "Drew", "Eve", "Ford", "Ives"}},
        {"a code alone", 'c', "5", "", {"Ives"}},
        {"blank codes never", 'c', " ", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clear_marks();
        keys().type(std::string(1, c.letter)).type(c.from).enter().type(c.thru).enter();
        keys().enter();  // FROM left blank: no more ranges
        keys().type("x");
        ASSERT_TRUE(select());
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(s.names.selected_count, static_cast<int>(c.selected.size()));
        EXPECT_EQ(s.editor.current_pos, s.names.name_count + 1);
    }
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(RecordSelectionTest, ThruBelowFromBeepsAndAsksAgainEscGoesBackToFrom) {
    keys().type("z").type("3").enter().type("2").enter();  // 2 < 3: THRU again
    keys().type("4").enter();                              // 3 .. 4: nobody
    keys().type("5").enter().esc();                        // Esc in THRU: FROM again
    keys().type("5").enter().enter();                      // 5 alone
    keys().esc();                                          // Esc in FROM: the menu
    keys().type("x");
    ASSERT_TRUE(select());
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    // Were the refused ends swapped instead, 2 thru 3 would also mark Cole, Drew and Eve, whose
    // keys start with 2.
    EXPECT_EQ(selected(), (std::set<std::string>{"Ives"}));
}

TEST_F(RecordSelectionTest, CountsEachNameOnceAndClearAllClearsEveryMark) {
    keys().type("a");
    ASSERT_FALSE(select());
    EXPECT_EQ(s.names.selected_count, 9);
    EXPECT_EQ(counters(), "  OF    9 NAMES    9 SELECTED  ");
    EXPECT_EQ(rig.console.attr_at(18, 48), s.screen.inverse_attribute);

    keys().type("ak");
    ASSERT_FALSE(select());
    EXPECT_EQ(s.names.selected_count, 0);
    EXPECT_TRUE(selected().empty());

    keys().type("z").type("1").enter().type("123").enter();  // Able, Baker
    keys().type("12").enter().type("21030").enter().enter();  // Able, Baker again, Cole
    ASSERT_FALSE(select());
    EXPECT_EQ(selected(), (std::set<std::string>{"Able", "Baker", "Cole"}));
    // The second range meets Able and Baker already marked, so it adds Cole alone: 3, not 2 + 3.
    EXPECT_EQ(s.names.selected_count, 3);
    EXPECT_EQ(counters(), "  OF    9 NAMES    3 SELECTED  ");
}

TEST_F(RecordSelectionTest, EveryWayOutAnswersNAndClearsTheLowerArea) {
    for (auto out : {"x", "X", "\r", "\x1B", "F6"}) {
        SCOPED_TRACE(out);
        keys().type("q").scan(platform::SCAN_F1).type(" 7");  // not on the menu: drawn again
        if (std::string(out) == "F6") {
            keys().fkey(6);
        } else {
            keys().type(out);
        }
        // A value other than N, so that the answer checked below has to come from the call.
        s.input.field_text = "Y";
        ASSERT_TRUE(select());
        EXPECT_EQ(s.input.field_text, "N");
        EXPECT_EQ(s.areas.multi_use_lower_showing, 0);
        EXPECT_EQ(rig.console.text_at(19, 48, 32), std::string(32, ' '));
        EXPECT_EQ(rig.console.text_at(18, 48, 4), "  OF") << "the counters line stays";
    }
    EXPECT_TRUE(selected().empty());
}

TEST_F(RecordSelectionTest, ManualSelectionMarksWithF7AndLeavesABlankForm) {
    // F7 marks Able, PgDn goes on to Baker, F7 marks it and F8 takes that mark off again. F6 ends
    // the manual selection and x leaves the menu.
    keys().type("m").fkey(7).scan(platform::SCAN_PGDN).fkey(7).fkey(8).fkey(6).type("x");
    ASSERT_TRUE(select());
    EXPECT_EQ(selected(), (std::set<std::string>{"Able"}));
    EXPECT_EQ(s.names.selected_count, 1);
    EXPECT_EQ(form_name(), std::string(30, ' '));
    EXPECT_EQ(s.areas.message_showing, 0);
}

TEST_F(RecordSelectionTest, ManualSelectionWithoutAFileSaysSo) {
    kva::editing::clear_index(s);  // the file given up, as a failed retrieve leaves it
    keys().type("m").type("x");
    ASSERT_TRUE(select());
    EXPECT_EQ(s.areas.message_showing, 3);
    EXPECT_EQ(rig.console.text_at(20, 10, 25), "NO FILE IN MEMORY TO EDIT");
}

TEST_F(RecordSelectionTest, DiskErrorWhileCodesAreReadIsReportedAndTheMenuComesBack) {
    // Codes are read from the name records on the disk, unlike zip keys, which the index holds, so
    // a range of codes runs into the failure.
    rig.disk.fail_after(3, platform::ERR_MEDIA);
    keys().type("c").type("1").enter().type("9").enter();
    ASSERT_FALSE(select());
    EXPECT_EQ(s.areas.message_showing, 64);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(s.areas.multi_use_lower_showing, 22) << "the selection menu";
    // The count is held against the marks and not a fixed number, since names read before the
    // failure may already be marked.
    EXPECT_EQ(s.names.selected_count, static_cast<int>(selected().size()));
}

}  // namespace
}  // namespace kva::test
