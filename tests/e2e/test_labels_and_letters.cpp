// Printing for a list in a real terminal: a file of four names (made with
// kvatool), labels with the set-up as it starts, then a letter for the
// names of a zip range. The printer file must hold exactly the bytes of
// the labels and the letters, written out here by hand. And damaged
// label-sheet templates, skipped at the start and told at the end.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

std::string padded(std::string text, std::size_t width = 30) {
    text.resize(width, ' ');
    return text;
}

// NAME, ADD1, ADD2 (empty) and ADD3 at 30 characters, two filler lines.
std::string label(const std::string& name, const std::string& add1, const std::string& add3) {
    return padded(name) + "\r\n" + padded(add1) + "\r\n" + padded("") + "\r\n" + padded(add3) + "\r\n \r\n \r\n";
}

class LabelsAndLetters : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder.harness() / "club.csv")
            << "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\n"
               "Ann Adams,1 A Street,,\"Springfield, IL 62704\",Dear Ann,,,,12\r\n"
               "Bob Brown,2 B Street,,\"Albany, NY 12207\",Dear Bob,,,,\r\n"
               "Cat Cole,3 C Street,,\"Zenith, CA 90210\",Dear Cat,,,,7\r\n"
               "Dan *Dunn,4 D Street,,\"Trenton, NJ 08608\",Dear Dan,,,,\r\n";
        std::ofstream(folder.drive() / "LETTER.TXT", std::ios::binary)
            << "BLANK\r\n\r\nBLANK:\r\nThank you.\r\n";
        const std::string import = std::string(KVA_TOOL_BINARY) + " import " + (folder.harness() / "club.csv").string() +
                                   " " + (folder.drive() / "CLUB").string() + " >/dev/null";
        ASSERT_EQ(std::system(import.c_str()), 0);
    }

    // Enter on the set-up entry at row, and wait until the cursor has moved on.
    void enter_entry(TmuxScreen& screen, int row) {
        ASSERT_TRUE(screen.wait_until([&] { return screen.cursor().first == row; })) << screen.dump();
        screen.keys({"Enter"});
    }

    std::string printer_bytes() {
        std::ifstream in(folder.printer_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScratchFolder folder{"labels"};
};

TEST_F(LabelsAndLetters, DefaultLabelsThenALetterForAZipRange) {
    if (std::string(KVA_TOOL_BINARY).empty()) GTEST_SKIP() << "kvatool is not built";
    TmuxScreen screen{folder};
    ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
    screen.keys({"r"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A:")) << screen.dump();
    screen.type("club");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 8, "File Loaded")) << screen.dump();

    // M with every entry as it starts: all names, zip order, lines 1234.
    screen.keys({"m"});
    ASSERT_TRUE(screen.wait_for_text(8, 56, "LABEL SET-UP")) << screen.dump();
    EXPECT_EQ(screen.text_at(8, 2, 2), " 1") << "the line numbers beside the form";
    for (int row = 10; row <= 16; ++row) enter_entry(screen, row);
    ASSERT_TRUE(screen.wait_for_text(24, 53, "SELECT BY LETTER:")) << screen.dump();
    EXPECT_EQ(screen.text_at(18, 48, 31), "P - PRINT 1 LETTER/LABEL & STOP");
    screen.keys({"n"});
    ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << "back at the command list\n" << screen.dump();
    const std::string labels = label("Dan", "4 D Street", "Trenton, NJ 08608") +
                               label("Bob Brown", "2 B Street", "Albany, NY 12207") +
                               label("Ann Adams", "1 A Street", "Springfield, IL 62704") +
                               label("Cat Cole", "3 C Street", "Zenith, CA 90210");
    EXPECT_EQ(printer_bytes(), labels);

    // F for the zip codes from 1 through 7: Brown and Adams, not 08608 nor
    // 90210; LINES TO USE 15 for the NAME and the DEAR placeholders.
    screen.keys({"f"});
    ASSERT_TRUE(screen.wait_for_text(8, 53, "FORM LETTER SET-UP")) << screen.dump();
    enter_entry(screen, 10);
    ASSERT_TRUE(screen.wait_until([&] { return screen.cursor().first == 11; })) << screen.dump();
    screen.keys({"n", "Enter"});
    ASSERT_TRUE(screen.wait_for_text(23, 48, "selection process.")) << screen.dump();
    screen.keys({"k", "z"});
    ASSERT_TRUE(screen.wait_for_text(21, 50, "FROM ZIP:")) << screen.dump();
    screen.type("1");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_cursor(22, 60)) << screen.dump();
    screen.type("7");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(18, 48, "  OF    4 NAMES    2 SELECTED  ")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(21, 60)) << screen.dump();
    screen.keys({"Enter"});  // no more ranges
    ASSERT_TRUE(screen.wait_for_cursor(24, 55)) << "the selection menu again\n" << screen.dump();
    screen.keys({"x"});
    enter_entry(screen, 12);  // zip order
    ASSERT_TRUE(screen.wait_until([&] { return screen.cursor().first == 13; })) << screen.dump();
    screen.keys({"DC", "DC", "DC", "DC", "DC"});
    screen.type("15");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_until([&] { return screen.cursor().first == 14; })) << screen.dump();
    screen.type("LETTER.TXT");
    screen.keys({"Enter"});
    enter_entry(screen, 15);  // margin 0
    ASSERT_TRUE(screen.wait_for_text(24, 53, "SELECT BY LETTER:")) << screen.dump();
    screen.keys({"n"});
    ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();

    EXPECT_EQ(printer_bytes(), labels +
                                   "Bob Brown\r\n\r\nDear Bob:\r\nThank you.\r\n\f\r\n"
                                   "Ann Adams\r\n\r\nDear Ann:\r\nThank you.\r\n\f\r\n");

    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
    EXPECT_EQ(screen.program_stderr(), "");
}

// A FIFO and a file of entities (that names the sheet's part, so it is
// read) among the label-sheet templates neither hold the start up nor
// cost it memory: the menu comes, and at the end the program says which
// templates it skipped and why.
TEST(LabelTemplates, DamagedTemplatesAreSkippedAndToldAtTheEnd) {
    ScratchFolder folder{"templates"};
    const std::filesystem::path templates = folder.harness() / "templates";
    std::filesystem::create_directory(templates);
    ASSERT_EQ(::mkfifo((templates / "b.xml").c_str(), 0600), 0);
    std::ofstream(templates / "entity.xml") << "<?xml version=\"1.0\"?>\n<!DOCTYPE Glabels-templates [<!ENTITY e \""
                                            << std::string(100000, 'x') << "\">]>\n<Glabels-templates>"
                                            << R"(<Template brand="&e;" part="Good &e;" _description="&e;&e;&e;&e;"/>)"
                                            << "</Glabels-templates>\n";
    std::ofstream(templates / "good.xml") << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="Good" size="Other" width="4in" height="2in">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
    ProgramOptions options;
    options.printer = "pdf:" + (folder.drive() / "labels.pdf").string();
    options.env = {"KORVELLA_LABEL_SHEET=Test Good", "KORVELLA_LABEL_TEMPLATES=" + templates.string()};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
    EXPECT_EQ(screen.program_stderr(),
              "korvella: label-sheet template skipped: " + (templates / "b.xml").string() + ": not a regular file\n"
              "korvella: label-sheet template skipped: " + (templates / "entity.xml").string() +
                  ": declares entities, which templates do not use\n");
}

}  // namespace
}  // namespace kva::e2e
