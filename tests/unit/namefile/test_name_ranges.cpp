/*
 * Marks names by a range of postal code keys or of codes and checks which ones end up marked, in a
 * name file built on a fake disk. RangeFile creates the file, writes its records and counts them.
 * The tests then call mark_range on its index and read the result back through marked(), which
 * takes a negative slot as the mark.
 */
#include "namefile/name_ranges.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/name_record.h"
#include "namefile/sort_keys.h"
#include "support/fake_platform.h"

namespace kva::namefile {
namespace {

struct Name {
    const char* name;
    const char* zip_key;
    const char* code;
};

// A name file on the fake disk with these names, in this order.
struct RangeFile {
    explicit RangeFile(const std::vector<Name>& list) {
        names.file_name = "A:NAMES";
        EXPECT_EQ(open_name_file(disk, names, OPEN_NEW), OpenOutcome::created);
        for (const Name& one : list) {
            NameRecord r;
            r[F_NAME] = one.name;
            r[F_ALPHA_KEY] = one.name;
            r[F_ZIP_KEY] = one.zip_key;
            r[F_CODE] = one.code;
            int pos = 0;
            EXPECT_EQ(write_name(names, pos, r, NewName::plain), WriteOutcome::written);
        }
        // marked() runs up to name_count, so the count has to be right before a test reads the
        // marks.
        count_names(names);
    }

    // The NAMEs marked, trailing blanks dropped.
    std::set<std::string> marked() const {
        std::set<std::string> out;
        NameRecord r;
        for (int p = 1; p <= names.name_count; ++p) {
            if (names.at(p).slot >= 0) continue;
            read_name(names, p, r);
            std::string name = r[F_NAME];
            // Fields come back at full width, "Ames" as thirty characters, and would match nothing
            // in the expected sets.
            trim_right(name);
            out.insert(name);
        }
        return out;
    }

    test::FakeDisk disk;
    NameIndex names;
};

// The zip keys are six characters, the last a blank, while the bounds below have at most five.
// "ab" is in small letters to test the capitals, and Cole has neither key nor code, so no range
// below takes it in.
const std::vector<Name> LIST = {
    {"Ames", "62701 ", "ab"}, {"Bell", "62799 ", "AC"}, {"Cole", NO_ZIP_KEY, ""}, {"Dunn", "90210 ", "B"},
};

TEST(NameRanges, MarkTheNamesWhoseKeyLiesInTheRangeBothEndsIncluded) {
    struct Case {
        RangeField field;
        const char* from;
        const char* thru;
        std::set<std::string> marked;
    };
    const std::vector<Case> cases = {
        {RangeField::zip, "62701", "62799", {"Ames", "Bell"}},
        {RangeField::zip, "62701", "62701", {"Ames"}},
        {RangeField::zip, "627", "627", {}},          // texts from the left: "62701" lies after "627"
        {RangeField::zip, "1", "99999", {"Ames", "Bell", "Dunn"}},
        {RangeField::code, "AB", "AC", {"Ames", "Bell"}},  // the code in capitals
        {RangeField::code, "0", "ZZZZ", {"Ames", "Bell", "Dunn"}},  // a blank code is in no range
        {RangeField::code, "B", "B", {"Dunn"}},
    };
    for (const Case& c : cases) {
        // Marks add up from call to call, so each case needs a file of its own; only then do the
        // return value and selected_count both equal the size of the set.
        RangeFile file(LIST);
        const int newly = mark_range(file.names, c.field, c.from, c.thru);
        EXPECT_EQ(file.marked(), c.marked) << c.from << ":" << c.thru;
        EXPECT_EQ(newly, static_cast<int>(c.marked.size())) << c.from << ":" << c.thru;
        EXPECT_EQ(file.names.selected_count, static_cast<int>(c.marked.size())) << c.from << ":" << c.thru;
    }
}

TEST(NameRanges, EachRangeAddsToTheSelectionAndCountsANameOnce) {
    RangeFile file(LIST);
    EXPECT_EQ(mark_range(file.names, RangeField::zip, "62701", "62799"), 2);
    // Gives 1 although two codes lie in the range, since Bell's mark was there already; Ames, with
    // "AB", lies below "AC".
    EXPECT_EQ(mark_range(file.names, RangeField::code, "AC", "B"), 1);  // Bell again, and Dunn
    EXPECT_EQ(file.marked(), (std::set<std::string>{"Ames", "Bell", "Dunn"}));
    EXPECT_EQ(file.names.selected_count, 3);
}

TEST(NameRanges, AnUnreadableRecordOfACodeRangeThrows) {
    RangeFile file(LIST);
    // A stored entry holds a slot and two keys but no code, so a code range has to read the
    // records. The slot's sign is dropped first, because it carries only the mark.
    file.disk.unreadable_record("A:NAMES", record_number_of_slot(std::abs(file.names.at(2).slot)),
                                platform::ERR_MEDIA);
    EXPECT_THROW(mark_range(file.names, RangeField::code, "A", "Z"), platform::DeviceError);
}

TEST(NameRanges, BoundsAreTidiedAsTheirFieldDoes) {
    // The blank inside goes, which leaves six characters, the width of the key; the bound's width
    // of 7 has room for the code with its blank.
    EXPECT_EQ(range_bound(RangeField::zip, "AB1 2CD"), "AB12CD");
    EXPECT_EQ(range_bound(RangeField::code, "ab  "), "AB");
    EXPECT_EQ(range_bound(RangeField::code, "   "), "");
    EXPECT_EQ(range_bound_width(RangeField::zip), 7);
    EXPECT_EQ(range_bound_width(RangeField::code), 4);
}

}  // namespace
}  // namespace kva::namefile
