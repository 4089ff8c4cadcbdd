// The settings file KVA.DEF: its line byte for byte, reading it back, the
// defaults for a missing or damaged file, and a write that fails.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "namefile/settings.h"
#include "platform/disk/posix_disk.h"
#include "support/fake_platform.h"

namespace kva::namefile {
namespace {

namespace fs = std::filesystem;
using test::TestRig;

// Written out by hand: nine zones of 14 characters, the drive, CR LF.
const std::string DEFAULT_LINE =
    " 0            "
    " 7            "
    " 0            "
    " 0            "
    " 0            "
    " 0            "
    " 0            "
    " 0            "
    " 0            "
    "A:\r\n";

// The zones hold, in order, beeps off, text colour, background colour, port, baud, parity, data
// bits, stop bits and the spare setting. A number that is not negative starts with a blank where
// the sign would stand, so " 15" and "-32768" both start in the first column of their zone. Parity
// is kept as a character code: 78 is 'N'.
const std::string CHOSEN_LINE =
    " 1            "
    " 15           "
    " 1            "
    " 2            "
    " 9600         "
    " 78           "
    " 8            "
    " 1            "
    "-32768        "
    "C:\r\n";

// Checks the four display and port values and the drive, but none of the other serial values: a
// damaged file may leave those as read, as the test with "junk" shows. The text in what names the
// case in a failure message.
void expect_defaults(const Session& s, const std::string& what) {
    EXPECT_EQ(s.settings.beeps_off, 0) << what;
    EXPECT_EQ(s.settings.text_colour, 7) << what;
    EXPECT_EQ(s.settings.background_colour, 0) << what;
    EXPECT_EQ(s.settings.serial_port, 0) << what;
    EXPECT_EQ(s.names.file_name, "A:") << what;
}

TEST(SettingsFile, TheDefaultsMakeTheLineOf130Bytes) {
    TestRig rig;
    // With no file on the disk, this call has to supply the defaults that the next call writes
    // out.
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);  // no file: the defaults
    kva::namefile::write_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    // Guards the constant typed by hand: nine zones of 14 make 126, the drive adds 2 and CR LF
    // another 2.
    ASSERT_EQ(DEFAULT_LINE.size(), 130u);
    EXPECT_EQ(rig.disk.bytes("KVA.DEF"), DEFAULT_LINE);
}

TEST(SettingsFile, EveryValueGoesIntoItsZoneAndTheDriveIsCutToTwoCharacters) {
    TestRig rig;
    Settings& st = rig.session.settings;
    st.beeps_off = 1;
    st.text_colour = 15;
    st.background_colour = 1;
    st.serial_port = 2;
    st.serial_baud = 9600;
    // Goes into the file as the number 78, not as the letter.
    st.serial_parity = 'N';
    st.serial_data_bits = 8;
    st.serial_stop_bits = 1;
    // The lowest 16-bit value: its minus sign takes the place of the leading blank, and the zone
    // must still be 14 characters wide.
    st.spare_setting = -32768;
    // Only "C:" may reach the file. A longer drive item would also break the length of 130 bytes.
    rig.session.names.file_name = "C:NAMES";
    kva::namefile::write_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    EXPECT_EQ(rig.disk.bytes("KVA.DEF"), CHOSEN_LINE);
}

TEST(SettingsFile, ReadingAndWritingAgainGivesTheSameBytes) {
    for (const std::string& line : {DEFAULT_LINE, CHOSEN_LINE}) {
        TestRig rig;
        rig.disk.bytes("KVA.DEF") = line;
        kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
        // Removes the line put there above, so the bytes compared below can only come from the
        // write. Without this, a write that did nothing would pass.
        rig.disk.files.clear();
        kva::namefile::write_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
        EXPECT_EQ(rig.disk.bytes("KVA.DEF"), line);
    }
    // Equal bytes alone do not show that the values were understood, so a few are looked at in
    // memory as well.
    TestRig rig;
    rig.disk.bytes("KVA.DEF") = CHOSEN_LINE;
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    EXPECT_EQ(rig.session.settings.spare_setting, -32768);
    EXPECT_EQ(rig.session.settings.serial_parity, 'N');
    EXPECT_EQ(rig.session.names.file_name, "C:");
}

TEST(SettingsFile, ItemsMayBeSeparatedByBlanksCommasAndLineEnds) {
    TestRig rig;
    // The ten items are 1, 14, 1, 3, 1200, 69, 7, 2, 5 and b:. A comma with blanks around it, as
    // in "3 , 1200", counts as one separator; taken as two it would add an item and move the baud
    // rate out of its place. The small drive letter is raised to "B:".
    rig.disk.bytes("KVA.DEF") = "1,14,  1\r\n3 , 1200 69 7 2 5\nb:";
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    const Settings& st = rig.session.settings;
    EXPECT_EQ(st.beeps_off, 1);
    EXPECT_EQ(st.text_colour, 14);
    EXPECT_EQ(st.background_colour, 1);
    EXPECT_EQ(st.serial_port, 3);
    EXPECT_EQ(st.serial_baud, 1200);
    EXPECT_EQ(st.spare_setting, 5);
    EXPECT_EQ(rig.session.names.file_name, "B:");
}

// The bytes are a std::string because the content may hold zero bytes, at which a plain C string
// would end.
struct DamagedFile {
    const char* name;
    std::string bytes;
};

TEST(SettingsFile, AMissingOrShortFileStartsWithTheDefaults) {
    // Valid numbers do not count when the file stops before the drive: "three numbers" holds text
    // colour 14, yet 7 is expected. The cut at 60 leaves four whole zones (56 characters) and "
    // 960" of the baud rate; the cut at 126 leaves all nine zones and no drive. The binary case
    // gives its length of 12, since its first byte is zero and would otherwise end the string at
    // once.
    const DamagedFile cases[] = {
        {"empty", ""},
        {"three numbers", " 1  14  1 \r\n"},
        {"cut short", CHOSEN_LINE.substr(0, 60)},
        {"no drive", CHOSEN_LINE.substr(0, 126) + "\r\n"},
        {"binary", std::string("\x00\xff\x01\x80 NAME1.1", 12)},
    };
    for (const DamagedFile& c : cases) {
        TestRig rig;
        rig.disk.bytes("KVA.DEF") = c.bytes;
        kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
        expect_defaults(rig.session, c.name);
        // A damaged file is no error to the user: nothing on the screen, no tone and no error
        // code.
        EXPECT_EQ(rig.console.writes, 0) << c.name;
        EXPECT_TRUE(rig.sound.tones.empty()) << c.name;
        EXPECT_EQ(rig.session.error_code, 0) << c.name;
    }
    // Here nothing is put on the disk, so the file is missing rather than damaged.
    TestRig rig;
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    expect_defaults(rig.session, "no file");
}

// A bad item takes its own default; the items around it are kept.
TEST(SettingsFile, ABadItemGetsItsDefaultAndTheOthersAreKept) {
    // The bytes of the file, then the values expected after reading it. The parity, data bits,
    // stop bits and spare setting are not compared.
    struct Case {
        const char* name;
        std::string bytes;
        int beeps, text, background, port, baud;
        const char* drive;
    };
    // Each line has all ten items, so only the bad one falls back, unlike in a file that stops
    // early. "1x" gives text colour 7 and not 1, 99999 gives baud 0, and 1.5 gives background 0
    // rather than being rounded. A bad drive gives "A:" and leaves the numbers before it as read.
    const Case cases[] = {
        {"a letter in the text colour", " 1 1x 1 2 9600 0 0 0 0 C:\r\n", 1, 7, 1, 2, 9600, "C:"},
        {"a number too large", " 1 15 1 2 99999 0 0 0 0 C:\r\n", 1, 15, 1, 2, 0, "C:"},
        {"a fraction", " 1 15 1.5 2 9600 0 0 0 0 C:\r\n", 1, 15, 0, 2, 9600, "C:"},
        {"no such drive", " 1 15 1 2 9600 0 0 0 0 Q:\r\n", 1, 15, 1, 2, 9600, "A:"},
        {"a drive without its colon", " 1 15 1 2 9600 0 0 0 0 CC\r\n", 1, 15, 1, 2, 9600, "A:"},
        {"a small drive letter", " 1 15 1 2 9600 0 0 0 0 c:\r\n", 1, 15, 1, 2, 9600, "C:"},
    };
    for (const Case& c : cases) {
        TestRig rig;
        rig.disk.bytes("KVA.DEF") = c.bytes;
        kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
        const Settings& st = rig.session.settings;
        EXPECT_EQ(st.beeps_off, c.beeps) << c.name;
        EXPECT_EQ(st.text_colour, c.text) << c.name;
        EXPECT_EQ(st.background_colour, c.background) << c.name;
        EXPECT_EQ(st.serial_port, c.port) << c.name;
        EXPECT_EQ(st.serial_baud, c.baud) << c.name;
        EXPECT_EQ(rig.session.names.file_name, c.drive) << c.name;
        EXPECT_EQ(rig.console.writes, 0) << c.name;
    }
}

TEST(SettingsFile, TheSerialValuesReadBeforeTheDamageAreKept) {
    TestRig rig;
    // The seventh item, the data bits, is bad and the file then ends without a drive. The first
    // four numbers (1, 15, 1, 2) therefore give way to the defaults, while baud 9600 and parity 78
    // stay as read and the data bits become 0.
    rig.disk.bytes("KVA.DEF") = " 1 15 1 2 9600 78 junk";
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    expect_defaults(rig.session, "cut short after a damaged item");
    EXPECT_EQ(rig.session.settings.serial_baud, 9600);
    EXPECT_EQ(rig.session.settings.serial_parity, 78);
    EXPECT_EQ(rig.session.settings.serial_data_bits, 0);
}

TEST(SettingsFile, ADiskThatCannotBeReadIsSilent) {
    TestRig rig;
    rig.disk.bytes("KVA.DEF") = CHOSEN_LINE;
    // The file itself is good, so the defaults expected below can only come from the failed read.
    rig.disk.fail_always(platform::ERR_MEDIA);
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    expect_defaults(rig.session, "unreadable");
    EXPECT_EQ(rig.session.error_code, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST(SettingsFile, ASetUpStartsOnTheDriveRead) {
    TestRig rig;
    rig.disk.bytes("KVA.DEF") = CHOSEN_LINE;
    kva::namefile::read_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    using Label = std::array<std::string, LABEL_SETUP_ENTRIES>;
    using Letter = std::array<std::string, LETTER_SETUP_ENTRIES>;
    // The drive read from the file is the first entry of both set-ups, and the fifth entry of the
    // letter set-up too.
    EXPECT_EQ(rig.session.settings.label_setup_start, (Label{"C:", "Y", "Y", "1234", "1", "6", "0"}));
    EXPECT_EQ(rig.session.settings.letter_setup_start, (Letter{"C:", "Y", "Y", "12345", "C:", "0"}));

    TestRig damaged;
    // One number and no drive: the set-up must then start on the default drive.
    damaged.disk.bytes("KVA.DEF") = "7";
    kva::namefile::read_settings(damaged.session.io.disk, damaged.session.settings, damaged.session.names.file_name);
    EXPECT_EQ(damaged.session.settings.letter_setup_start[4], "A:");
}

TEST(SettingsFile, AWriteThatFailsIsSilentAndKeepsTheSettings) {
    TestRig rig;
    rig.disk.bytes("KVA.DEF") = DEFAULT_LINE;
    // Differs from the 7 in DEFAULT_LINE, so a write that got through would change the bytes
    // compared below.
    rig.session.settings.text_colour = 14;
    rig.disk.fail_always(platform::ERR_DISK_FULL);
    kva::namefile::write_settings(rig.session.io.disk, rig.session.settings, rig.session.names.file_name);
    rig.disk.fail_always(0);
    EXPECT_EQ(rig.disk.bytes("KVA.DEF"), DEFAULT_LINE);
    EXPECT_EQ(rig.session.settings.text_colour, 14);
    EXPECT_EQ(rig.session.error_code, 0);
    EXPECT_TRUE(rig.sound.tones.empty());
    EXPECT_EQ(rig.console.writes, 0);
}

// ---- on the real disk, in the current folder

std::string file_content(const fs::path& path) {
    // A file that cannot be opened gives an empty string, so a missing file shows up as a wrong
    // size or content.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fakes of a TestRig with a real disk whose drive A: and current
// folder is a fresh folder.
class RealDiskSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X characters, so this must be a
        // string that can be changed, and it names the folder only after that call.
        std::string pattern = (fs::temp_directory_path() / "kva-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        before_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The folder is left before it is removed. Otherwise the process would stand in a folder
        // that is gone, and the next fs::current_path() would fail.
        fs::current_path(before_);
        fs::remove_all(folder_);
    }

    // A set, because a directory is listed in no fixed order. Comparing all names also shows up a
    // temporary file left behind.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder_)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path folder_, before_;
    // Members are made in the order they are declared: the platform needs the fakes and the disk,
    // and the session needs the platform, so this order must stay.
    test::TestRig fakes;
    platform::PosixDisk disk{platform::DriveFolders{std::string(".")}};
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                disk,          fakes.printer,  fakes.memory};
    Session s{platform};
};

TEST_F(RealDiskSettings, TheFileIsWrittenInTheCurrentFolderAndReadBack) {
    s.settings.text_colour = 15;
    s.settings.background_colour = 1;
    s.names.file_name = "B:LIST";
    kva::namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    EXPECT_EQ(entries(), std::set<std::string>{"KVA.DEF"});
    EXPECT_EQ(file_content(folder_ / "KVA.DEF").size(), 130u);

    // A second session, so that the values checked can only have come from the file.
    Session again{platform};
    kva::namefile::read_settings(again.io.disk, again.settings, again.names.file_name);
    EXPECT_EQ(again.settings.text_colour, 15);
    EXPECT_EQ(again.settings.background_colour, 1);
    EXPECT_EQ(again.names.file_name, "B:");
}

TEST_F(RealDiskSettings, AWriteCutShortLeavesTheOldFileWholeAndNoOtherFile) {
    std::ofstream(folder_ / "KVA.DEF", std::ios::binary) << CHOSEN_LINE;
    s.settings.text_colour = 14;
    {
        // Files may hold 64 bytes: the new line is cut off half-way.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with an error instead, which is the case wanted here.
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        // Only the soft limit is lowered. An ordinary process cannot raise a hard limit again, so
        // the restore below would fail if that were lowered too.
        lower.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &lower);
        // The only call made under the limit, which holds for the whole process and so is lifted
        // again before anything is checked.
        kva::namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(file_content(folder_ / "KVA.DEF"), CHOSEN_LINE);
    EXPECT_EQ(entries(), std::set<std::string>{"KVA.DEF"});
    EXPECT_EQ(s.error_code, 0);

    kva::namefile::write_settings(s.io.disk, s.settings, s.names.file_name);  // room again: the new line replaces the old
    // The old file holds 15, so reading would bring that back if the second write had not replaced
    // it.
    kva::namefile::read_settings(s.io.disk, s.settings, s.names.file_name);
    EXPECT_EQ(s.settings.text_colour, 14);
}

}  // namespace
}  // namespace kva::namefile

namespace kva::namefile {
namespace {

// ---- on the real disk, with a settings folder beside the current one

class SettingsFolder : public ::testing::Test {
protected:
    // Static and called from the initializer of root_, because the disk needs the path while the
    // fixture is being built, before SetUp runs. It throws, as an ASSERT cannot be used in a
    // function that returns a value.
    static fs::path make_root() {
        std::string pattern = (fs::temp_directory_path() / "kva-xdg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        return pattern;
    }
    void SetUp() override {
        // Only "work" is made. "config" is left out so that the tests can see whether a write
        // creates it.
        fs::create_directory(root_ / "work");
        before_ = fs::current_path();
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(root_);
    }

    // Must stay the same path as the one given to the disk below.
    fs::path settings_folder() const { return root_ / "config" / "korvella"; }
    bool work_is_empty() const { return fs::is_empty(root_ / "work"); }

    // Has to be declared before the disk, whose settings folder is built from it.
    fs::path root_ = make_root(), before_;
    test::TestRig fakes;
    platform::PosixDisk disk{platform::DriveFolders{std::string(".")}, nullptr, std::nullopt,
                             (root_ / "config" / "korvella").string()};
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                disk,          fakes.printer,  fakes.memory};
};

TEST_F(SettingsFolder, WithoutAFileInTheCurrentFolderTheSettingsFolderIsUsedAndMade) {
    Session s{platform};
    s.settings.text_colour = 14;
    kva::namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    EXPECT_TRUE(work_is_empty()) << "the current folder gains no settings file";
    ASSERT_EQ(file_content(settings_folder() / "KVA.DEF").size(), 130u);
    // The mask keeps only the permission bits. The folder must be open to its owner and to nobody
    // else.
    EXPECT_EQ(fs::status(settings_folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    Session again{platform};
    kva::namefile::read_settings(again.io.disk, again.settings, again.names.file_name);
    EXPECT_EQ(again.settings.text_colour, 14);
}

TEST_F(SettingsFolder, AFileInTheCurrentFolderIsReadAndReplacedThere) {
    // Small letters on purpose: the file must be found although the program's name for it is
    // KVA.DEF.
    std::ofstream("kva.def", std::ios::binary) << CHOSEN_LINE;
    Session s{platform};
    kva::namefile::read_settings(s.io.disk, s.settings, s.names.file_name);
    EXPECT_EQ(s.settings.text_colour, 15);
    s.settings.text_colour = 3;
    kva::namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    // A file in the current folder takes the write as well as the read, so the settings folder is
    // never made.
    EXPECT_FALSE(fs::exists(root_ / "config"));
    Session again{platform};
    kva::namefile::read_settings(again.io.disk, again.settings, again.names.file_name);
    EXPECT_EQ(again.settings.text_colour, 3);
    EXPECT_EQ(file_content("kva.def").size(), 130u);
}

TEST(SettingsFolderFromEnvironment, FollowsXdgConfigHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> folder;
    };
    // A relative XDG_CONFIG_HOME is passed over as if it were unset, and HOME with .config is used
    // instead. With neither variable set there is no folder at all.
    const Case cases[] = {
        {"/x/conf", "/home/ann", "/x/conf/korvella"},
        {"relative/conf", "/home/ann", "/home/ann/.config/korvella"},
        {nullptr, "/home/ann", "/home/ann/.config/korvella"},
        {"", "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied before the first change, since setenv and unsetenv may invalidate what getenv
    // returned. An empty optional records that the variable was not set.
    const std::optional<std::string> xdg_before = saved_xdg ? std::optional<std::string>(saved_xdg) : std::nullopt;
    const std::optional<std::string> home_before = saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
    // A null value removes the variable, which is not the same as setting it to an empty text. The
    // 1 lets setenv replace a value already there.
    auto put = [](const char* name, const char* value) {
        if (value == nullptr) ::unsetenv(name);
        else ::setenv(name, value, 1);
    };
    for (const Case& c : cases) {
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(platform::settings_folder_from_environment(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
    // The environment belongs to the whole process, so later tests would otherwise run with the
    // values of the last case. A variable that was unset before is unset again.
    put("XDG_CONFIG_HOME", xdg_before ? xdg_before->c_str() : nullptr);
    put("HOME", home_before ? home_before->c_str() : nullptr);
}

}  // namespace
}  // namespace kva::namefile
