/*
 * Drives a PosixDisk against real temporary folders and checks both the error number a call
 * reports and what is left on disk afterwards. The fixture gives A: and B: a fresh folder, leaves
 * C: unset and points D: at a missing one. Tests lay out files with plain streams and system
 * calls, act through the disk, then look at the folder directly, so the disk is not its own
 * witness. Failures reach the assertions as numbers through error_of. Several tests change state
 * of the whole process, such as the current folder, the umask or the file size limit, so they
 * cannot run side by side in threads.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/posix_disk.h"
#include "platform/shared/unique_fd.h"
#include "support/ordinary_user.h"
#include "unit/namefile/hand_bytes.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it afterwards.
class TempFolder {
public:
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer and path_ is taken
    // from it after the call. If it fails, the throw leaves no object behind, and the destructor
    // has nothing to remove.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kva-disk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing out of a destructor, which would
        // end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Gives a string rather than a path, so the result can go to put_file or, through c_str(),
    // straight into a system call; the temporary lives until the end of that call.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Goes around the disk, so the name keeps the case and bytes given here. The stream closes on
// return, so the content is in the file before the next step looks at it.
void put_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file; whether a file
// exists is a question for entries().
std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folders and hidden files are included, so comparing the whole set also catches a leftover
// temporary or a second spelling of a name.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// Runs op and turns its outcome into a number: 0 if it returns, the error's number if it throws a
// DeviceError. Any other exception passes through and fails the test.
int error_of(const std::function<void()>& op) {
    try {
        op();
    } catch (const DeviceError& e) {
        return e.number();
    }
    return 0;
}

// Makes a record of one repeated byte. Tests fill a buffer with 0xEE before a read, so that bytes
// the read left alone stand out from zeros.
RecordBytes filled(std::uint8_t value) {
    RecordBytes r;
    r.fill(value);
    return r;
}

// Every operation on one name, as a thunk that reports its error number.
std::vector<std::function<void()>> every_operation(Disk& disk, const std::string& name) {
    // The disk is captured by reference and must outlive the thunks; the name is copied, since
    // callers pass temporaries. The thunks run in this order on the same folder, so one that
    // unexpectedly succeeds can change what the later ones find.
    return {
        [&disk, name] { disk.open_records(name); },
        [&disk, name] { disk.test_open(name); },
        [&disk, name] { disk.read_file(name); },
        [&disk, name] { disk.open_text(name); },
        [&disk, name] { disk.write_file(name, "x"); },
        [&disk, name] { disk.remove(name); },
        [&disk, name] { disk.rename(name, "OTHER"); },
    };
}

// A: and B: are folders, C: is not set up, D: names a folder that is missing.
class PosixDiskTest : public ::testing::Test {
protected:
    PosixDiskTest() : disk_(DriveFolders{a_.path().string(), b_.path().string(), std::nullopt, missing_}) {}

    // Members are built in the order declared: missing_ needs a_, and disk_ needs the paths of all
    // three, so disk_ has to stay last. On the way out the disk goes first and the folders are
    // removed after it.
    TempFolder a_, b_;
    std::string missing_ = a_ / "no-such-folder";
    PosixDisk disk_;
};

// Joins the drive folders to a name as parameter; each name runs as a test of its own with fresh
// folders.
class BadNameTest : public PosixDiskTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadNameTest, IsRefusedByEveryOperationAndTouchesNothing) {
    put_file(a_ / "OTHER", "keep");
    for (auto& op : every_operation(disk_, GetParam())) EXPECT_EQ(error_of(op), ERR_BAD_FILE_NAME);
    // The source exists here, so the refusal must come from the bad new name and not from a
    // missing file.
    EXPECT_EQ(error_of([&] { disk_.rename("A:OTHER", GetParam()); }), ERR_BAD_FILE_NAME);
    EXPECT_EQ(entries(a_.path()), std::set<std::string>{"OTHER"});
    EXPECT_EQ(file_content(a_ / "OTHER"), "keep");
}

// DOS names allow 8 letters and 3 after the dot: TOOLONGNAME has 11, X.ABCD has 4 after it. I:
// makes the name itself bad, while H: below is a drive that is merely not ready.
INSTANTIATE_TEST_SUITE_P(Names, BadNameTest,
                         ::testing::Values("../X", "A:/ETC", "NAME/X", "TOOLONGNAME", "X.ABCD", "", "A:", " ",
                                           ".", "..", "x\ty", "I:NAME", "A:..\\X"));

TEST_F(PosixDiskTest, DriveWithoutFolderIsNotReady) {
    put_file(a_ / "PLAIN", "");
    PosixDisk disk(DriveFolders{a_ / "PLAIN"});  // A: is a file, not a folder
    // Three ways to have no folder, one error number: C: is unset, D: leads to a missing folder
    // and E: gets nothing from the fixture.
    for (std::string name : {"C:NAMES", "D:NAMES", "E:NAMES"}) {
        for (auto& op : every_operation(disk_, name)) EXPECT_EQ(error_of(op), ERR_NOT_READY) << name;
    }
    for (auto& op : every_operation(disk, "A:NAMES")) EXPECT_EQ(error_of(op), ERR_NOT_READY);
    for (char drive : {'C', 'D', 'H'}) EXPECT_EQ(error_of([&] { disk_.list(drive); }), ERR_NOT_READY) << drive;
    EXPECT_EQ(error_of([&] { disk.list('A'); }), ERR_NOT_READY);
}

TEST_F(PosixDiskTest, ADriveWithoutItsFolderIsNotedOnceWithTheVariableToSet) {
    // Declared before the disk, which receives its address, so that it is still there when the
    // disk is destroyed.
    DeviceProblems problems;
    PosixDisk disk(DriveFolders{a_.path().string(), std::nullopt, missing_}, &problems);
    // The rounds tell the two reports apart: take_latest gives the cause again after each failure,
    // while lines() at the end holds one line per drive, not three.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(error_of([&] { disk.test_open("B:NAMES"); }), ERR_NOT_READY);
        EXPECT_EQ(problems.take_latest(), "KORVELLA_DRIVE_B: not set, B: has no folder");
        EXPECT_EQ(error_of([&] { disk.list('C'); }), ERR_NOT_READY);
        EXPECT_EQ(problems.take_latest(), "KORVELLA_DRIVE_C: No such file or directory: " + missing_);
    }
    disk.write_file("A:FINE", "x");
    // Also shows that take_latest hands a cause out once: the last round took it, and the write
    // that worked added none.
    EXPECT_EQ(problems.take_latest(), std::nullopt) << "a drive that works notes nothing";
    EXPECT_EQ(problems.lines(),
              (std::vector<std::string>{"drive B: is not set up: set KORVELLA_DRIVE_B to its folder",
                                        "drive C: folder " + missing_ + " (KORVELLA_DRIVE_C): No such file or directory"}));
}

TEST_F(PosixDiskTest, FindsAFileWhateverItsCase) {
    put_file(b_ / "names.Dat", "content");
    EXPECT_NO_THROW(disk_.test_open("B:NAMES.DAT"));
    EXPECT_EQ(disk_.read_file("b:Names.dat"), "content");
    // Replacing goes to the file that was found, not to a new NAMES.DAT beside it, so the folder
    // keeps one entry in its old spelling.
    disk_.write_file("b:NAMES.DAT", "new");
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"names.Dat"});
    EXPECT_EQ(file_content(b_ / "names.Dat"), "new");
    EXPECT_EQ(disk_.open_records("B:names.DAT")->size(), 3);
    disk_.remove("B:NAMES.dat");
    EXPECT_TRUE(entries(b_.path()).empty());
}

TEST_F(PosixDiskTest, PrefersTheNameInCapitalsThenTheFirstByByteOrder) {
    // These are separate files only where the file system tells case apart. In byte order N (0x4E)
    // comes before n (0x6E), so Names wins over names until NAMES itself exists.
    put_file(b_ / "names", "lower");
    put_file(b_ / "Names", "mixed");
    EXPECT_EQ(disk_.read_file("B:NAMES"), "mixed");
    put_file(b_ / "NAMES", "capitals");
    EXPECT_EQ(disk_.read_file("b:names"), "capitals");
}

TEST_F(PosixDiskTest, CreatesNewFilesInCapitals) {
    // The returned handle is dropped at the semicolon; the empty file it made stays.
    disk_.open_records("b:new.dat");
    disk_.write_file("b:letter", "Dear");
    EXPECT_EQ(entries(b_.path()), (std::set<std::string>{"LETTER", "NEW.DAT"}));
    EXPECT_EQ(file_content(b_ / "LETTER"), "Dear");
}

// A name file made anew starts without what kvatool kept beside an
// earlier file of its name; opening one that is there keeps its own.
TEST_F(PosixDiskTest, ANewFileStartsWithoutTheSideFilesOfAnOldOneOfItsName) {
    for (const char* side : {"NEW.uid", "NEW.sync", "OLD.uid", "OLD.sync"}) put_file(a_ / side, "stale");
    put_file(a_ / "OLD", "");
    disk_.open_records("A:NEW");
    disk_.open_records("A:OLD");
    // Six files, counting the NEW just made, less the two stale ones beside NEW leave four.
    // Opening OLD, which was there, takes nothing away.
    EXPECT_EQ(entries(a_.path()), (std::set<std::string>{"NEW", "OLD", "OLD.sync", "OLD.uid"}));
}

// Names are CP437 inside the program (0x9A is Ü, 0xA0 is á) and UTF-8 on
// disk, so that ls and other programs show and type them.
TEST_F(PosixDiskTest, LettersBeyondAsciiAreWrittenInUtf8AndFoundAgain) {
    // A hex escape swallows every hex digit that follows it. The characters after the escapes here
    // are none, but a name going on with A to F or a digit would need its literal split in two.
    disk_.open_records("B:\x9A.NAM");
    disk_.write_file("B:BELTR\xA0N", "letter");
    put_file(b_ / "OLD", "old");
    disk_.rename("B:OLD", "B:M\x9ALLER");
    // Ü is stored as C3 9C. CP437 has no capital Á, so the á of BELTRáN stays small, C3 A1, among
    // the capitals.
    EXPECT_EQ(entries(b_.path()),
              (std::set<std::string>{"\xC3\x9C.NAM", "BELTR\xC3\xA1N", "M\xC3\x9CLLER"}));
    EXPECT_EQ(disk_.read_file("b:beltr\xA0n"), "letter");
    EXPECT_EQ(disk_.read_file("B:M\x9ALLER"), "old");
    EXPECT_EQ(disk_.open_records("B:\x9A.nam")->size(), 0);
    // Another program's file with such a letter, typed at the prompt.
    put_file(b_ / "Gr\xC3\xBC\xC3\x9F.txt", "hello");
    // 0x81 is ü and 0xE1 is ß in CP437, so this has to match Grüß.txt, whose two letters take two
    // bytes each in UTF-8.
    EXPECT_EQ(disk_.read_file("B:GR\x81\xE1.TXT"), "hello");
    // A name written in CP437 bytes by an older version is still found.
    put_file(b_ / "OLD\x81", "kept");
    EXPECT_EQ(disk_.read_file("B:OLD\x81"), "kept");
    disk_.remove("B:\x9A.NAM");
    EXPECT_FALSE(fs::exists(b_.path() / "\xC3\x9C.NAM"));
}

TEST_F(PosixDiskTest, NameWithoutDriveIsTheCurrentFolder) {
    TempFolder current;
    fs::path before = fs::current_path();
    fs::current_path(current.path());
    disk_.write_file("kva.def", "settings");
    std::string back = disk_.read_file("KVA.DEF");
    // Goes back before current is removed at the end of the test; otherwise later tests would
    // start in a deleted folder.
    fs::current_path(before);
    EXPECT_EQ(back, "settings");
    EXPECT_EQ(entries(current.path()), std::set<std::string>{"KVA.DEF"});
    EXPECT_TRUE(entries(a_.path()).empty());
}

TEST_F(PosixDiskTest, FromEnvironmentTakesTheDriveVariables) {
    TempFolder current;
    ::unsetenv("KORVELLA_DRIVE_A");
    ::setenv("KORVELLA_DRIVE_B", b_.path().c_str(), 1);
    ::unsetenv("KORVELLA_DRIVE_C");
    // The variables are read here: KORVELLA_DRIVE_B is unset straight afterwards, and B: still
    // works below.
    PosixDisk disk = PosixDisk::from_environment();
    ::unsetenv("KORVELLA_DRIVE_B");

    // The disk was made before this change of folder, yet A:ON.A lands in the new one. Without its
    // variable A: follows the current folder at the time of use.
    fs::path before = fs::current_path();
    fs::current_path(current.path());
    disk.write_file("A:ON.A", "a");
    fs::current_path(before);
    disk.write_file("B:ON.B", "b");
    EXPECT_EQ(entries(current.path()), std::set<std::string>{"ON.A"});
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"ON.B"});
    EXPECT_EQ(error_of([&] { disk.write_file("C:ON.C", "c"); }), ERR_NOT_READY);
}

TEST_F(PosixDiskTest, RecordsBeyondTheEndReadAsZeros) {
    auto file = disk_.open_records("A:NAMES");
    EXPECT_EQ(file->size(), 0);
    RecordBytes got = filled(0xEE);
    // Record 3 lies beyond the end of the empty file. The 0xEE bytes must all turn to zero, so
    // leaving the buffer alone would not pass.
    file->read(3, got);
    EXPECT_EQ(got, filled(0));

    // Records count from 1 and hold 256 bytes, so record 2 covers bytes 256 to 511. Writing it
    // into an empty file leaves 256 zeros before it and a size of 512.
    file->write(2, filled(0x41));
    // Written straight through: another reader sees it before sync or close.
    EXPECT_EQ(file_content(a_ / "NAMES"), std::string(256, '\0') + std::string(256, 'A'));
    EXPECT_EQ(file->size(), 512);
    file->read(2, got);
    EXPECT_EQ(got, filled(0x41));
    file->read(1, got);
    EXPECT_EQ(got, filled(0));
    file->sync();
    // There is no record 0; it must fail, but the test leaves open with which number.
    EXPECT_NE(error_of([&] { file->read(0, got); }), 0);
}

TEST_F(PosixDiskTest, ANameFileInUseCannotBeOpenedAgainUntilItIsClosed) {
    auto first = disk_.open_records("A:NAMES");
    // The other spelling is deliberate: being in use belongs to the file, not to the way its name
    // was typed.
    EXPECT_EQ(error_of([&] { disk_.open_records("a:names"); }), ERR_IN_USE);
    EXPECT_EQ(error_of([&] { disk_.test_open("A:NAMES"); }), 0) << "testing that it exists still works";
    first.reset();
    EXPECT_EQ(error_of([&] { disk_.open_records("A:NAMES"); }), 0);
}

TEST_F(PosixDiskTest, AFileThatCanBeReadButNotWrittenOpensForReadingOnly) {
    // The file gets mode 0444 and its folder 0555, so NAMES can be read but not written, and no
    // new file can be added beside it.
    put_file(a_ / "NAMES", std::string(256, 'x'));
    ::chmod((a_ / "NAMES").c_str(), 0444);
    ::chmod(a_.path().c_str(), 0555);
    {
        // Permission bits do not hold root back, so the part that relies on them runs with this in
        // scope, and the block ends before the folder is opened up again.
        test::OrdinaryUser user;
        if (user.failed()) GTEST_SKIP() << "running as root without the power to act as another user";
        auto file = disk_.open_records("A:NAMES");
        EXPECT_TRUE(file->read_only());
        RecordBytes got;
        file->read(1, got);
        EXPECT_EQ(got, filled('x'));
        EXPECT_EQ(error_of([&] { file->write(1, filled('y')); }), ERR_WRITE_PROTECTED);
        // A file open for reading has nothing to save, so sync succeeds where write is refused.
        EXPECT_EQ(error_of([&] { file->sync(); }), 0);
        auto second = disk_.open_records("A:NAMES");  // readers share the file
        EXPECT_TRUE(second->read_only());
        EXPECT_EQ(error_of([&] { disk_.open_records("A:OTHER"); }), ERR_WRITE_PROTECTED) << "nor is one made";
    }
    EXPECT_EQ(file_content(a_ / "NAMES"), std::string(256, 'x'));
    // The chmod that follows gives the owner write permission on the folder again; without it an
    // ordinary user's TempFolder could not remove NAMES.
    EXPECT_EQ(entries(a_.path()), std::set<std::string>{"NAMES"});
    ::chmod(a_.path().c_str(), 0755);
}

TEST_F(PosixDiskTest, ShortLastRecordIsFilledWithZeros) {
    put_file(a_ / "ODD", std::string(256, 'x') + std::string(44, 'y'));
    auto file = disk_.open_records("a:odd");
    EXPECT_EQ(file->size(), 300);
    RecordBytes got = filled(0xEE);
    file->read(1, got);
    EXPECT_EQ(got, filled('x'));
    // Record 2 starts at byte 256 and the file ends at 300, so 44 bytes come from the file and the
    // other 212 must be zeros. The buffer still holds x from record 1, which would show if they
    // were not cleared.
    file->read(2, got);
    RecordBytes expected = filled(0);
    std::fill_n(expected.begin(), 44, 'y');
    EXPECT_EQ(got, expected);
    // Writing over the short record completes it.
    file->write(2, filled('z'));
    EXPECT_EQ(file->size(), 512);
}

TEST_F(PosixDiskTest, AFolderIsNotAFile) {
    // One folder is spelled exactly as asked for and one differs in case, so both the direct match
    // and the search through the folder have to pass folders over.
    fs::create_directory(b_.path() / "NAMES");
    fs::create_directory(b_.path() / "notes");
    for (std::string name : {"B:NAMES", "B:NOTES"}) {
        EXPECT_EQ(error_of([&] { disk_.test_open(name); }), ERR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(error_of([&] { disk_.read_file(name); }), ERR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(error_of([&] { disk_.open_text(name); }), ERR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(error_of([&] { disk_.remove(name); }), ERR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(error_of([&] { disk_.rename(name, "B:OTHER"); }), ERR_FILE_NOT_FOUND) << name;
    }
    // Calls that would make a file answer differently from those that look for one: the name is
    // taken, so it is "exists" and not "not found".
    EXPECT_EQ(error_of([&] { disk_.open_records("B:NAMES"); }), ERR_FILE_EXISTS);
    EXPECT_EQ(error_of([&] { disk_.write_file("B:NAMES", "x"); }), ERR_FILE_EXISTS);
    EXPECT_TRUE(fs::is_directory(b_.path() / "NAMES"));
    EXPECT_EQ(entries(b_.path()), (std::set<std::string>{"NAMES", "notes"}));
    // A drive holding nothing but folders lists like an empty one, which is an error and not an
    // empty list.
    EXPECT_EQ(error_of([&] { disk_.list('B'); }), ERR_FILE_NOT_FOUND);
}

TEST_F(PosixDiskTest, MissingFilesAreNotFound) {
    // open_records and write_file are left out because they make a missing file instead of
    // refusing it.
    EXPECT_EQ(error_of([&] { disk_.test_open("B:NONE"); }), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(error_of([&] { disk_.read_file("B:NONE"); }), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(error_of([&] { disk_.open_text("B:NONE"); }), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(error_of([&] { disk_.remove("B:NONE"); }), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(error_of([&] { disk_.rename("B:NONE", "B:OTHER"); }), ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(entries(b_.path()).empty());
}

TEST_F(PosixDiskTest, WriteFileReplacesTheContentAndKeepsThePermissions) {
    put_file(b_ / "Letter.Txt", "old");
    ::chmod((b_ / "Letter.Txt").c_str(), 0600);
    disk_.write_file("B:LETTER.TXT", "new content");
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"Letter.Txt"});
    EXPECT_EQ(file_content(b_ / "Letter.Txt"), "new content");
    // A new file would usually get 0644 or similar, so 0600 shows that the mode was carried over
    // to the new content.
    EXPECT_EQ(fs::status(b_.path() / "Letter.Txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Lowers the largest file this process may write; writing past it fails
// like a full disk (EFBIG, without the signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write return EFBIG,
        // which the disk can report.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        // Only the soft limit is lowered. The hard limit stays, since an ordinary process could
        // not raise it again in the destructor.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST_F(PosixDiskTest, FailedWriteFileLeavesTheOldFileAndNoTemporary) {
    put_file(b_ / "LETTER", "old");
    {
        // The limit holds for every file the process writes, so the block ends it before the
        // checks below.
        FileSizeLimit limit(1000);
        EXPECT_EQ(error_of([&] { disk_.write_file("B:LETTER", std::string(5000, 'n')); }), ERR_DISK_FULL);
    }
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"LETTER"});
    EXPECT_EQ(file_content(b_ / "LETTER"), "old");
}

TEST_F(PosixDiskTest, RecordWriteThatCannotBeCompletedIsDiskFull) {
    auto file = disk_.open_records("A:NAMES");
    FileSizeLimit limit(300);  // record 2 fits 44 bytes, then the disk is "full"
    file->write(1, filled('a'));
    // The system may store the 44 bytes that fit and return a short count without an error, so the
    // failure shows only if the count is looked at or the rest is tried again.
    EXPECT_EQ(error_of([&] { file->write(2, filled('b')); }), ERR_DISK_FULL);
}

TEST_F(PosixDiskTest, TooBigTextFileIsRefused) {
    put_file(b_ / "HUGE", "");
    // Growing the file this way leaves a hole that reads as zeros, so the big size costs no
    // writing.
    fs::resize_file(b_.path() / "HUGE", MAX_TEXT_FILE_BYTES + 1);
    EXPECT_EQ(error_of([&] { disk_.read_file("B:HUGE"); }), ERR_MEDIA);
    // The limit itself is still allowed; one byte more is refused.
    fs::resize_file(b_.path() / "HUGE", MAX_TEXT_FILE_BYTES);
    EXPECT_EQ(disk_.read_file("B:HUGE").size(), MAX_TEXT_FILE_BYTES);
}

TEST_F(PosixDiskTest, TextFileOfAnySizeIsReadInPiecesAndAgainFromItsStart) {
    put_file(b_ / "Letter.txt", "Dear BLANK");
    auto letter = disk_.open_text("b:letter.txt");
    char piece[6];
    EXPECT_EQ(letter->read(piece, 6), 6u);
    EXPECT_EQ(std::string(piece, 6), "Dear B");
    // The text has 10 bytes, so pieces of 6 come as 6, 4 and then 0 for the end. Only as many
    // bytes of piece as the count says belong to the read.
    EXPECT_EQ(letter->read(piece, 6), 4u);
    EXPECT_EQ(letter->read(piece, 6), 0u);
    letter->rewind();
    EXPECT_EQ(letter->read(piece, 4), 4u);
    EXPECT_EQ(std::string(piece, 4), "Dear");

    put_file(b_ / "HUGE", "x");
    fs::resize_file(b_.path() / "HUGE", MAX_TEXT_FILE_BYTES + 1);
    EXPECT_EQ(disk_.open_text("B:HUGE")->read(piece, 1), 1u) << "no limit when read as it goes";
}

TEST_F(PosixDiskTest, RenameGivesTheFileItsNewNameInCapitals) {
    put_file(b_ / "old.txt", "content");
    disk_.rename("B:OLD.TXT", "b:new.txt");
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"NEW.TXT"});
    EXPECT_EQ(file_content(b_ / "NEW.TXT"), "content");
}

TEST_F(PosixDiskTest, RenameOntoAnExistingNameIsRefused) {
    put_file(b_ / "OLD", "old");
    put_file(b_ / "taken", "taken");
    EXPECT_EQ(error_of([&] { disk_.rename("B:OLD", "B:TAKEN"); }), ERR_FILE_EXISTS);
    // The new name is the file's own in another case; it counts as existing, so nothing is
    // renamed.
    EXPECT_EQ(error_of([&] { disk_.rename("B:OLD", "b:old"); }), ERR_FILE_EXISTS);
    EXPECT_EQ(file_content(b_ / "OLD"), "old");
    EXPECT_EQ(file_content(b_ / "taken"), "taken");
}

TEST_F(PosixDiskTest, RenameKeepsTheFileOnItsDrive) {
    put_file(b_ / "OLD", "old");
    put_file(a_ / "TAKEN", "");
    // TAKEN is on A: and not on B:, so the drive of the new name does count for the checks, and an
    // unset C: fails them too.
    EXPECT_EQ(error_of([&] { disk_.rename("B:OLD", "A:TAKEN"); }), ERR_FILE_EXISTS);
    EXPECT_EQ(error_of([&] { disk_.rename("B:OLD", "C:NEW"); }), ERR_NOT_READY);
    // Having passed the checks on A:, the file still stays in its own folder: NEW appears on B:
    // and A: gains nothing.
    disk_.rename("B:OLD", "A:NEW");
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"NEW"});
    EXPECT_EQ(entries(a_.path()), std::set<std::string>{"TAKEN"});
}

TEST_F(PosixDiskTest, ListShowsTheDosFilesInCapitalsSorted) {
    // beta.tx and BETA.TX are two files but one typed name, so the list holds it once. Left out
    // are names starting with a dot, those too long for DOS, and those with a space or a colon.
    for (std::string name : {"zeta.txt", "Alpha", "beta.tx", "BETA.TX", ".hidden", ".KVA-tmp-ABC123",
                             "toolongname.txt", "x.abcd", "with space", "a:b", "Beltr\xC3\xA1n", "M\x9ALLER",
                             "\xC5\x81ucja"}) {
        put_file(b_ / name, "");
    }
    fs::create_directory(b_.path() / "FOLDER");
    // A link to a file is listed like the file. DANGLING leads nowhere and is left out, as is
    // FOLDER.
    fs::create_symlink(b_.path() / "zeta.txt", b_.path() / "link.txt");
    fs::create_symlink(b_.path() / "nowhere", b_.path() / "DANGLING");
    // A UTF-8 name is shown in CP437 (á is A0h) unless it holds a letter
    // CP437 lacks (Ł), which cannot be typed; one in CP437 bytes, as older
    // versions wrote them, is shown as it is.
    EXPECT_EQ(disk_.list('b'), (std::vector<std::string>{"ALPHA", "BELTR\xA0N", "BETA.TX", "LINK.TXT", "M\x9ALLER",
                                                         "ZETA.TXT"}));
    EXPECT_EQ(error_of([&] { disk_.list('A'); }), ERR_FILE_NOT_FOUND);
}

TEST_F(PosixDiskTest, AnOpenFileRenamedKeepsWorkingUnderItsNewName) {
    auto file = disk_.open_records("A:NAMES");
    file->write(1, filled('1'));
    // A write puts a file back when its name has gone, as tested further down. The open file must
    // therefore learn its new name here, or NAMES would reappear beside MEMBERS.
    disk_.rename("A:NAMES", "A:MEMBERS");
    file->write(2, filled('2'));
    file->sync();
    EXPECT_EQ(entries(a_.path()), std::set<std::string>{"MEMBERS"});
    EXPECT_EQ(file_content(a_ / "MEMBERS"), std::string(256, '1') + std::string(256, '2'));
}

// What another program holding a file has: an open file of its own with
// a lock (exclusive for KORVELLA, shared for a reader such as kvatool check).
class HeldElsewhere {
public:
    // A flock lock belongs to the open file, not to the process, so a second open here clashes
    // with the disk as another program would. Reading rights are enough even for an exclusive
    // lock, and the lock lasts until fd_ is closed.
    HeldElsewhere(const std::string& path, int how) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // LOCK_NB makes a file that is already locked fail at once instead of hanging the test.
        if (fd_.get() < 0 || ::flock(fd_.get(), how | LOCK_NB) != 0) throw std::runtime_error("cannot hold " + path);
    }

private:
    UniqueFd fd_;
};

TEST_F(PosixDiskTest, AFileAnotherProgramHoldsIsNeitherRenamedNorRemoved) {
    put_file(b_ / "NAMES", "names");
    // A shared lock is enough to block both calls, so a mere reader is protected as well.
    for (int how : {LOCK_EX, LOCK_SH}) {
        HeldElsewhere held(b_ / "NAMES", how);
        EXPECT_EQ(error_of([&] { disk_.remove("B:NAMES"); }), ERR_IN_USE) << how;
        EXPECT_EQ(error_of([&] { disk_.rename("b:names", "B:OTHER"); }), ERR_IN_USE) << how;
        EXPECT_EQ(entries(b_.path()), std::set<std::string>{"NAMES"});
        EXPECT_EQ(file_content(b_ / "NAMES"), "names");
    }
    disk_.rename("B:NAMES", "B:OTHER");
    disk_.remove("B:OTHER");
    EXPECT_TRUE(entries(b_.path()).empty());
}

// The settings file is the one text the program writes: should a name
// file have its name, or a program hold it, it stays as it is.
TEST_F(PosixDiskTest, WriteFileNeverReplacesANameFileNorAHeldFile) {
    // The length 7 is given because the second byte is zero, where a string made from the plain
    // literal would end.
    const std::string names = test::HandFile{}.tag(1).put(0, std::string("\x01\x00|||||", 7)).bytes;
    put_file(a_ / "KVA.DEF", names);
    // Nobody holds this file; it is refused for what it contains.
    EXPECT_EQ(error_of([&] { disk_.write_file("A:KVA.DEF", "settings"); }), ERR_IN_USE);
    EXPECT_EQ(file_content(a_ / "KVA.DEF"), names);

    put_file(b_ / "KVA.DEF", "old settings");
    {
        HeldElsewhere held(b_ / "KVA.DEF", LOCK_SH);
        EXPECT_EQ(error_of([&] { disk_.write_file("B:KVA.DEF", "settings"); }), ERR_IN_USE);
    }
    {
        // The content is plain text here, so the refusal comes from the file being open in this
        // same disk.
        auto open = disk_.open_records("B:KVA.DEF");  // the file in memory
        EXPECT_EQ(error_of([&] { disk_.write_file("B:KVA.DEF", "settings"); }), ERR_IN_USE);
    }
    EXPECT_EQ(file_content(b_ / "KVA.DEF"), "old settings");
    EXPECT_EQ(entries(b_.path()), std::set<std::string>{"KVA.DEF"}) << "no temporary left";
    disk_.write_file("B:KVA.DEF", "settings");
    EXPECT_EQ(file_content(b_ / "KVA.DEF"), "settings");
}

TEST_F(PosixDiskTest, ARecordFileOpenHereIsRenamedUnderItsOwnLockButNotRemoved) {
    auto file = disk_.open_records("A:NAMES");
    EXPECT_EQ(error_of([&] { disk_.remove("A:NAMES"); }), ERR_IN_USE);
    // The lock sits on the open file and goes along with it, so the new name is in use from the
    // start. Removing stays refused until the handle is closed.
    disk_.rename("A:NAMES", "A:MEMBERS");
    EXPECT_EQ(error_of([&] { disk_.open_records("A:MEMBERS"); }), ERR_IN_USE) << "still locked";
    EXPECT_EQ(error_of([&] { disk_.remove("A:MEMBERS"); }), ERR_IN_USE);
    file.reset();
    disk_.remove("A:MEMBERS");
    EXPECT_TRUE(entries(a_.path()).empty());
}

TEST_F(PosixDiskTest, TwoDrivesOnOneFolderNameTheSameFile) {
    PosixDisk disk(DriveFolders{a_.path().string(), a_.path().string()});
    put_file(a_ / "OTHER", "");
    auto file = disk.open_records("A:NAMES");
    ASSERT_TRUE(file->id().has_value());
    EXPECT_EQ(disk.id_of("b:names"), file->id());
    EXPECT_EQ(disk.id_of("A:NAMES"), file->id());
    EXPECT_NE(disk.id_of("B:OTHER"), file->id());
    EXPECT_TRUE(disk.id_of("B:OTHER").has_value());
    // None of these throws; they simply have no id: a missing file, an unset drive, a bad name,
    // and a name without a drive, which means the current folder and not A:.
    for (std::string name : {"B:MISSING", "C:NAMES", "../NAMES", "NAMES"})
        EXPECT_EQ(disk.id_of(name), std::nullopt) << name;

    // Renamed under the other drive, it goes on there.
    disk.rename("B:NAMES", "B:MEMBERS");
    // The file was opened through A: and renamed through B:. Writing must go to MEMBERS and not
    // bring NAMES back.
    file->write(1, filled('1'));
    file->sync();
    EXPECT_EQ(entries(a_.path()), (std::set<std::string>{"MEMBERS", "OTHER"}));
    EXPECT_EQ(file_content(a_ / "MEMBERS"), std::string(256, '1'));
}

TEST_F(PosixDiskTest, ARecordFileRemovedUnderItIsPutBackWholeByTheNextWriteOrSync) {
    for (bool by_sync : {false, true}) {
        SCOPED_TRACE(by_sync ? "sync" : "write");
        auto file = disk_.open_records("A:NAMES");
        file->write(1, filled('1'));
        ::chmod((a_ / "NAMES").c_str(), 0640);
        // The bytes of an unlinked file last as long as it is open, which is why record 1, written
        // earlier, can still be put back.
        ASSERT_EQ(::unlink((a_ / "NAMES").c_str()), 0);  // a program that takes no locks
        file->write(2, filled('2'));  // it is not yet under its name again
        if (by_sync) {
            file->sync();
        } else {
            file->write(3, filled('3'));
        }
        std::string expected = std::string(256, '1') + std::string(256, '2');
        if (!by_sync) expected += std::string(256, '3');
        EXPECT_EQ(entries(a_.path()), std::set<std::string>{"NAMES"}) << "and no temporary left";
        EXPECT_EQ(file_content(a_ / "NAMES"), expected);
        // This is the 0640 set before the unlink, so the file put back takes over the mode as well
        // as the content.
        EXPECT_EQ(fs::status(a_.path() / "NAMES").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // The file now under the name must be the one the handle reports, or later checks would
        // take it for a stranger's.
        EXPECT_EQ(disk_.id_of("A:NAMES"), file->id());
        EXPECT_EQ(error_of([&] { disk_.open_records("A:NAMES"); }), ERR_IN_USE) << "the copy is locked";
        // Closes and removes the file so that the second round starts from an empty folder again.
        file.reset();
        disk_.remove("A:NAMES");
    }
}

TEST_F(PosixDiskTest, ARecordFileWhoseNameAnotherFileTookRefusesWritesAndLeavesTheOtherAlone) {
    auto file = disk_.open_records("A:NAMES");
    file->write(1, filled('1'));
    put_file(a_ / "NEWER", "another file");
    // Unlike an unlink, this leaves a different file under the name. Putting the old one back
    // would destroy it, so both write and sync refuse.
    ASSERT_EQ(::rename((a_ / "NEWER").c_str(), (a_ / "NAMES").c_str()), 0);
    EXPECT_EQ(error_of([&] { file->write(2, filled('2')); }), ERR_NOT_READY);
    EXPECT_EQ(error_of([&] { file->sync(); }), ERR_NOT_READY);
    EXPECT_EQ(file_content(a_ / "NAMES"), "another file");

    ASSERT_EQ(::unlink((a_ / "NAMES").c_str()), 0);
    // With the name free again a single write brings the file back, with record 1 from before the
    // trouble.
    file->write(2, filled('2'));
    EXPECT_EQ(file_content(a_ / "NAMES"), std::string(256, '1') + std::string(256, '2'));
    EXPECT_EQ(entries(a_.path()), std::set<std::string>{"NAMES"});
}

// The cause names the file by the name it has now, also after a rename.
TEST_F(PosixDiskTest, AFileWhoseNameWasTakenIsToldByItsNameAsReplaced) {
    DeviceProblems problems;
    PosixDisk disk(DriveFolders{a_.path().string()}, &problems);
    auto file = disk.open_records("A:NAMES");
    file->write(1, filled('1'));
    disk.rename("A:NAMES", "A:DEMO");
    put_file(a_ / "NEWER", "another file");
    ASSERT_EQ(::rename((a_ / "NEWER").c_str(), (a_ / "DEMO").c_str()), 0);
    EXPECT_EQ(error_of([&] { file->write(2, filled('2')); }), ERR_NOT_READY);
    EXPECT_EQ(problems.take_latest(), "A:DEMO was replaced by another program");
    EXPECT_EQ(error_of([&] { file->sync(); }), ERR_NOT_READY);
    EXPECT_EQ(problems.take_latest(), "A:DEMO was replaced by another program");
    // The cause was taken twice above but is kept as one line, as with the drives that have no
    // folder.
    EXPECT_EQ(problems.lines(), std::vector<std::string>{"A:DEMO was replaced by another program"});
    EXPECT_EQ(file_content(a_ / "DEMO"), "another file");
}

// Sets the umask for one test.
class Umask {
public:
    // umask returns the old mask while setting the new one, so one call does both.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

TEST_F(PosixDiskTest, NewFilesGetTheModeTheUmaskLeaves) {
    for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        Umask umask(mask);
        disk_.open_records("A:NAMES");
        disk_.write_file("A:KVA.DEF", "settings");
        // Mask 022 leaves 0644, 027 leaves 0640 and 0 leaves 0666.
        const auto expected = static_cast<fs::perms>(0666 & ~mask);
        EXPECT_EQ(fs::status(a_.path() / "NAMES").permissions(), expected);
        EXPECT_EQ(fs::status(a_.path() / "KVA.DEF").permissions(), expected);
        // The next round needs files made anew: write_file keeps the mode of a file it replaces,
        // so a leftover would still show the old mask.
        disk_.remove("A:NAMES");
        disk_.remove("A:KVA.DEF");
    }
}

TEST_F(PosixDiskTest, ProgramFilesComeFromTheCurrentFolderThenTheProgramFolder) {
    TempFolder current, installed;
    PosixDisk disk(DriveFolders{a_.path().string()}, nullptr, installed.path().string());
    PosixDisk without(DriveFolders{a_.path().string()});
    fs::path before = fs::current_path();
    fs::current_path(current.path());
    put_file(a_ / "KVAOWN.MAN", "on drive A");  // drive A: is not the current folder here
    // The results are gathered first and checked after the current folder is restored. This one
    // shows that A: is not searched.
    const int missing = error_of([&] { disk.read_program_file("KVAOWN.MAN"); });
    // A missing program folder counts as "file not found", unlike a drive whose folder is missing,
    // which is "not ready".
    PosixDisk gone(DriveFolders{}, nullptr, installed / "no-such-folder");
    const int missing_folder = error_of([&] { gone.read_program_file("KVAOWN.MAN"); });
    put_file(installed / "KVAOWN.MAN", "installed");
    const std::string from_installed = disk.read_program_file("KVAOWN.MAN");
    const int missing_without = error_of([&] { without.read_program_file("KVAOWN.MAN"); });
    // Both folders now hold the file, and the current one must win, although its name is in small
    // letters.
    put_file(current / "kvaown.man", "current");
    const std::string from_current = disk.read_program_file("KVAOWN.MAN");
    const int bad_name = error_of([&] { disk.read_program_file("../KVAOWN.MAN"); });
    fs::current_path(before);

    EXPECT_EQ(missing, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(from_installed, "installed");
    EXPECT_EQ(missing_without, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(from_current, "current");
    EXPECT_EQ(bad_name, ERR_BAD_FILE_NAME);
    EXPECT_EQ(missing_folder, ERR_FILE_NOT_FOUND);
}

TEST(ErrorNumberForErrno, MapsEachErrnoToTheProgramsNumber) {
    // The numbers are written out instead of using the ERR_ names, so the test pins the values
    // themselves. Even an errno of 0 has to give a number, 57, the same as EBADF, EISDIR and
    // ENOTEMPTY.
    const std::vector<std::pair<int, int>> table = {
        {ENOENT, 53},       {EEXIST, 58}, {ENOSPC, 61},    {EDQUOT, 61}, {EFBIG, 61},
        {EROFS, 70},        {EACCES, 70}, {EPERM, 70},     {ENXIO, 71},  {ENODEV, 71},
        {ENOMEDIUM, 71},    {ENOTDIR, 71}, {EIO, 72},      {ENAMETOOLONG, 64}, {EINVAL, 64},
        {EBADF, 57},        {EISDIR, 57}, {ENOTEMPTY, 57}, {0, 57},
    };
    for (auto [error, number] : table) EXPECT_EQ(error_number_for_errno(error), number) << error;
}

}  // namespace
}  // namespace kva::platform
