// The file commands on real files: the lock a name file in memory holds,
// a file that can be read but not written, one folder under two drives,
// and the file in memory taken away by a program that takes no locks.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/disk_commands.h"
#include "editing/name_file.h"
#include "commands/file_commands.h"
#include "commands/main_menu.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/posix_disk.h"
#include "support/fake_platform.h"
#include "support/ordinary_user.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::test {
namespace {

namespace fs = std::filesystem;
using commands::MenuReturn;

constexpr int CMD_EXIT = 13;

std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A session on the fake screen and keyboard with drive A: a real folder
// holding a name file NAMES of two names.
class FileCommandsOnDisk : public ::testing::Test {
protected:
    FileCommandsOnDisk() {
        std::string pattern = (fs::temp_directory_path() / "kva-commands-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        ::chmod(folder.c_str(), 0755);  // searchable by the ordinary user of the tests
        disk.emplace(platform::DriveFolders{folder.string()});
        platform.emplace(platform::Platform{rig.console, rig.keyboard, rig.sound, rig.clock, *disk, rig.printer,
                                            rig.memory});
        session.emplace(*platform);
        Session& s = *session;
        s.names.file_name = "A:NAMES";
        editing::open_name_file(s, namefile::OPEN_NEW);
        for (const char* name : {"John Smith", "Mary Adams"}) {
            namefile::NameRecord r;
            r[namefile::F_NAME] = name;
            test::add_record(s, r);
        }
        editing::sort_alpha(s);
        editing::store_index(s);
        editing::clear_index(s);
        stored = file_content(path());
    }
    ~FileCommandsOnDisk() override {
        session.reset();
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    std::string path() const { return (folder / "NAMES").string(); }

    // Runs a command on the keys queued; nothing when it still waited.
    std::optional<MenuReturn> command(MenuReturn (*cmd)(Session&)) {
        try {
            return cmd(*session);
        } catch (const ScriptEnd&) {
            return std::nullopt;
        }
    }

    // What another program opening the file meets: 0 when it may have it.
    int other_program_opens() {
        platform::PosixDisk other(platform::DriveFolders{folder.string()});
        try {
            other.open_records("A:NAMES");
        } catch (const platform::DeviceError& e) {
            return e.number();
        }
        return 0;
    }

    // Adds a name as the editor does and stores the index with S: the
    // message S leaves.
    int add_and_store(const char* name) {
        namefile::NameRecord r;
        r[namefile::F_NAME] = name;
        test::add_record(*session, r);
        command(&commands::store_file);
        return session->areas.message_showing;
    }
    std::multiset<std::string> names_in(const std::string& file) const {
        return names_on_disk(file_content((folder / file).string()));
    }

    fs::path folder;
    TestRig rig;  // its screen, keyboard, sound and printer; its disk is not used
    std::optional<platform::PosixDisk> disk;
    std::optional<platform::Platform> platform;
    std::optional<Session> session;
    std::string stored;
};

TEST_F(FileCommandsOnDisk, ACancelledRetrieveClosesTheFileInMemory) {
    Session& s = *session;
    rig.keyboard.type("NAMES").enter();
    ASSERT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    ASSERT_EQ(s.areas.message_showing, 4);
    EXPECT_EQ(other_program_opens(), platform::ERR_IN_USE);

    rig.keyboard.fkey(6);
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.names.file_state, namefile::NO_FILE);
    EXPECT_EQ(s.names.file, nullptr);
    EXPECT_EQ(other_program_opens(), 0);
}

TEST_F(FileCommandsOnDisk, AFileInUseByAnotherProgramIsSaidToBeInUse) {
    Session& s = *session;
    platform::PosixDisk other(platform::DriveFolders{folder.string()});
    auto held = other.open_records("A:NAMES");
    rig.keyboard.type("NAMES").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 74);
    EXPECT_EQ(rig.console.text_at(20, 13, 21), "FILENAME ALREADY USED");
    EXPECT_EQ(s.names.file_state, namefile::NO_FILE);
    held.reset();
    rig.keyboard.type("NAMES").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4);
}

TEST_F(FileCommandsOnDisk, AFileWithoutWritePermissionIsReadAndNeverWritten) {
    Session& s = *session;
    ::chmod(path().c_str(), 0444);
    OrdinaryUser user;
    if (user.failed()) GTEST_SKIP() << "running as root without the power to act as another user";
    rig.keyboard.type("NAMES").enter();
    ASSERT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    ASSERT_EQ(s.areas.message_showing, 4);
    EXPECT_TRUE(s.names.read_only);
    EXPECT_EQ(s.names.entry_count, 2);

    s.editor.current_pos = 2;
    editing::read_current_record(s);
    EXPECT_TRUE(s.editor.current_record[namefile::F_NAME].starts_with("John Smith"));
    s.editor.current_record[namefile::F_NAME] = "John Smithers";
    namefile::make_alpha_key(s.editor.current_record);
    editing::write_current_record(s);
    EXPECT_EQ(s.areas.message_showing, 62);
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 62);
    EXPECT_EQ(rig.console.text_at(20, 12, 20), "DISK WRITE PROTECTED");
    EXPECT_EQ(file_content(path()), stored);
    rig.keyboard.type(" ");  // the key that leaves the farewell screen
    EXPECT_EQ(commands::dispatch_command(s, CMD_EXIT), MenuReturn::exit);
}

// Another KORVELLA, with a screen and keys of its own, on drives given as
// folders.
struct Program {
    explicit Program(platform::DriveFolders folders) : disk(std::move(folders)) {}
    MenuReturn run(MenuReturn (*cmd)(Session&)) { return cmd(session); }
    TestRig rig;
    platform::PosixDisk disk;
    platform::Platform platform{rig.console, rig.keyboard, rig.sound, rig.clock, disk, rig.printer, rig.memory};
    Session session{platform};
};

TEST_F(FileCommandsOnDisk, AnotherProgramCanNeitherDeleteNorRenameTheFileInMemory) {
    Session& s = *session;
    rig.keyboard.type("NAMES").enter();
    ASSERT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    Program other(platform::DriveFolders{folder.string()});
    other.rig.keyboard.type("NAMES").enter();
    other.run(&commands::delete_file);
    EXPECT_EQ(other.session.areas.message_showing, 74);
    EXPECT_EQ(other.rig.console.text_at(20, 13, 21), "FILENAME ALREADY USED");
    other.rig.keyboard.type("NAMES").enter().type("GONE").enter();
    other.run(&commands::rename_file);
    EXPECT_EQ(other.session.areas.message_showing, 74);
    EXPECT_EQ(file_content(path()), stored);

    EXPECT_EQ(add_and_store("Ann Jones"), 8);
    EXPECT_EQ(names_in("NAMES"), (std::multiset<std::string>{"Ann Jones", "John Smith", "Mary Adams"}));
    EXPECT_EQ(s.names.file_state, namefile::FILE_STORED);
}

TEST_F(FileCommandsOnDisk, TheFileInMemoryUnderAnotherDriveOfItsFolderIsRenamedInMemoryAndGivenUpToBeDeleted) {
    // This test's program has A: and B: on the one folder.
    session.reset();
    disk.emplace(platform::DriveFolders{folder.string(), folder.string()});
    session.emplace(*platform);
    Session& s = *session;
    rig.keyboard.type("NAMES").enter();
    ASSERT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);

    rig.keyboard.scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).type("B:NAMES").enter().type("MEMBERS").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 6);
    EXPECT_EQ(s.names.file_name, "B:MEMBERS");
    EXPECT_EQ(add_and_store("Ann Jones"), 8);
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(names_in("MEMBERS"), (std::multiset<std::string>{"Ann Jones", "John Smith", "Mary Adams"}));

    // Z by the other drive's name: still the file in memory.
    rig.keyboard.scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT).type("A:MEMBERS").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 5);
    EXPECT_EQ(s.names.file_state, namefile::NO_FILE);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(FileCommandsOnDisk, TheFileInMemoryTakenAwayIsPutBackOrNeverSaidToBeStored) {
    Session& s = *session;
    rig.keyboard.type("NAMES").enter();
    ASSERT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    ASSERT_EQ(::unlink(path().c_str()), 0);
    EXPECT_EQ(add_and_store("Ann Jones"), 8);
    EXPECT_EQ(names_in("NAMES"), (std::multiset<std::string>{"Ann Jones", "John Smith", "Mary Adams"}));

    // Another file put in its place is left alone.
    {
        std::ofstream((folder / "OTHER").string()) << "another file";
    }
    ASSERT_EQ(::rename((folder / "OTHER").c_str(), path().c_str()), 0);
    EXPECT_EQ(add_and_store("Kim Neal"), 63);
    EXPECT_EQ(s.names.file_state, namefile::FILE_CHANGED);
    EXPECT_EQ(file_content(path()), "another file");
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
              std::set<fs::path>{folder / "NAMES"});
}

// The files kvatool keeps beside a name file follow it on disk: Z takes
// them away with it, N gives them its new name (and drops what an earlier
// file of that name left), and nobody else's are touched.
TEST_F(FileCommandsOnDisk, TheFilesKeptBesideANameFileFollowItsRenameAndDeletion) {
    Session& s = *session;
    auto put = [&](const std::string& file, const std::string& text) { std::ofstream((folder / file).string()) << text; };
    put("NAMES.uid", "uids of NAMES");
    put("NAMES.sync", "sync of NAMES");
    put("CLUB.uid", "left by an old CLUB");
    put("OTHER.sync", "sync of OTHER");

    rig.keyboard.type("NAMES").enter().type("CLUB").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 6);
    EXPECT_EQ(names_in("CLUB"), (std::multiset<std::string>{"John Smith", "Mary Adams"}));
    EXPECT_EQ(file_content((folder / "CLUB.uid").string()), "uids of NAMES");
    EXPECT_EQ(file_content((folder / "CLUB.sync").string()), "sync of NAMES");
    EXPECT_FALSE(fs::exists(folder / "NAMES.uid"));
    EXPECT_FALSE(fs::exists(folder / "NAMES.sync"));

    rig.keyboard.type("CLUB").enter();
    EXPECT_EQ(command(&commands::delete_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 5);
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(folder), fs::directory_iterator()),
              std::set<fs::path>{folder / "OTHER.sync"});
}

// A side file that cannot take the new name (a folder holds it) is removed
// rather than left stale, and told under the message; the rename of the
// name file stands with every name.
TEST_F(FileCommandsOnDisk, ASideFileThatCannotFollowARenameIsRemovedAndTold) {
    platform::DeviceProblems problems;
    session.reset();
    disk.emplace(platform::DriveFolders{folder.string()}, &problems);
    platform->problems = &problems;
    session.emplace(*platform);
    Session& s = *session;
    std::ofstream((folder / "NAMES.sync").string()) << "sync of NAMES";
    fs::create_directories(folder / "CLUB.sync" / "inside");

    rig.keyboard.type("NAMES").enter().type("CLUB").enter();
    EXPECT_EQ(command(&commands::rename_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 6);
    EXPECT_EQ(names_in("CLUB"), (std::multiset<std::string>{"John Smith", "Mary Adams"}));
    EXPECT_FALSE(fs::exists(folder / "NAMES.sync"));
    EXPECT_TRUE(fs::is_directory(folder / "CLUB.sync" / "inside"));
    EXPECT_NE(rig.console.text_at(21, 2, 46).find("NAMES.sync: could not take"), std::string::npos)
        << rig.console.text_at(21, 2, 46);
    ASSERT_EQ(problems.lines().size(), 2u);
    EXPECT_EQ(problems.lines()[0], "CLUB.sync: could not be removed (is a directory)");
    EXPECT_EQ(problems.lines()[1], "NAMES.sync: could not take the new name (file exists); it was removed");
}

}  // namespace
}  // namespace kva::test
