// What keeps an output off a file: a name file by its content, a file
// held by a lock.
#include "platform/disk/output_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/disk/posix_disk.h"
#include "platform/disk/posix_record_file.h"
#include "platform/shared/device_error.h"
#include "support/held_by_child.h"
#include "unit/namefile/hand_bytes.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;
using test::HandFile;
using test::HeldByChild;

// A new directory for one test, deleted with its contents on destruction. The tests declare it
// before disks, checks and descriptors, so those are destroyed first and have let go of their
// files by the time the folder is removed.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the X's in the buffer it is given and returns that buffer, so the
        // pattern has to be a writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "kva-output-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the caller goes on to check it. Truncation lets a loop reuse one path for contents of different
// lengths.
void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name file of two names as the program writes one.
const std::string TWO_NAMES = HandFile{}
                                  .tag(1)
                                  .entry(1, 1, 1, 0, "ADAMS", "10001 ")
                                  .entry(1, 2, 2, 0, "BAKER", "10002 ")
                                  .entry(1, 3, 0, 0, "|||||", "      ")
                                  .name(2, "Al Adams", "ADAMS", "10001 ")
                                  .name(3, "Bo Baker", "BAKER", "10002 ")
                                  .bytes;

TEST(OutputCheck, ANameFileIsKnownByItsContentAndNothingElseIsTakenForOne) {
    struct Case {
        const char* what;
        std::string bytes;
        OutputBar bar;
    };
    std::string csv = "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\nAl Adams,,,,,,,,\r\n";
    // Seven bytes make way for six, so the text ends up 3999 bytes long, with an x where the tag's
    // last byte would stand.
    std::string text(4000, 'x');
    text.replace(247, 7, "NAME1.");  // close, but not the tag
    // The tag's seven bytes lie at offsets 247 to 253. A prefix of 254 bytes is therefore the
    // shortest that is still known as a name file, and one of 253 bytes has lost the tag's last
    // byte.
    const std::vector<Case> cases = {
        {"a name file", TWO_NAMES, OutputBar::name_file},
        {"a name file cut short in its first record", TWO_NAMES.substr(0, 254), OutputBar::name_file},
        {"marked out of date", HandFile{}.size(256).bad_mark().bytes, OutputBar::name_file},
        {"a damaged index, tag kept", HandFile{}.tag(1).name(2, "Al Adams", "ADAMS", "10001 ").bytes,
         OutputBar::name_file},
        {"empty", "", OutputBar::none},
        {"the tag cut off", TWO_NAMES.substr(0, 253), OutputBar::none},
        {"the tag one byte off", HandFile{}.size(512).put(248, "NAME1.1").bytes, OutputBar::none},
        {"the tag in the second block only", HandFile{}.tag(21).bytes, OutputBar::none},
        {"a CSV", csv, OutputBar::none},
        {"a PDF", "%PDF-1.7\n" + std::string(600, '\n'), OutputBar::none},
        {"a text", text, OutputBar::none},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder / "F";
        put_file(path, c.bytes);
        EXPECT_EQ(check_output(path).bar, c.bar) << c.what;
        // The test on bytes in memory must agree with the test on the file, case by case.
        EXPECT_EQ(has_name_file_tag(c.bytes), c.bar == OutputBar::name_file) << c.what;
        EXPECT_EQ(file_content(path), c.bytes) << c.what;
    }
    EXPECT_EQ(check_output(folder / "missing").bar, OutputBar::none);
    EXPECT_EQ(check_output("/dev/null").bar, OutputBar::none);
}

TEST(OutputCheck, AFileHeldByALockIsHeldWhateverItHolds) {
    TempFolder folder;
    const std::string names = folder / "CLUB", text = folder / "NOTES.TXT";
    put_file(names, TWO_NAMES);
    put_file(text, "notes");
    // One file with the tag and one without: a lock has to be reported ahead of the content, or
    // CLUB would come back as name_file.
    for (const std::string& path : {names, text}) {
        for (auto lock : {HeldByChild::Lock::flock_exclusive, HeldByChild::Lock::flock_shared,
                          HeldByChild::Lock::record}) {
            HeldByChild held(path, lock);
            // Without the child's lock the expectations below would say nothing, so the test stops
            // here.
            ASSERT_TRUE(held.held());
            EXPECT_EQ(check_output(path).bar, OutputBar::held) << path;
            // Looking takes nothing from the holder.
            EXPECT_EQ(check_output(path).bar, OutputBar::held) << path;
        }
        // The child's lock ended with the loop body. The answer now differs between the two files,
        // name_file for CLUB and none for the notes, so only held is ruled out.
        EXPECT_NE(check_output(path).bar, OutputBar::held) << "free again: " << path;
    }
    EXPECT_EQ(file_content(names), TWO_NAMES);

    // The program's own open name file, on another open file description
    // of this process.
    {
        // The folder stands for drive A, so A:CLUB is the file at names. Both the disk and the
        // open records end with this block, which frees the file for the check that follows.
        PosixDisk disk(DriveFolders{folder / ""});
        auto open = disk.open_records("A:CLUB");
        EXPECT_EQ(check_output(names).bar, OutputBar::held);
    }
    // Free, the check holds the file locked until it is dropped.
    OutputCheck check = check_output(names);
    EXPECT_EQ(check.bar, OutputBar::name_file);
    PosixDisk disk(DriveFolders{folder / ""});
    // The check is still alive here, and its lock keeps even this process from opening the name
    // file.
    EXPECT_THROW(disk.open_records("A:CLUB"), DeviceError);
    // Assigning an empty check drops the old one and its lock; the same open then succeeds.
    check = {};
    EXPECT_NO_THROW(disk.open_records("A:CLUB"));
    EXPECT_EQ(file_content(names), TWO_NAMES);
}

TEST(OutputCheck, AnOpenDescriptorIsCheckedAsTheFileItIsOpenOn) {
    TempFolder folder;
    const std::string names = folder / "CLUB", text = folder / "PRINT.TXT";
    put_file(names, TWO_NAMES);
    put_file(text, "printed");
    // Both descriptors are write-only, so the tag cannot be read through them: the check has to
    // reach the content of the file some other way.
    UniqueFd to_names(::open(names.c_str(), O_WRONLY | O_APPEND));
    UniqueFd to_text(::open(text.c_str(), O_WRONLY | O_APPEND));
    EXPECT_EQ(check_output(to_names.get()).bar, OutputBar::name_file);
    EXPECT_EQ(check_output(to_text.get()).bar, OutputBar::none);
    {
        HeldByChild held(text);
        EXPECT_EQ(check_output(to_text.get()).bar, OutputBar::held);
    }
    // The check's lock is not the descriptor's: the output keeps no lock.
    { OutputCheck check = check_output(to_text.get()); }
    // to_text is still open at this point. A lock left on its open file description would last as
    // long as it does and keep the child from getting its own.
    HeldByChild after(text);
    EXPECT_TRUE(after.held());
}

}  // namespace
}  // namespace kva::platform
