// The file commands and the manual in a real terminal: N and Z of the
// file in memory (also under a second drive on its folder), D of a folder
// drive, O printing the owner's manual to the printer file, and the
// command line answered without the screen.
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"
#include "support/test_cupsd.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;


// A file that cannot be opened reads as an empty string, so callers that need its contents must
// compare them with something that is not empty.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One file is taken through its life: made, stored, renamed, added to and deleted. Each step
// relies on the state the one before it left in memory and on the disk.
TEST(FilesAndManual, RenameAndDeleteTheFileInMemory) {
    ScratchFolder folder{"rename-delete"};
    TmuxScreen screen{folder};
    at_menu(screen);

    // A new file with one stored name.
    create_file(screen, "club");
    add_name(screen, "John Smith", "1 High Street");
    screen.keys({"F6"});
    at_menu(screen);
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();

    // N: the file in memory gets its new name and stays in memory.
    screen.keys({"n"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "OLD NAME: A:")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(24, 49, "NEW NAME: A:")) << screen.dump();
    // The prompt starts at column 49 and is 12 characters long, so the field begins at 49 + 12 =
    // 61, just after the "A:".
    ASSERT_TRUE(screen.wait_for_cursor(23, 61)) << screen.dump();
    screen.type("club");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_cursor(24, 61)) << screen.dump();
    screen.type("members");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 12, "File Succesfully Renamed")) << screen.dump();
    // The name was typed in small letters, but the file on the disk has capitals. Both checks are
    // needed: a copy under the new name would pass the second alone.
    EXPECT_FALSE(fs::exists(folder.drive() / "CLUB"));
    EXPECT_TRUE(fs::exists(folder.drive() / "MEMBERS"));

    // Still in memory: another name goes into the renamed file.
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "John Smith")) << screen.dump();
    // E opens on the stored name; F1 gives the blank form that add_name waits for.
    screen.keys({"F1"});
    add_name(screen, "Mary Adams", "2 Low Road");
    screen.keys({"F6"});
    at_menu(screen);
    // S has to come before the bytes are read, since the checks below look at the index as well as
    // the names.
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
    const std::string members = file_bytes(folder.drive() / "MEMBERS");
    // Records are 256 bytes long: the index is at 0, the names are at 256 and 512, and the total
    // is 768.
    ASSERT_EQ(members.size(), 3u * 256u) << "an index record and two names";
    EXPECT_EQ(members.substr(256, 10), "John Smith");
    EXPECT_EQ(members.substr(512, 10), "Mary Adams");
    // The index is in order of surname, in capitals, while the records keep the order of entry:
    // ADAMS comes first here although John Smith was stored first.
    EXPECT_EQ(members.substr(2, 5), "ADAMS") << "the stored index holds both";
    EXPECT_EQ(members.substr(15, 5), "SMITH");

    // Z: the file in memory is given up and deleted.
    screen.keys({"z"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "NAME OF FILE")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(24, 52, "TO DELETE: A:")) << screen.dump();
    // Here the prompt starts at column 52 and has 13 characters, which puts the field at column
    // 65.
    ASSERT_TRUE(screen.wait_for_cursor(24, 65)) << screen.dump();
    screen.type("MEMBERS");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 9, "File Deleted as Requested")) << screen.dump();
    EXPECT_FALSE(fs::exists(folder.drive() / "MEMBERS"));
    // The disk alone does not show that the program let go of the file; E must now refuse to edit.
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();

    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    // Any report of an exit will do here; the test asks only that the program ended.
    EXPECT_NE(screen.wait_for_exit(), "") << screen.dump();
}

// Drive B: is drive A:'s folder under another path: either name reaches
// the file in memory.
TEST(FilesAndManual, TwoDrivesOnOneFolderReachTheFileInMemory) {
    ScratchFolder folder{"two-drives"};
    ProgramOptions options;
    // An absolute path reaches the same folder whatever directory the program is started in.
    options.env = {"KORVELLA_DRIVE_B=" + fs::absolute(folder.drive()).string()};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    create_file(screen, "club");
    add_name(screen, "John Smith", "1 High Street");
    screen.keys({"F6"});
    at_menu(screen);
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();

    // N B:CLUB renames the file in memory, which goes on as B:MEMBERS.
    screen.keys({"n"});
    ASSERT_TRUE(screen.wait_for_cursor(23, 61)) << screen.dump();
    // The cursor stands after "A:", so two steps left put it on the drive letter, and the typed
    // "B:CLUB" replaces the drive as well as giving the name.
    screen.keys({"Left", "Left"});
    screen.type("B:CLUB");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_cursor(24, 61)) << screen.dump();
    // Typed without a drive. That the file in memory moves to B: is seen later, when the delete
    // prompt offers "B:".
    screen.type("MEMBERS");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 12, "File Succesfully Renamed")) << screen.dump();
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, "John Smith")) << screen.dump();
    screen.keys({"F1"});
    // A name added after the rename shows which file the program now writes to: it must land in
    // MEMBERS, and CLUB must not come back.
    add_name(screen, "Mary Adams", "2 Low Road");
    screen.keys({"F6"});
    at_menu(screen);
    screen.keys({"s"});
    ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
    EXPECT_FALSE(fs::exists(folder.drive() / "CLUB"));
    const std::string members = file_bytes(folder.drive() / "MEMBERS");
    // Had the program taken B:CLUB for some other file, the second name or the index would not
    // have ended up in this one.
    ASSERT_EQ(members.size(), 3u * 256u) << "an index record and two names";
    EXPECT_EQ(members.substr(256, 10), "John Smith");
    EXPECT_EQ(members.substr(512, 10), "Mary Adams");

    // Z A:MEMBERS is the file in memory too: it is given up, then deleted.
    screen.keys({"z"});
    // The prompt now offers B:, the drive of the file in memory, so naming A: below reaches the
    // same file by the other path.
    ASSERT_TRUE(screen.wait_for_text(24, 52, "TO DELETE: B:")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(24, 65)) << screen.dump();
    screen.keys({"Left", "Left"});
    screen.type("A:MEMBERS");
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(22, 9, "File Deleted as Requested")) << screen.dump();
    EXPECT_FALSE(fs::exists(folder.drive() / "MEMBERS"));
    // The file was in memory as B:MEMBERS and deleted as A:MEMBERS, yet it must be gone from
    // memory too.
    screen.keys({"e"});
    ASSERT_TRUE(screen.wait_for_text(20, 10, "NO FILE IN MEMORY TO EDIT")) << screen.dump();

    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_NE(screen.wait_for_exit(), "") << screen.dump();
}

TEST(FilesAndManual, DirectoryOfAFolderDrive) {
    ScratchFolder folder{"directory"};
    const fs::path b = folder.root() / "b";
    fs::create_directory(b);
    // The first eight names fit the DOS form of eight characters and three. The last three do not,
    // and must be missing from the listing, like the folder made below.
    for (const char* name : {"alpha", "Beta.tx", "C.D", "DELTA.TXT", "E", "F.ABC", "golf.man", "HOTEL",
                             "not a dos name", "much-too-long.name", ".hidden"})
        std::ofstream(b / name) << "x";
    fs::create_directory(b / "FOLDER");

    ProgramOptions options;
    options.env = {"KORVELLA_DRIVE_B=" + b.string()};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"d"});
    ASSERT_TRUE(screen.wait_for_text(23, 49, "ENTER DRIVE TO LIST (A-D):")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(23, 76)) << screen.dump();
    screen.keys({"b"});
    ASSERT_TRUE(screen.wait_for_text(25, 24, "   Press <SPACE BAR> to continue   ")) << screen.dump();
    const std::vector<std::string> rows = screen.lines();
    // Each entry takes 13 columns: eight for the name, four for the dot and extension, and a
    // blank. Six make 78, and two blanks fill the row to 80.
    EXPECT_EQ(rows[0], "ALPHA        BETA    .TX  C       .D   DELTA   .TXT E            F       .ABC   ");
    std::string second = "GOLF    .MAN HOTEL       ";
    second.resize(80, ' ');
    EXPECT_EQ(rows[1], second);
    // rows counts from 0, so these are screen rows 3 to 24. A name that should have been left out
    // would show up here or in the two rows above.
    for (int row = 2; row < 24; ++row) EXPECT_EQ(rows[static_cast<std::size_t>(row)], std::string(80, ' ')) << row;
    EXPECT_EQ(screen.cursor(), (std::pair{25, 57}));

    // Only the Space bar brings the screen back.
    screen.keys({"Enter", "Escape", "F6"});
    // The wait gives a wrongly accepted key time to act before the screen is compared.
    EXPECT_TRUE(screen.stays_unchanged(screen.lines(), 300ms)) << screen.dump();
    screen.keys({"Space"});
    // The listing covered the whole screen, so both the fixed layout and the menu inside it have
    // to be drawn again.
    ASSERT_TRUE(screen.wait_for_text(6, 14, "NAME EDITING AREA")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(8, 49, "D - DISPLAY")) << screen.dump();
    at_menu(screen);
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_NE(screen.wait_for_exit(), "") << screen.dump();
}

// 160 files are more than the 144 of a screen: the first page waits for
// the Space bar, the second ends the listing as a short one does.
TEST(FilesAndManual, DirectoryOfAFullDriveGoesAPageAtATime) {
    ScratchFolder folder{"directory-pages"};
    const fs::path b = folder.root() / "b";
    fs::create_directory(b);
    // Adding 1000 gives every name four digits, so order by name is also order by number: F1001 to
    // F1160.
    for (int i = 1; i <= 160; ++i) std::ofstream(b / ("F" + std::to_string(1000 + i))) << "x";
    ProgramOptions options;
    options.env = {"KORVELLA_DRIVE_B=" + b.string()};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"d", "b"});
    const std::string more = "   Press <SPACE BAR> for more, <Esc> to end   ";
    ASSERT_TRUE(screen.wait_for_text(25, 18, more)) << screen.dump();
    EXPECT_EQ(screen.text_at(1, 1, 12), "F1001       ") << "nothing scrolled away";
    // A page is 24 rows of six. The sixth entry starts at column 1 + 5 * 13 = 66, so the 144th,
    // F1144, closes row 24.
    EXPECT_EQ(screen.text_at(24, 66, 12), "F1144       ");
    // lines_with_colours counts from 0, so 24 is screen row 25. The sequence before the text
    // selects a white background, which shows that the prompt is drawn in inverse.
    EXPECT_NE(screen.lines_with_colours().at(24).find("\x1b[47m" + more), std::string::npos)
        << screen.lines_with_colours().at(24);

    screen.keys({"Enter"});  // only the Space bar goes on
    EXPECT_TRUE(screen.stays_unchanged(screen.lines(), 300ms)) << screen.dump();
    screen.keys({"Space"});
    ASSERT_TRUE(screen.wait_for_text(25, 24, "   Press <SPACE BAR> to continue   ")) << screen.dump();
    EXPECT_EQ(screen.text_at(1, 1, 12), "F1145       ");
    // 160 - 144 leaves 16 entries: two full rows and four on row 3, the last of them at column 1 +
    // 3 * 13 = 40.
    EXPECT_EQ(screen.text_at(3, 40, 12), "F1160       ");
    // A blank row 4 shows that the first page was cleared and not just written over.
    EXPECT_EQ(screen.text_at(4, 1, 80), std::string(80, ' '));
    screen.keys({"Space"});
    ASSERT_TRUE(screen.wait_for_text(8, 49, "D - DISPLAY")) << screen.dump();
    at_menu(screen);

    // Esc at a full page ends the listing there.
    screen.keys({"d", "b"});
    ASSERT_TRUE(screen.wait_for_text(25, 18, more)) << screen.dump();
    // The second page must not appear: the layout comes back at once, with no further prompt.
    screen.keys({"Escape"});
    ASSERT_TRUE(screen.wait_for_text(6, 14, "NAME EDITING AREA")) << screen.dump();
    at_menu(screen);
}

// With nothing to list there is no page to leave, so the message and the menu come up without a
// press of the Space bar.
TEST(FilesAndManual, DirectoryOfAnEmptyDriveShowsFileNotFound) {
    ScratchFolder folder{"directory-empty"};
    const fs::path c = folder.root() / "c";
    fs::create_directory(c);
    ProgramOptions options;
    options.env = {"KORVELLA_DRIVE_C=" + c.string()};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"d", "c"});
    ASSERT_TRUE(screen.wait_for_text(20, 10, "FILE NOT FOUND ON DISK")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_text(8, 49, "D - DISPLAY")) << screen.dump();
    at_menu(screen);
}

TEST(FilesAndManual, OPrintsTheManualToThePrinterFile) {
    ScratchFolder folder{"manual"};
    const std::string manual = file_bytes(fs::path(KVA_SOURCE_DIR) / "samples" / "KVAOWN.MAN");
    // A missing sample would read as empty, and the comparison below would then expect nothing but
    // the form feed.
    ASSERT_GT(manual.size(), 1000u);
    // Written in binary so that the copy keeps the manual's line ends byte for byte. The stream
    // closes with the statement, before the program starts.
    std::ofstream(folder.drive() / "KVAOWN.MAN", std::ios::binary) << manual;

    TmuxScreen screen{folder};
    at_menu(screen);
    screen.keys({"o"});
    ASSERT_TRUE(screen.wait_for_text(9, 51, "PRINT 'MINI' OWNERS MANUAL")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(23, 53)) << screen.dump();
    // The Space bar is what starts the printing; O by itself only shows the question.
    screen.keys({"Space"});
    ASSERT_TRUE(screen.wait_for_text(8, 49, "D - DISPLAY")) << screen.dump();
    at_menu(screen);
    // Every line as it stands in the file (CR LF), then a form feed.
    EXPECT_EQ(file_bytes(folder.printer_file()), manual + "\f\r\n");

    // Any other key leaves the printer alone.
    screen.keys({"o"});
    ASSERT_TRUE(screen.wait_for_text(9, 51, "PRINT 'MINI' OWNERS MANUAL")) << screen.dump();
    screen.keys({"Escape"});
    at_menu(screen);
    // Compared as a whole: a second copy, or even one more form feed, would make the file longer
    // than this.
    EXPECT_EQ(file_bytes(folder.printer_file()), manual + "\f\r\n");
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_NE(screen.wait_for_exit(), "") << screen.dump();
}

// Printing to a CUPS server that does not answer (stopped), Esc ends the
// wait: the printout fails at once and says why; the job is cancelled,
// and nothing prints once the server goes on.
TEST(FilesAndManual, EscEndsTheWaitForACupsServerThatDoesNotAnswer) {
    test::TestCupsd cupsd;
    if (!cupsd.skip_reason().empty()) GTEST_SKIP() << "no CUPS scheduler: " << cupsd.skip_reason();
    ScratchFolder folder{"cups-wait"};
    std::ofstream(folder.drive() / "KVAOWN.MAN", std::ios::binary) << "The manual\r\n";
    ProgramOptions options;
    options.printer = "cups:kvapdf";
    options.env = {std::string("CUPS_SERVER=") + std::getenv("CUPS_SERVER")};
    TmuxScreen screen{folder, options};
    at_menu(screen);
    screen.keys({"o"});
    ASSERT_TRUE(screen.wait_for_cursor(23, 53)) << screen.dump();
    cupsd.freeze();
    // The manual is drawn as a PDF and then handed to the server, which
    // does not answer: Esc until the wait ends (an Esc that comes while
    // the lines are drawn stops the printout there, which is then sent).
    screen.keys({"Space"});
    bool problem = false;
    for (int i = 0; i < 60 && !problem; ++i) {
        screen.keys({"Escape"});
        problem = screen.wait_for_text(20, 18, "PRINTER PROBLEM", std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(problem) << screen.dump();
    cupsd.resume();
    at_menu(screen);
    screen.keys({"x"});
    ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
    screen.keys({"Space"});
    EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
    EXPECT_NE(screen.program_stderr().find(": CUPS kvapdf: the wait for the CUPS server "), std::string::npos)
        << screen.program_stderr();
    EXPECT_NE(screen.program_stderr().find(" was ended with Esc"), std::string::npos) << screen.program_stderr();
    EXPECT_EQ(cupsd.jobs_to_print(), 0);
    EXPECT_TRUE(cupsd.jobs().empty());
}

// Runs the program with one argument and no terminal; its output and status.
std::pair<std::string, int> run_with(const std::string& argument, const std::string& program = KVA_BINARY) {
    // argument goes to the shell unquoted, so it must be a plain word. Error output is joined to
    // the normal output, and with no terminal for input the program cannot wait for a key.
    const std::string command = "'" + program + "' " + argument + " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    std::string out;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // -1 stands for a program that was ended by a signal, so it cannot be mistaken for an exit
    // status.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(FilesAndManual, HelpAndVersionAnswerWithoutAScreen) {
    auto [version, version_status] = run_with("--version");
    EXPECT_EQ(version_status, 0);
    EXPECT_TRUE(version.starts_with("korvella ")) << version;
    EXPECT_EQ(version.find('\x1B'), std::string::npos) << "no terminal control";

    auto [help, help_status] = run_with("--help");
    EXPECT_EQ(help_status, 0);
    EXPECT_TRUE(help.starts_with("Usage: korvella")) << help;
    EXPECT_EQ(help.find('\x1B'), std::string::npos);

    auto [wrong, wrong_status] = run_with("-n");
    EXPECT_EQ(wrong_status, 2);
    EXPECT_EQ(wrong, "korvella: unknown option '-n'\nUsage: korvella [NAMEFILE]\n       korvella -h | --help | -V | --version\n");

    // The argument quoted back sets no window title and clears nothing.
    auto [escaped, escaped_status] = run_with("\"$(printf -- '-X\\033]0;T\\007\\033[2J')\"");
    EXPECT_EQ(escaped_status, 2);
    EXPECT_TRUE(escaped.starts_with("korvella: unknown option '-X\\x1B]0;T\\x07\\x1B[2J'\n")) << escaped;
}

TEST(FilesAndManual, InstallPutsTheProgramsTheManualAndTheManualPagesInPlace) {
    ScratchFolder folder{"install"};
    const fs::path prefix = folder.root() / "prefix";
    const std::string command = std::string("DESTDIR= '") + KVA_CMAKE_COMMAND + "' --install '" + KVA_BUILD_DIR +
                                "' --prefix '" + prefix.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* program : {"bin/korvella", "bin/kvatool"}) {
        const fs::path path = prefix / program;
        EXPECT_TRUE(fs::exists(path)) << program;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    EXPECT_EQ(file_bytes(prefix / "share/korvella/KVAOWN.MAN"),
              file_bytes(fs::path(KVA_SOURCE_DIR) / "samples" / "KVAOWN.MAN"));
    for (const char* page : {"share/man/man1/korvella.1", "share/man/man1/kvatool.1"})
        EXPECT_TRUE(file_bytes(prefix / page).starts_with(".TH ")) << page;
    // The README and the tour's samples, which the manual page points to.
    for (const char* sample : {"names.csv", "LETTER.TXT", "RETURN.TXT"})
        EXPECT_EQ(file_bytes(prefix / "share/doc/korvella/examples" / sample),
                  file_bytes(fs::path(KVA_SOURCE_DIR) / "samples" / sample))
            << sample;
    EXPECT_EQ(file_bytes(prefix / "share/doc/korvella/README.md"), file_bytes(fs::path(KVA_SOURCE_DIR) / "README.md"));
    for (const char* module : {"libkvapdf.so", "libkvatranslit.so"}) {
        bool found = false;
        for (const auto& e : fs::recursive_directory_iterator(prefix))
            found = found || (e.path().filename() == module && e.path().parent_path().filename() == "korvella");
        EXPECT_TRUE(found) << module;
    }
    auto [version, status] = run_with("--version", (prefix / "bin/korvella").string());
    EXPECT_EQ(status, 0) << version;
    EXPECT_TRUE(version.starts_with("korvella ")) << version;
}

}  // namespace
}  // namespace kva::e2e
