// The PDF stack in a real run: a program that prints no PDF never loads it;
// the first printout to the PDF printer loads the module beside the
// program, and a broken module is a printer problem, not a crash.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;

void print_manual(TmuxScreen& screen) {
    screen.keys({"o"});
    ASSERT_TRUE(screen.wait_for_text(9, 51, "PRINT 'MINI' OWNERS MANUAL")) << screen.dump();
    screen.keys({"Space"});
}

void leave(TmuxScreen& screen) {
    at_menu(screen);
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
}

TEST(PdfModule, LoadedOnlyWhenThePrinterMakesAPdf) {
    ScratchFolder folder{"pdf-module"};
    std::ofstream(folder.drive() / "KVAOWN.MAN", std::ios::binary) << "The manual.\r\n";
    ProgramOptions options;
    options.printer = "pdf:" + (folder.drive() / "print.pdf").string();
    options.env = {"KORVELLA_LABEL_SHEET=Avery 5160"};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    std::string maps = mapped_files(screen);
    ASSERT_NE(maps.find("libncursesw"), std::string::npos) << "not the program's map";
    EXPECT_EQ(maps.find("libcairo"), std::string::npos);
    EXPECT_EQ(maps.find("libxml2"), std::string::npos);
    EXPECT_EQ(maps.find("libcups"), std::string::npos);
    EXPECT_EQ(maps.find("libkvapdf"), std::string::npos);

    print_manual(screen);
    ASSERT_TRUE(screen.wait_until([&] { return fs::exists(folder.drive() / "print-0001.pdf"); })) << screen.dump();
    maps = mapped_files(screen);
    EXPECT_NE(maps.find("libkvapdf.so"), std::string::npos);
    EXPECT_NE(maps.find("libcairo"), std::string::npos);
    leave(screen);
    EXPECT_EQ(screen.program_stderr(), "");
}

TEST(PdfModule, ABrokenModuleIsAPrinterProblemWithItsReason) {
    ScratchFolder folder{"pdf-broken"};
    std::ofstream(folder.drive() / "KVAOWN.MAN", std::ios::binary) << "The manual.\r\n";
    const fs::path bin = folder.harness() / "bin";
    fs::create_directory(bin);
    fs::copy_file(KVA_BINARY, bin / "korvella");
    std::ofstream(bin / "libkvapdf.so") << "not a library\n";
    ProgramOptions options;
    options.binary = (bin / "korvella").string();
    options.printer = "pdf:" + (folder.drive() / "print.pdf").string();
    TmuxScreen screen{folder, options};
    at_menu(screen);
    print_manual(screen);
    ASSERT_TRUE(screen.wait_for_text(20, 18, "PRINTER PROBLEM")) << screen.dump();
    EXPECT_EQ(screen.text_at(21, 2, 31), "KORVELLA_PRINTER: no PDF module") << screen.dump();
    leave(screen);
    EXPECT_FALSE(fs::exists(folder.drive() / "print-0001.pdf"));
    EXPECT_NE(screen.program_stderr().find("no PDF module: " + (bin / "libkvapdf.so").string()),
              std::string::npos)
        << screen.program_stderr();
}

}  // namespace
}  // namespace kva::e2e
