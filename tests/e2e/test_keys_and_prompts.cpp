// Keys and prompts in a real terminal: accented letters typed as UTF-8
// reach the name file as code page 437 and are found by F4; a name typed
// without a drive leaves the prompts working; Esc and a key sent in one
// burst are two keys; a terminal that cannot place the cursor is refused.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {


class KeysAndPrompts : public ::testing::Test {
protected:
    // C, the name typed as it is after the prompt's "A:", and the editor's blank form.
    static void create(TmuxScreen& screen, std::initializer_list<std::string_view> keys) {
        screen.keys({"c"});
        ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A:")) << screen.dump();
        screen.keys(keys);
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.wait_for_text(20, 3, "F1 Add New Name(s)")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
    }

    static void store_and_leave(TmuxScreen& screen) {
        screen.keys({"F6"});
        ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();
        screen.keys({"s"});
        ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
    }

    std::string file_bytes(const char* name) {
        std::ifstream in(folder.drive() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScratchFolder folder{"keys-and-prompts"};
};

TEST_F(KeysAndPrompts, AccentedLettersAreStoredAsCodePage437AndFoundInEitherCase) {
    TmuxScreen screen{folder};
    at_menu(screen);
    create(screen, {"c", "l", "u", "b"});
    add_name(screen, "Zoë Müller", "1 Straße ~ £5");
    add_name(screen, "Ali Ünal", "Añil");
    add_name(screen, "John Smith", "");
    store_and_leave(screen);

    // The records hold the CP437 bytes: ë 89h, ü 81h, ß E1h, £ 9Ch, Ü 9Ah, ñ A4h.
    const std::string file = file_bytes("CLUB");
    ASSERT_EQ(file.size(), 4u * 256u) << screen.dump();
    EXPECT_EQ(file.substr(256, 10), "Zo\x89 M\x81ller");
    EXPECT_EQ(file.substr(256 + 30, 13), "1 Stra\xE1" "e ~ \x9C" "5");
    EXPECT_EQ(file.substr(256 + 226, 5), "M\x81LLE") << "the key as the name has it";
    EXPECT_EQ(file.substr(512, 8), "Ali \x9Anal");
    EXPECT_EQ(file.substr(512 + 30, 4), "A\xA4il");
    EXPECT_EQ(file.substr(512 + 226, 5), "\x9ANAL ");

    // F4 finds them typed in small letters or capitals.
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
    const std::pair<const char*, const char*> searches[] = {
        {"ünal", "Ali Ünal"}, {"MÜLLER", "Zoë Müller"}, {"smith", "John Smith"}, {"Ünal", "Ali Ünal"}};
    for (auto [typed, found] : searches) {
        screen.keys({"F4"});
        ASSERT_TRUE(screen.wait_for_text(22, 3, "Search for (5 letters):")) << screen.dump();
        screen.type(typed);
        screen.keys({"Enter"});
        EXPECT_TRUE(screen.wait_for_text(8, FORM_COL, found)) << typed << "\n" << screen.dump();
        EXPECT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
    }
}

// A file name typed with an accented letter is written in UTF-8, as ls and
// other programs read names, and D lists it as it was typed.
TEST_F(KeysAndPrompts, AccentedLettersInFileNamesAreWrittenInUtf8) {
    TmuxScreen screen{folder};
    at_menu(screen);
    create(screen, {"M", "Ü", "L", "L", "E", "R"});
    store_and_leave(screen);
    EXPECT_TRUE(std::filesystem::exists(folder.drive() / "M\xC3\x9CLLER"));
    screen.keys({"d", "a"});
    ASSERT_TRUE(screen.wait_for_text(25, 24, "   Press <SPACE BAR> to continue   ")) << screen.dump();
    EXPECT_EQ(screen.text_at(1, 1, 12), "MÜLLER      ") << screen.dump();
    screen.keys({"Space"});
    at_menu(screen);
}

TEST_F(KeysAndPrompts, ANameTypedWithoutADriveLeavesThePromptsTheDrive) {
    TmuxScreen screen{folder};
    at_menu(screen);
    // Three Backspaces blank "A:"; the name is typed alone.
    create(screen, {"BSpace", "BSpace", "BSpace", "c", "l", "u", "b"});
    add_name(screen, "Ann Jones", "3 Mill Lane");
    store_and_leave(screen);
    EXPECT_FALSE(file_bytes("CLUB").empty()) << "the file is in the folder of drive A:";

    for (int round = 0; round < 2; ++round) {
        screen.keys({"r"});
        ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A: ")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_cursor(24, 63)) << screen.dump();
        screen.type("club");
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.wait_for_text(22, 8, "File Loaded - Press E to Edit")) << round << "\n" << screen.dump();
    }
    screen.keys({"c"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A: ")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(24, 62)) << screen.dump();
}

TEST_F(KeysAndPrompts, EscAndAKeySentTogetherAreTwoKeys) {
    TmuxScreen screen{folder};
    at_menu(screen);
    screen.keys({"r"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A:")) << screen.dump();
    // Esc leaves the prompt; e at the menu is E, with no file to edit.
    screen.keys({"Escape", "e"});
    EXPECT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(23, 67)) << screen.dump();

    // In the editor: Esc, then F1, in one burst.
    create(screen, {"l", "i", "s", "t"});
    add_name(screen, "Ann Jones", "");
    screen.keys({"F6"});
    ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "Ann Jones")) << screen.dump();
    screen.keys({"F4"});
    ASSERT_TRUE(screen.wait_for_text(22, 3, "Search for (5 letters):")) << screen.dump();
    screen.keys({"Escape", "F1"});  // Esc skips the search; F1 adds a name
    EXPECT_TRUE(screen.wait_until([&] { return screen.text_at(8, FORM_COL, 30) == std::string(30, ' '); }))
        << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
}

TEST(KeysAndPromptsStart, ATerminalThatCannotPlaceTheCursorIsRefused) {
    ScratchFolder folder{"dumb-terminal"};
    ProgramOptions options;
    options.term = "dumb";
    TmuxScreen screen{folder, options};
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=1 tty=same") << screen.dump();
    EXPECT_EQ(screen.program_stderr(),
              "korvella: the terminal \"dumb\" cannot place the cursor; KORVELLA needs a full-screen terminal "
              "(such as xterm, the Linux console, screen or tmux) with TERM naming it\n");
    EXPECT_TRUE(screen.close_wrapper());
}

}  // namespace
}  // namespace kva::e2e
