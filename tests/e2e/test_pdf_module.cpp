// The PDF stack and the template reading in a real run: a program that
// prints no PDF never loads them; the first printout to the PDF printer
// loads the modules beside the program, and a broken module is a printer
// problem, not a crash.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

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
    EXPECT_EQ(maps.find("libzint"), std::string::npos);
    EXPECT_EQ(maps.find("libkvapdf"), std::string::npos);
    EXPECT_EQ(maps.find("libkvasheets"), std::string::npos);

    print_manual(screen);
    ASSERT_TRUE(screen.wait_until([&] { return fs::exists(folder.drive() / "print-0001.pdf"); })) << screen.dump();
    maps = mapped_files(screen);
    EXPECT_NE(maps.find("libkvapdf.so"), std::string::npos);
    EXPECT_NE(maps.find("libcairo"), std::string::npos);
    EXPECT_NE(maps.find("libzint"), std::string::npos) << "the barcodes' library comes with the module";
    EXPECT_NE(maps.find("libkvasheets.so"), std::string::npos);
    EXPECT_NE(maps.find("libxml2"), std::string::npos);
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
    // The cause keeps its reason; the module's path is shortened for it.
    EXPECT_TRUE(screen.text_at(21, 2, 43).starts_with("no PDF module: .../")) << screen.dump();
    leave(screen);
    EXPECT_FALSE(fs::exists(folder.drive() / "print-0001.pdf"));
    EXPECT_NE(screen.program_stderr().find("no PDF module: " + (bin / "libkvapdf.so").string()),
              std::string::npos)
        << screen.program_stderr();
}

// Sheets, and envelopes that are not one of the standard sizes, are looked
// up through the sheets module: without a sound one labels are a printer
// problem that names it, nothing is printed, and the reason is told at the
// end.
TEST(PdfModule, ABrokenSheetsModuleIsAPrinterProblemWithItsReason) {
    const struct {
        const char* setting;
        const char* cause;
    } cases[] = {
        {"KORVELLA_LABEL_SHEET=Avery 5160", "KORVELLA_LABEL_SHEET: no sheets module"},
        {"KORVELLA_ENVELOPE=B6 Envelope", "KORVELLA_ENVELOPE: no sheets module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ScratchFolder folder{"sheets-broken"};
        std::ofstream(folder.harness() / "club.csv") << "name,add1,add3\nAnn Adams,1 A Street,\"Springfield, IL 62704\"\n";
        const std::string import = std::string(KVA_TOOL_BINARY) + " import " +
                                   (folder.harness() / "club.csv").string() + " " + (folder.drive() / "CLUB").string() +
                                   " >/dev/null";
        ASSERT_EQ(std::system(import.c_str()), 0);
        const fs::path bin = folder.harness() / "bin";
        fs::create_directory(bin);
        fs::copy_file(KVA_BINARY, bin / "korvella");
        fs::copy_file(fs::path(KVA_BINARY).parent_path() / "libkvapdf.so", bin / "libkvapdf.so");
        std::ofstream(bin / "libkvasheets.so") << "not a library\n";
        ProgramOptions options;
        options.binary = (bin / "korvella").string();
        options.printer = "pdf:" + (folder.drive() / "labels.pdf").string();
        // Any folder: a template folder is what makes the envelope be looked for there.
        options.env = {c.setting, "KORVELLA_LABEL_TEMPLATES=" + (std::string(KVA_SOURCE_DIR) + "/tests")};
        TmuxScreen screen{folder, options};
        at_menu(screen);
        screen.keys({"r"});
        ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A:")) << screen.dump();
        screen.type("club");
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.wait_for_text(22, 8, "File Loaded")) << screen.dump();
        screen.keys({"m"});
        ASSERT_TRUE(screen.wait_for_text(8, 56, "LABEL SET-UP")) << screen.dump();
        for (int row = 10; row <= 16; ++row) {
            ASSERT_TRUE(screen.wait_until([&] { return screen.cursor().first == row; })) << screen.dump();
            screen.keys({"Enter"});
        }
        ASSERT_TRUE(screen.wait_for_text(24, 53, "SELECT BY LETTER:")) << screen.dump();
        screen.keys({"n"});
        ASSERT_TRUE(screen.wait_for_text(20, 18, "PRINTER PROBLEM")) << screen.dump();
        EXPECT_EQ(screen.text_at(21, 2, 40), padded(c.cause, 40)) << screen.dump();
        ASSERT_TRUE(screen.wait_for_text(24, 53, "SELECT BY LETTER:")) << screen.dump();
        screen.keys({"x"});
        leave(screen);
        EXPECT_FALSE(fs::exists(folder.drive() / "labels-0001.pdf"));
        const std::string told = std::string(c.cause) + ": " + (bin / "libkvasheets.so").string();
        EXPECT_NE(screen.program_stderr().find(told), std::string::npos) << screen.program_stderr();
    }
}

// kvatool without the sheets module tells why in its own words and fails.
TEST(PdfModule, KvatoolWithoutTheSheetsModuleSaysWhy) {
    ScratchFolder folder{"sheets-tool"};
    const fs::path bin = folder.harness() / "bin";
    fs::create_directory(bin);
    fs::copy_file(KVA_TOOL_BINARY, bin / "kvatool");
    // A cache of its own, with no sheet index that would answer without
    // the module.
    const std::string command = "XDG_CACHE_HOME='" + (folder.harness() / "cache").string() + "' '" +
                                (bin / "kvatool").string() + "' sheets 5160 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_NE(::pclose(pipe), 0) << out;
    EXPECT_TRUE(out.starts_with("kvatool: no sheets module (looked for " + (bin / "libkvasheets.so").string()))
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

}  // namespace
}  // namespace kva::e2e
