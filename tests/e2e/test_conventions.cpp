// What a Unix user expects of the program in a real terminal: a name file
// named on the command line, NO_COLOR, and a way on when another program
// replaces the name file in memory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* FAREWELL_PROMPT = " PRESS <Space> FOR DOS PROMPT ";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name file of the folder's drive A:, made by kvatool from two names.
void make_club(const ScratchFolder& folder) {
    std::ofstream(folder.drive() / "in.csv") << "name,add1\nJohn Smith,1 High St\nMary Adams,2 Low Rd\n";
    const std::string command = "cd '" + folder.drive().string() + "' && '" KVA_TOOL_BINARY "' import in.csv CLUB " +
                                ">/dev/null 2>&1 && rm in.csv";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void leave(TmuxScreen& screen) {
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, FAREWELL_PROMPT)) << screen.dump();
    screen.keys({"Space"});
    ASSERT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
}

// Any colour the terminal was told to show (foreground or background, of
// 8, 16 or 256 colours); reverse video and bold are no colours.
bool shows_colour(TmuxScreen& screen) {
    static const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])[;m]");
    for (const std::string& line : screen.lines_with_colours())
        if (std::regex_search(line, colour)) return true;
    return false;
}

TEST(Conventions, ANameFileOnTheCommandLineIsRetrievedAtTheStart) {
    ScratchFolder folder{"start-file"};
    make_club(folder);
    {
        ProgramOptions options;
        options.args = {"club"};
        TmuxScreen screen{folder, options};
        at_menu(screen);
        EXPECT_TRUE(screen.wait_for_text(22, 8, "File Loaded - Press E to Edit")) << screen.dump();
        screen.keys({"e"});
        ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "Mary Adams")) << screen.dump();
        screen.keys({"F6"});
        at_menu(screen);
        leave(screen);
    }
    // A name that cannot be retrieved gets R's message on the screen, and
    // the program goes on as after R.
    const std::pair<const char*, const char*> refused[] = {
        {"NOTHERE", "FILE NOT FOUND ON DISK"},
        {"../CLUB", "FILE NAME INVALID"},
        {"B:CLUB", "KORVELLA_DRIVE_B: not set, B: has no folder"},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        ProgramOptions options;
        options.args = {name};
        TmuxScreen screen{folder, options};
        at_menu(screen);
        EXPECT_TRUE(screen.wait_until([&] { return screen.history().find(message) != std::string::npos; }))
            << screen.dump();
        screen.keys({"e"});
        EXPECT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();
        leave(screen);
    }
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(folder.drive()), fs::directory_iterator()),
              std::set<fs::path>{folder.drive() / "CLUB"});
}

// NO_COLOR: the terminal's own colours and reverse video, until colours
// are chosen with K; those are used from then on, also at the next start.
TEST(Conventions, NoColorShowsTheTerminalsOwnColoursUntilColoursAreChosen) {
    ScratchFolder folder{"no-color"};
    ProgramOptions options;
    options.env = {"NO_COLOR=1"};
    {
        TmuxScreen screen{folder, options};
        at_menu(screen);
        EXPECT_FALSE(shows_colour(screen)) << screen.lines_with_colours().at(0);
        screen.keys({"x"});
        ASSERT_TRUE(screen.wait_for_text(20, 26, FAREWELL_PROMPT)) << screen.dump();
        EXPECT_NE(screen.lines_with_colours().at(19).find("\x1b[7m" + std::string(FAREWELL_PROMPT)), std::string::npos)
            << screen.lines_with_colours().at(19);
        EXPECT_FALSE(shows_colour(screen));
        screen.keys({"Space"});
        ASSERT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
    }
    {
        TmuxScreen screen{folder, options};
        at_menu(screen);
        EXPECT_FALSE(shows_colour(screen)) << "the settings a run stored hold no chosen colours";
        screen.keys({"k"});
        ASSERT_TRUE(screen.wait_for_text(23, 49, "     TEXT (0-15):  7")) << screen.dump();
        screen.type("14");
        screen.keys({"Enter"});
        screen.type("1");
        screen.keys({"Enter"});
        at_menu(screen);
        EXPECT_TRUE(screen.wait_until([&] { return shows_colour(screen); })) << screen.dump();
        EXPECT_NE(screen.lines_with_colours().at(0).find("\x1b[44m"), std::string::npos) << "blue";
        leave(screen);
    }
    {
        TmuxScreen screen{folder, options};
        at_menu(screen);
        EXPECT_NE(screen.lines_with_colours().at(0).find("\x1b[44m"), std::string::npos);
        leave(screen);
    }
    // An empty NO_COLOR asks for nothing.
    ScratchFolder other{"empty-no-color"};
    ProgramOptions empty;
    empty.env = {"NO_COLOR="};
    TmuxScreen screen{other, empty};
    at_menu(screen);
    EXPECT_TRUE(shows_colour(screen));
    leave(screen);
}

// Another program renames a file of its own over the name file in memory.
// The user is told so; S stores the names under a new name, X asks before
// names are lost, and the other program's file is never touched.
TEST(NoDeadEnds, ANameFileReplacedUnderTheProgramIsStoredUnderANewName) {
    ScratchFolder folder{"replaced"};
    TmuxScreen screen{folder};
    at_menu(screen);
    create_file(screen, "demo");
    add_name(screen, "John Smith", "1 High Street");
    add_name(screen, "Mary Adams", "2 Low Road");

    {
        std::ofstream(folder.drive() / "new.tmp") << "the other program's file\n";
    }
    fs::rename(folder.drive() / "new.tmp", folder.drive() / "DEMO");
    screen.type("Ann Jones");
    screen.keys({"Enter"});
    screen.type("3 Mill Lane");
    for (int i = 0; i < 8; ++i) screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(20, 17, "DISK ERROR")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_text(21, 2, "A:DEMO was replaced by another program")) << screen.dump();
    screen.keys({"Escape"});
    screen.keys({"F6"});
    at_menu(screen);

    // X asks; N keeps the names in memory.
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(23, 50, "NAMES NOT STORED WILL BE LOST")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_text(24, 50, "GO ON ANYWAY (Y/N)?")) << screen.dump();
    EXPECT_EQ(screen.text_at(22, 15, 14), "STORE FIRST !!") << screen.dump();
    EXPECT_EQ(screen.text_at(21, 2, 38), "A:DEMO was replaced by another program") << screen.dump();
    screen.keys({"n"});
    at_menu(screen);

    // S: the name is asked for as C asks.
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(23, 50, "NAME FOR")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A:")) << screen.dump();
    EXPECT_EQ(screen.text_at(21, 2, 38), "A:DEMO was replaced by another program") << screen.dump();
    screen.type("keep");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
    leave(screen);

    EXPECT_EQ(file_bytes(folder.drive() / "DEMO"), "the other program's file\n");
    const std::string keep = file_bytes(folder.drive() / "KEEP");
    ASSERT_EQ(keep.size(), 3u * 256u) << "an index record and two names";
    EXPECT_EQ(keep.substr(256, 10), "John Smith");
    EXPECT_EQ(keep.substr(512, 10), "Mary Adams");
    EXPECT_EQ(keep.substr(2, 5), "ADAMS") << "the stored index holds both";
    EXPECT_EQ(keep.substr(15, 5), "SMITH");
    EXPECT_EQ(screen.program_stderr(), "korvella: A:DEMO was replaced by another program\n");
}

}  // namespace
}  // namespace kva::e2e
