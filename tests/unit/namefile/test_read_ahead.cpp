// The marked names read ahead for non-stop printing: never older than the
// file, and no failure before the record that fails is read.
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/read_ahead.h"
#include "unit/editing/test_name_editor_fixture.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::test {
namespace {

using namespace namefile;

// Writes reach the disk and are then reported as failed, as when the
// system took the bytes but the device then gave an error.
class LandsThenFails : public platform::RecordFile {
public:
    explicit LandsThenFails(std::unique_ptr<platform::RecordFile> file) : inner(std::move(file)) {}
    void read(int record, platform::RecordBytes& out) override { inner->read(record, out); }
    void write(int record, const platform::RecordBytes& bytes) override {
        inner->write(record, bytes);
        throw platform::DeviceError(platform::ERR_MEDIA);
    }
    void sync() override { inner->sync(); }
    std::int64_t size() override { return inner->size(); }

    std::unique_ptr<platform::RecordFile> inner;
};

class ReadAheadTest : public EditorTest {
protected:
    void SetUp() override {
        load_file({name_of("Ann Adams"), name_of("Bob Brown"), name_of("Cat Cole")});
        mark({1, 2, 3});
    }
    void mark(const std::vector<int>& positions) {
        for (int p : positions) s.names.at(p).slot = static_cast<std::int16_t>(-std::abs(s.names.at(p).slot));
    }
    // NAME of the record at pos, read as the label loop reads it.
    std::string name_read_at(int pos) {
        NameRecord r;
        EXPECT_TRUE(read_name(s.names, pos, r)) << pos;
        std::string name = r[F_NAME];
        namefile::trim_right(name);
        return name;
    }
    WriteOutcome save_name_at(int pos, const std::string& name) {
        NameRecord r;
        read_name(s.names, pos, r);
        r[F_NAME] = name;
        return write_name(s.names, pos, r, NewName::none);
    }
};

TEST_F(ReadAheadTest, MarkedNamesComeFromMemoryAndAWriteIsReadBack) {
    ReadingAhead ahead(s.names);
    rig.disk.fail_always(platform::ERR_MEDIA);
    EXPECT_EQ(name_read_at(2), "Bob Brown") << "read ahead, the disk not asked";
    rig.disk.fail_always(0);

    EXPECT_EQ(save_name_at(2, "Bea Brown"), WriteOutcome::written);
    EXPECT_EQ(name_read_at(2), "Bea Brown");
    EXPECT_EQ(name_read_at(1), "Ann Adams");
    EXPECT_EQ(store_index(s.names), StoreOutcome::stored);
    EXPECT_EQ(name_read_at(2), "Bea Brown");
}

TEST_F(ReadAheadTest, AFailedWriteIsReadBackAsTheDiskHoldsIt) {
    s.names.file = std::make_unique<LandsThenFails>(std::move(s.names.file));
    ReadingAhead ahead(s.names);
    EXPECT_EQ(name_read_at(1), "Ann Adams");
    EXPECT_EQ(device_error_of([&] { save_name_at(1, "Ann Archer"); }), platform::ERR_MEDIA)
        << "the write was reported as failed";
    EXPECT_EQ(name_read_at(1), "Ann Archer");
    EXPECT_EQ(names_on_disk(rig.disk.bytes("A:CLUB")), (std::multiset<std::string>{"Ann Archer", "Bob Brown", "Cat Cole"}));
}

TEST_F(ReadAheadTest, AFileClosedAndOpenedAgainIsReadAfresh) {
    std::optional<ReadingAhead> ahead(std::in_place, s.names);
    EXPECT_EQ(name_read_at(1), "Ann Adams");
    load_file({name_of("Dan Dale"), name_of("Eve Ellis")});  // closes A:CLUB, writes it anew, opens it
    const platform::RecordFile* reopened = s.names.file.get();
    EXPECT_EQ(name_read_at(1), "Dan Dale");
    ahead.reset();
    EXPECT_EQ(s.names.file.get(), reopened) << "the reading ahead of the closed file leaves the new one alone";
    EXPECT_EQ(name_read_at(2), "Eve Ellis");

    clear_index(s.names);
    ahead.emplace(s.names);  // no file in memory: nothing to read ahead
    ahead.reset();
    EXPECT_EQ(s.names.file, nullptr);
}

// A bad record fails only when it is read itself: the rest of its block,
// and the other blocks, are read all the same, and nothing is reported
// while reading ahead, also when the bad record is not even printed.
TEST_F(ReadAheadTest, ABadRecordFailsOnlyWhenItIsRead) {
    std::vector<NameRecord> names;
    for (int i = 1; i <= 40; ++i) names.push_back(name_of("Person " + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    load_file(names);  // slot i holds Person i; blocks of 19 slots
    std::vector<int> marked;
    for (int p = 1; p <= 40; ++p)
        if (p != 25) marked.push_back(p);
    mark(marked);
    rig.disk.unreadable_record("A:CLUB", record_number_of_slot(25), platform::ERR_MEDIA);  // not marked
    rig.disk.unreadable_record("A:CLUB", record_number_of_slot(30), platform::ERR_MEDIA);

    std::optional<ReadingAhead> ahead;
    EXPECT_NO_THROW(ahead.emplace(s.names));
    EXPECT_EQ(name_read_at(29), "Person 29");
    try {
        name_read_at(30);
        ADD_FAILURE() << "the bad record was read";
    } catch (const platform::DeviceError& e) {
        EXPECT_EQ(e.number(), platform::ERR_MEDIA);
    }
    rig.disk.fail_always(platform::ERR_MEDIA);
    EXPECT_EQ(name_read_at(1), "Person 01") << "the blocks without a bad record are held";
    EXPECT_EQ(name_read_at(40), "Person 40");
}

}  // namespace
}  // namespace kva::test
