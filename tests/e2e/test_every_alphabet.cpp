// Letters of every script in a real run: typed into the editor they show
// as their Latin letters, the transliteration module is loaded only when
// the first such letter comes, and without the module both programs go
// on with "?" and say why.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;

// Stores the name on the form and the file, and ends the program.
void store_and_leave(TmuxScreen& screen) {
    // Nine Enters lead from the name field through the whole form, as in add_name, which sends one
    // after the name and eight after the address. The cursor back on row 8 shows that the form was
    // stored.
    for (int i = 0; i < 9; ++i) screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
    screen.keys({"F6"});
    at_menu(screen);
    // The index is stored before leaving, so that a later export can read the name from the disk.
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
}

// What kvatool export makes of a name file of the folder's drive.
std::string exported(const ScratchFolder& folder, const std::string& name) {
    const std::string command =
        "'" + std::string(KVA_TOOL_BINARY) + "' export '" + (folder.drive() / name).string() + "'";
    std::string csv;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return csv;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) csv.append(buffer, n);
    ::pclose(pipe);
    return csv;
}

TEST(EveryAlphabet, TypedLettersOfOtherScriptsShowInLatinLetters) {
    ScratchFolder folder{"alphabet"};
    TmuxScreen screen{folder};
    at_menu(screen);
    create_file(screen, "PEOPLE");
    std::string maps = mapped_files(screen);
    ASSERT_NE(maps.find("libncursesw"), std::string::npos) << "not the program's map";
    EXPECT_EQ(maps.find("libkvatranslit"), std::string::npos);
    EXPECT_EQ(maps.find("libicu"), std::string::npos);

    screen.type("Łucja Σοφία");
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "Lucja Sofia ")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(8, FORM_COL + 11)) << screen.dump();
    maps = mapped_files(screen);
    EXPECT_NE(maps.find("libkvatranslit.so"), std::string::npos);
    store_and_leave(screen);
    EXPECT_EQ(screen.program_stderr(), "");
    const std::string csv = exported(folder, "PEOPLE");
    EXPECT_NE(csv.find("\r\nLucja Sofia,"), std::string::npos) << csv;
}

// A letter and its accent typed apart (as an input method or a paste may
// send them) are the one letter they make, on the screen and on disk.
TEST(EveryAlphabet, ALetterAndItsAccentTypedApartAreOneLetter) {
    ScratchFolder folder{"alphabet-accents"};
    TmuxScreen screen{folder};
    at_menu(screen);
    create_file(screen, "PEOPLE");
    screen.type("Rene\u0301 Mu\u0308ller");
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "Ren\u00E9 M\u00FCller ")) << screen.dump();
    EXPECT_TRUE(screen.wait_for_cursor(8, FORM_COL + 11)) << screen.dump();
    store_and_leave(screen);
    EXPECT_EQ(screen.program_stderr(), "");
    const std::string csv = exported(folder, "PEOPLE");
    EXPECT_NE(csv.find("\r\nRen\u00E9 M\u00FCller,"), std::string::npos) << csv;
}

TEST(EveryAlphabet, WithoutTheModuleALetterIsAQuestionMarkAndTheReasonIsTold) {
    ScratchFolder folder{"alphabet-none"};
    const fs::path bin = folder.harness() / "bin";
    fs::create_directory(bin);
    fs::copy_file(KVA_BINARY, bin / "korvella");
    ProgramOptions options;
    options.binary = (bin / "korvella").string();
    TmuxScreen screen{folder, options};
    at_menu(screen);
    create_file(screen, "PEOPLE");
    screen.type("Łucja Rene\u0301");
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "?ucja Rene? ")) << screen.dump();
    store_and_leave(screen);
    EXPECT_NE(screen.program_stderr().find("korvella: letters of other scripts were typed as \"?\", as they cannot "
                                           "be transliterated: no transliteration module (looked for " +
                                           (bin / "libkvatranslit.so").string()),
              std::string::npos)
        << screen.program_stderr();
}

TEST(EveryAlphabet, KvatoolWithoutTheModuleImportsWithQuestionMarksAndSaysWhy) {
    ScratchFolder folder{"alphabet-tool"};
    const fs::path bin = folder.harness() / "bin";
    fs::create_directory(bin);
    fs::copy_file(KVA_TOOL_BINARY, bin / "kvatool");
    std::ofstream(folder.drive() / "in.csv") << "name\nŁucja\nRene\u0301\n";
    const std::string command = "cd '" + folder.drive().string() + "' && '" + (bin / "kvatool").string() +
                                "' import in.csv NAMES 2>&1 && '" + (bin / "kvatool").string() + "' export NAMES";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    EXPECT_NE(out.find("kvatool: line 2: name: characters that code page 437 lacks became \"?\"\n"
                       "kvatool: line 3: name: characters that code page 437 lacks became \"?\"\n"
                       "kvatool: letters of other scripts became \"?\", as they cannot be transliterated: no "
                       "transliteration module (looked for " +
                       (bin / "libkvatranslit.so").string()),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\r\n?ucja,"), std::string::npos) << out;
    // The accent written apart stays apart, as it came.
    EXPECT_NE(out.find("\r\nRene?,"), std::string::npos) << out;
}

}  // namespace
}  // namespace kva::e2e
