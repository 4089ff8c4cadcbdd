// The program started in a real terminal: the layout, the menu prompt's
// key handling, leaving, and a terminal too small for the screen.
#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

// Rows and columns in these tests are 1-based, as text_at() and cursor() count them. The 17
// characters of the prompt text fill columns 49 to 65, and the cursor waits two columns further
// on, at 67.
constexpr int PROMPT_ROW = 23;
constexpr int PROMPT_COL = 49;
constexpr int PROMPT_CURSOR_COL = 67;

class StartAndMenu : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can send keys without
    // first checking that the menu is up.
    void SetUp() override {
        ASSERT_TRUE(screen.wait_for_text(PROMPT_ROW, PROMPT_COL, "SELECT BY LETTER:")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_cursor(PROMPT_ROW, PROMPT_CURSOR_COL)) << screen.dump();
    }

    // The program has ended with status, and the terminal is as it was
    // before: its modes, the normal screen, a visible cursor.
    void expect_terminal_given_back(const std::string& status) {
        // The order matters: the wrapper is still waiting for Enter after the exit line, so the
        // pane can be examined first, and close_wrapper() comes last.
        std::string exit_line = screen.wait_for_exit();
        EXPECT_EQ(exit_line, "KVA-EXIT status=" + status + " tty=same") << screen.dump();
        EXPECT_EQ(screen.pane_format("#{alternate_on}"), "0") << "still in the full-screen mode";
        EXPECT_EQ(screen.pane_format("#{cursor_flag}"), "1") << "the cursor was left hidden";
        EXPECT_EQ(screen.program_pid(), -1);
        EXPECT_TRUE(screen.close_wrapper()) << screen.dump();
    }

    void expect_layout() {
        const std::vector<std::string> rows = screen.lines();
        ASSERT_EQ(rows.size(), 25u) << screen.dump();
        // The line character takes three bytes in UTF-8, so it cannot be repeated with the string
        // fill constructor. One corner, 78 lines and one corner make the 80 columns.
        EXPECT_EQ(rows[0], "┌" + [] { std::string r; for (int i = 0; i < 78; ++i) r += "─"; return r; }() + "┐");
        EXPECT_EQ(screen.text_at(6, 14, 17), "NAME EDITING AREA");
        EXPECT_EQ(screen.text_at(6, 56, 14), "MULTI-USE AREA");

        const char* labels[] = {"  NAME:", "  ADD1:", "  ADD2:", "  ADD3:", "  DEAR:",
                                " PHONE:", "MISC 1:", "MISC 2:", "  CODE:         (Blank or 1-9999)"};
        int row = 8;
        for (std::string_view label : labels) {
            // The labels are plain ASCII, so their byte size is also their character count. The
            // nine of them cover rows 8 to 16.
            EXPECT_EQ(screen.text_at(row, 5, static_cast<int>(label.size())), label) << "row " << row;
            ++row;
        }
        const char* commands[] = {"D - DISPLAY  ┐", "R - RETRIEVE │ DISK", "S - STORE    ├───────",
                                  "N - RENAME   │ FILES", "Z - DELETE   ┘", " ", "E - EDIT FILE",
                                  "C - CREATE NEW FILE", " ", "M - MAILING LABELS ┐", "F - FORM LETTERS   ├ PRINT",
                                  "O - OWNERS MANUAL  ┘", " ", "X - EXIT PROGRAM"};
        row = 8;
        for (std::string_view command : commands) {
            // Box characters make bytes and columns differ: the DISPLAY entry has 14 characters
            // but 16 bytes. An entry of one blank checks only column 49 of its row.
            auto length = static_cast<int>(utf8_characters(command).size());
            EXPECT_EQ(screen.text_at(row, 49, length), command) << "row " << row;
            ++row;
        }
        // The box corners and joints of the areas.
        EXPECT_EQ(screen.text_at(2, 1, 1), "│");
        EXPECT_EQ(screen.text_at(3, 1, 1), "└");
        EXPECT_EQ(screen.text_at(3, 80, 1), "┘");
        EXPECT_EQ(screen.text_at(7, 1, 1), "├");
        EXPECT_EQ(screen.text_at(7, 45, 1), "┤");
        EXPECT_EQ(screen.text_at(5, 47, 1), "┌");
        EXPECT_EQ(screen.text_at(25, 80, 1), "┘");
        EXPECT_EQ(screen.text_at(PROMPT_ROW, PROMPT_COL, 17), "SELECT BY LETTER:");
        EXPECT_EQ(screen.cursor(), (std::pair{PROMPT_ROW, PROMPT_CURSOR_COL}));
    }

    // The folder is declared before the screen because the screen keeps a reference to it and
    // writes its files there. Destruction runs the other way, so tmux is stopped before the folder
    // is removed.
    ScratchFolder folder{"start-and-menu"};
    TmuxScreen screen{folder};
};

TEST_F(StartAndMenu, ShowsTheLayoutWithTheCursorAtThePrompt) { expect_layout(); }

TEST_F(StartAndMenu, KeysThatAreNoCommandChangeNothing) {
    const std::vector<std::string> before = screen.lines();
    // Under the usual terminal modes C-c and C-z would interrupt or stop the program and C-s would
    // freeze its output, so the command letter at the end also proves that none of this happened.
    for (std::string_view key : {"7", "Enter", "Tab", "Space", "BSpace", "F1", "F10", "Up", "Home", "PPage",
                                 "Escape", "C-c", "C-z", "C-s", "C-Left", "F12"}) {
        screen.keys({key});
        EXPECT_TRUE(screen.stays_unchanged(before, 150ms)) << "after " << key << "\n" << screen.dump();
    }
    // The captured rows do not include the cursor, so its position needs a check of its own.
    EXPECT_EQ(screen.cursor(), (std::pair{PROMPT_ROW, PROMPT_CURSOR_COL}));
    // Still reading keys: a command letter works.
    screen.keys({"e"});
    EXPECT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();
}

TEST_F(StartAndMenu, ALowerCaseLetterIsTakenAsTheCommand) {
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(PROMPT_ROW, PROMPT_CURSOR_COL)) << screen.dump();
}

class ExitLetter : public StartAndMenu, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExitLetter, EndsTheProgramAndGivesTheTerminalBack) {
    screen.keys({GetParam()});
    // Space does nothing at the menu, so it is sent only after the message is there to be
    // answered.
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    expect_terminal_given_back("0");
    EXPECT_EQ(screen.program_stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(UpperAndLower, ExitLetter, ::testing::Values("X", "x"));

TEST_F(StartAndMenu, SigtermGivesTheTerminalBack) {
    int pid = screen.program_pid();
    // This has to be fatal: program_pid() gives -1 for no program, and kill() with -1 would signal
    // every process the user may signal.
    ASSERT_GT(pid, 0) << screen.dump();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM.
    expect_terminal_given_back("143");
}

TEST_F(StartAndMenu, ATooSmallTerminalShowsANoticeUntilItIsLargeEnough) {
    screen.resize(60, 20);
    auto notice_shown = [&] {
        std::string all;
        // The notice has 67 characters and cannot fit on a row of 60, so the rows are cut of
        // trailing blanks and joined with one blank each. On a blank row the search gives npos,
        // npos + 1 wraps to 0, and nothing but the blank is added.
        for (const std::string& line : screen.lines()) all += line.substr(0, line.find_last_not_of(' ') + 1) + " ";
        return all.find("KORVELLA needs a terminal of at least 80 x 25 - this one is 60 x 20") != std::string::npos;
    };
    ASSERT_TRUE(screen.wait_until(notice_shown)) << screen.dump();

    screen.resize(80, 25);
    ASSERT_TRUE(screen.wait_for_text(PROMPT_ROW, PROMPT_COL, "SELECT BY LETTER:")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(PROMPT_ROW, PROMPT_CURSOR_COL)) << screen.dump();
    expect_layout();
}

}  // namespace
}  // namespace kva::e2e
