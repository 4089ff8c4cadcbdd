// The settings and the end of the program in a real terminal: K changes
// the colours and KVA.DEF keeps them for the next start (in the current
// folder when it holds one, else in the user's settings folder), B switches the
// beeps, X shows the farewell screen, which is still there when the shell
// is back, and device problems are told on standard error at the end.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

// Each test drives the real program through a tmux screen: it sends keys, waits for text or the
// cursor at a 1-based row and column, then checks the settings file, the exit line or standard
// error. The scratch folder outlives the screens opened on it, so a second start within one test
// finds what the first one left. Waits come before the next key or file check, because the program
// runs beside the test. Standard error is compared in full after the program has ended.
constexpr const char* FAREWELL_PROMPT = " PRESS <Space> FOR DOS PROMPT ";

class SettingsAndFarewell : public ::testing::Test {
protected:
    // Works only from the menu with nothing left to store, since X is otherwise answered with
    // STORE FIRST. A failed ASSERT returns from this helper alone; the calling test goes on.
    static void leave(TmuxScreen& screen) {
        screen.keys({"x"});
        ASSERT_TRUE(screen.wait_for_text(20, 26, FAREWELL_PROMPT)) << screen.dump();
        screen.keys({"Space"});
        ASSERT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
    }

    // Without a KVA.DEF in the current folder the settings live in
    // XDG_CONFIG_HOME/korvella.
    std::filesystem::path settings_path() const { return folder.config() / "korvella" / "KVA.DEF"; }

    // A missing file gives an empty string, which setting() turns into -999 instead of an
    // exception.
    std::string settings_file() {
        std::ifstream in(settings_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Zone i (0-based) of the settings line as a number; -999 without one.
    int setting(int i) {
        std::string line = settings_file();
        // Nine zones of 14 characters and the four bytes "B:", CR, LF make 130. Zone 2 starts at
        // byte 28; stoi skips the leading blank and stops at the padding, so " 14" and its blanks
        // give 14. i must stay within 0 to 8: 9 would land on "B:" and make stoi throw.
        if (line.size() != 130) return -999;
        return std::stoi(line.substr(static_cast<std::size_t>(i) * 14, 14));
    }

    // True when the screen shows a blue background (colour 1) anywhere.
    static bool blue_background(TmuxScreen& screen) {
        // Only a sequence that sets the background alone matches; one that joins it with other
        // attributes would not be found.
        for (const std::string& line : screen.lines_with_colours())
            if (line.find("\x1b[44m") != std::string::npos) return true;
        return false;
    }

    // GoogleTest builds a new fixture for each test, so settings pass between the starts of one
    // test but not between tests.
    ScratchFolder folder{"settings"};
};

TEST_F(SettingsAndFarewell, ColoursChosenWithKAreThereAtTheNextStart) {
    {
        // The block ends this screen's life before the second one opens on the same folder.
        TmuxScreen screen{folder};
        at_menu(screen);
        EXPECT_FALSE(blue_background(screen));
        screen.keys({"k"});
        ASSERT_TRUE(screen.wait_for_text(23, 49, "     TEXT (0-15):  7")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_text(24, 49, "BACKGROUND (0-7):  0")) << screen.dump();
        screen.type("14");
        screen.keys({"Enter"});
        screen.type("1");
        screen.keys({"Enter"});
        // Row 23 held the TEXT prompt, so the menu's text there shows that K has finished and the
        // file can be read.
        ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_cursor(23, 67)) << screen.dump();
        EXPECT_TRUE(blue_background(screen)) << screen.dump();
        // Read while the program is still running: K itself must write the file, not the exit.
        EXPECT_EQ(setting(1), 14);
        EXPECT_EQ(setting(2), 1);
        leave(screen);
        EXPECT_TRUE(screen.close_wrapper());
    }
    // No printout was made: no printer file either; and the folder the
    // program started in gained no settings file.
    EXPECT_FALSE(std::filesystem::exists(folder.printer_file()));
    EXPECT_FALSE(std::filesystem::exists(folder.drive() / "KVA.DEF"));
    {
        TmuxScreen screen{folder};
        at_menu(screen);
        EXPECT_TRUE(blue_background(screen)) << screen.dump();
        screen.keys({"k"});
        ASSERT_TRUE(screen.wait_for_text(23, 49, "     TEXT (0-15):  14")) << screen.dump();
        EXPECT_TRUE(screen.wait_for_text(24, 49, "BACKGROUND (0-7):  1 ")) << screen.dump();
        // Esc leaves K without a new choice; the checks after this block see that 14 and 1 are
        // still stored.
        screen.keys({"Escape"});
        ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
        leave(screen);
        EXPECT_EQ(screen.program_stderr(), "");
    }
    EXPECT_EQ(setting(1), 14);
    EXPECT_EQ(setting(2), 1);
}

TEST_F(SettingsAndFarewell, AKvaDefInTheStartingFolderIsReadAndKeptThere) {
    std::string yellow_on_blue;
    // Each value is padded and cut to 14 characters. The first three zones are the beep switch (0
    // is on), text colour 14 and background 1.
    for (const char* value : {" 0", " 14", " 1", " 0", " 0", " 0", " 0", " 0", " 0"})
        yellow_on_blue += (value + std::string(14, ' ')).substr(0, 14);
    yellow_on_blue += "B:\r\n";
    ASSERT_EQ(yellow_on_blue.size(), 130u);
    // The name is in small letters, so the program has to find it whatever its case. The temporary
    // stream closes at the end of this statement, before the program starts.
    std::ofstream(folder.drive() / "kva.def", std::ios::binary) << yellow_on_blue;
    TmuxScreen screen{folder};
    at_menu(screen);
    EXPECT_TRUE(blue_background(screen)) << screen.dump();
    screen.keys({"b"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "BEEPS TURNED OFF")) << screen.dump();
    leave(screen);
    std::ifstream in(folder.drive() / "kva.def", std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only the beep zone may differ, " 0" having become " 1"; the other 128 bytes stay as they
    // were.
    EXPECT_EQ(kept, " 1" + yellow_on_blue.substr(2));
    EXPECT_FALSE(std::filesystem::exists(folder.config())) << "the settings folder is not made";
}

TEST_F(SettingsAndFarewell, BTwiceSwitchesTheBeepsOffAndOnAgain) {
    TmuxScreen screen{folder};
    at_menu(screen);
    screen.keys({"b"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "BEEPS TURNED OFF")) << screen.dump();
    // The notice and the menu prompt share this place, so the prompt's return shows that the
    // notice is over and the next key is a command.
    ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
    EXPECT_EQ(setting(0), 1);
    screen.keys({"B"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "BEEPS TURNED ON ")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
    EXPECT_EQ(setting(0), 0);
    leave(screen);
}

TEST_F(SettingsAndFarewell, XWaitsForStoredChangesThenLeavesTheFarewellOnTheScreen) {
    TmuxScreen screen{folder};
    at_menu(screen);
    screen.keys({"c"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A:")) << screen.dump();
    screen.type("club");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_cursor(8, 14)) << screen.dump();
    screen.type("Ann Jones");
    // One Enter for each of the nine fields; the last stores the name, and the blank form awaited
    // next shows that it was taken.
    for (int field = 0; field < 9; ++field) screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_until([&] { return screen.text_at(8, 14, 9) == "         "; })) << screen.dump();
    screen.keys({"F6"});
    ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();

    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(22, 15, "STORE FIRST !!")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(23, 67)) << screen.dump();
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();

    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, FAREWELL_PROMPT)) << screen.dump();
    // text_at counts screen columns, not bytes: these three characters take nine bytes in UTF-8.
    EXPECT_EQ(screen.text_at(2, 14, 3), "┌──");
    EXPECT_EQ(screen.text_at(3, 16, 42), "Thank you for using KORVELLA, the keyboard");
    EXPECT_EQ(screen.cursor(), (std::pair{20, 1}));
    // A key other than Space ends the program too, and is echoed at the cursor, row 20 column 1,
    // where it is looked for below.
    screen.keys({"q"});
    ASSERT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();

    // The shell has the terminal again, and the farewell is still in sight.
    EXPECT_EQ(screen.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(screen.text_at(2, 14, 3), "┌──") << screen.dump();
    EXPECT_EQ(screen.text_at(3, 16, 42), "Thank you for using KORVELLA, the keyboard") << screen.dump();
    EXPECT_EQ(screen.text_at(15, 42, 11), "Torvin Vask") << screen.dump();
    EXPECT_EQ(screen.text_at(18, 67, 1), "┘") << screen.dump();
    EXPECT_EQ(screen.text_at(20, 1, 1), "q") << screen.dump();
    EXPECT_EQ(screen.text_at(20, 26, 30), FAREWELL_PROMPT) << screen.dump();
    EXPECT_EQ(screen.text_at(22, 1, 8), "KVA-EXIT") << screen.dump();
    // Reverse video of white on black: black on white.
    EXPECT_NE(screen.lines_with_colours().at(19).find("\x1b[47m" + std::string(FAREWELL_PROMPT)), std::string::npos)
        << screen.lines_with_colours().at(19);
    EXPECT_EQ(screen.program_stderr(), "");
    // K was never used here, yet the file exists and holds the starting text colour, 7.
    EXPECT_EQ(setting(1), 7);
    EXPECT_TRUE(screen.close_wrapper());
}

TEST_F(SettingsAndFarewell, AKeyDuringTheOpeningEndsItAndCountsAtTheMenu) {
    TmuxScreen screen{folder};
    auto bars_showing = [&] {
        for (const std::string& line : screen.lines())
            if (line.find("██████████") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(screen.wait_until(bars_showing)) << screen.dump();
    // Sent while the bars are still up; the message about no file proves that the key was kept and
    // taken as the menu's E.
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
    leave(screen);
}

TEST_F(SettingsAndFarewell, DeviceProblemsAreToldOnStandardErrorAtTheEnd) {
    // The folder "no-folder" is never made, so opening the printer file must fail.
    const std::string printer = (folder.drive() / "no-folder" / "PRN.TXT").string();
    ProgramOptions options;
    options.printer = printer;
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"r"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A:")) << screen.dump();
    // The prompt starts with the cursor in column 63, after "A:"; two Lefts bring it to column 61,
    // on the drive letter.
    screen.keys({"Left", "Left"});
    screen.type("B:X");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(20, 17, "DISK ERROR")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(23, 67)) << screen.dump();
    // The message says what to set, in the message area.
    EXPECT_EQ(screen.text_at(21, 1, 45), "│KORVELLA_DRIVE_B: not set, B: has no folder│") << screen.dump();
    EXPECT_EQ(screen.text_at(22, 3, 35), "Please check to make sure a disk is");
    EXPECT_EQ(screen.program_stderr(), "") << "nothing is told while the program runs";
    leave(screen);
    // The exact text also fixes the order, printer before drive, and shows that the printer is
    // reported although nothing was printed.
    EXPECT_EQ(screen.program_stderr(),
              "korvella: printer KORVELLA_PRINTER=" + printer + ": " + printer + ": No such file or directory\n"
              "korvella: drive B: is not set up: set KORVELLA_DRIVE_B to its folder\n");
}

// A setting's value told at the end reaches the terminal as text: it
// sets no window title and clears nothing.
TEST_F(SettingsAndFarewell, ASettingToldAtTheEndIsNoTerminalControl) {
    ProgramOptions options;
    // ESC ]0; up to BEL would set a terminal's title, and ESC [2J would clear its screen.
    options.env = {"KORVELLA_ENVELOPE=\x1B]0;X\a\x1B[2J"};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    leave(screen);
    // Each control byte is expected as four printable characters, such as \x07 for BEL.
    EXPECT_EQ(screen.program_stderr(),
              "korvella: KORVELLA_ENVELOPE \"\\x1B]0;X\\x07\\x1B[2J\" was ignored: envelopes need the PDF printer "
              "(KORVELLA_PRINTER=pdf:PATH, pdf|program or cups:QUEUE)\n");
}

}  // namespace
}  // namespace kva::e2e
