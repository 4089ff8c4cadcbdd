// The files kvatool keeps beside a name file (the UIDs of its imported
// cards, the state of its sync) belong to the file they stand beside: a
// name file kvatool makes anew does not take over those of an earlier one.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sync.h"
#include "kvatool/vcard.h"
#include "support/kvatool_run.h"

namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;
using test::crlf;
using test::kvatool;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

const std::string ADA = crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:ada-1", "FN:Ada Lovelace", "END:VCARD"});
const std::string SAM = crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:sam-2", "FN:Sam Lee", "END:VCARD"});

TEST(SideFiles, AnImportThatMakesANameFileAnewStartsWithoutTheOldOnesSideFiles) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), ada = dir.file("ada.vcf"), sam = dir.file("sam.vcf");
    write_file(ada, ADA);
    write_file(sam, SAM);
    // What a deleted NAMES left: the UID of another person, a sync state.
    write_file(uid_file_of(names), "old-9\tSomeone Gone\n");
    write_file(sync_state_file_of(names), "a state of the old file\n");

    Result r = kvatool({"import", ada, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(read_file(uid_file_of(names)), "ada-1\tAda Lovelace\n");
    EXPECT_FALSE(fs::exists(sync_state_file_of(names)));

    // An import into the file that holds names adds to what it keeps.
    write_file(sync_state_file_of(names), "the state of this file\n");
    r = kvatool({"import", sam, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(read_file(uid_file_of(names)), "ada-1\tAda Lovelace\nsam-2\tSam Lee\n");
    EXPECT_EQ(read_file(sync_state_file_of(names)), "the state of this file\n");
}

TEST(SideFiles, ASideFileThatCannotBeRemovedIsTold) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), ada = dir.file("ada.vcf");
    write_file(ada, ADA);
    fs::create_directories(sync_state_file_of(names) + "/inside");
    Result r = kvatool({"import", ada, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.err.find("NAMES.sync: could not be removed (is a directory)"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(uid_file_of(names)), "ada-1\tAda Lovelace\n");
}

}  // namespace
}  // namespace kva::kvatool
