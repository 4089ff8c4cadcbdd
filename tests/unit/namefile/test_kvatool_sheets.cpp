// kvatool sheets: the label sheets of the installed template library.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sheets.h"
#include "kvatool/text_convert.h"

namespace kva::kvatool {
namespace {

// The word is matched without regard to case: "l7160" finds L7160. With no word the whole library
// is listed.
TEST(KvatoolSheets, ListsTheSheetsThatMentionTheWord) {
    std::ostringstream out, err;
    EXPECT_EQ(run({"sheets", "l7160"}, out, err), EXIT_OK);
    EXPECT_EQ(out.str(),
              "Avery L7160              A4         3 x 7   64.0 x 38.1 mm     Mailing labels (as Avery 7160)\n");
    EXPECT_EQ(err.str(), "");

    std::ostringstream all;
    EXPECT_EQ(run({"sheets"}, all, err), EXIT_OK);
    // The line break at the start of the wanted text makes the row begin a line, and so does not
    // allow it to be the first of the list.
    EXPECT_NE(all.str().find("\nAvery 5160               US-Letter  3 x 10  66.7 x 25.4 mm     Address Labels\n"),
              std::string::npos);
}

TEST(KvatoolSheets, NoMatchOrNoLibraryIsAFailure) {
    std::ostringstream out, err;
    EXPECT_EQ(run({"sheets", "no-such-sheet-at-all"}, out, err), EXIT_FAILED);
    EXPECT_NE(err.str().find("no label sheet matches \"no-such-sheet-at-all\""), std::string::npos) << err.str();

    std::ostringstream out2, err2;
    // The last argument names the folder to read, which lets the test point at one that does not
    // exist. The message must name that folder, and nothing may reach the output.
    EXPECT_EQ(list_sheets("", out2, err2, "/no/such/templates"), EXIT_FAILED);
    EXPECT_EQ(out2.str(), "");
    EXPECT_NE(err2.str().find("/no/such/templates"), std::string::npos) << err2.str();

    // Two words are a usage error, unlike a single word that matches nothing.
    std::ostringstream out3, err3;
    EXPECT_EQ(run({"sheets", "a", "b"}, out3, err3), EXIT_USAGE);
}

// The templates and the word are text from outside: no control of theirs
// reaches the terminal.
TEST(KvatoolSheets, TextFromTemplatesAndTheWordIsShownHarmless) {
    namespace fs = std::filesystem;
    // mkdtemp writes the folder's final name over the six X's, so it needs a string it may change
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "kvatool_sheets_XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    // The template below gives its size as "A4"; this file defines that paper.
    std::ofstream(folder / "paper-sizes.xml") << R"(<?xml version="1.0"?>
<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" width="210mm" height="297mm"/>
</Glabels-paper-sizes>
)";
    // U+202E turns the text about; a template holding a C1 control such as
    // U+009B (the one-character CSI) is not read at all.
    std::ofstream(folder / "odd.xml") << R"(<?xml version="1.0"?>
<Glabels-templates xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Odd&#x202E;" part="P1" size="A4" description="Tags &#x202E;gnp.exe">
    <Label-rectangle id="0" width="1in" height="1in" round="0">
      <Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/>
    </Label-rectangle>
  </Template>
</Glabels-templates>
)";
    std::ostringstream out, err;
    EXPECT_EQ(list_sheets("tags", out, err, folder.string()), EXIT_OK) << err.str();
    // The three UTF-8 bytes of U+202E appear as visible escapes in both brand and description.
    // Columns are filled by the width of the escaped text: 18 characters and 7 blanks make 25.
    EXPECT_EQ(out.str(), "Odd\\xE2\\x80\\xAE P1       A4         1 x 1   25.4 x 25.4 mm     "
                         "Tags \\xE2\\x80\\xAEgnp.exe\n");

    std::ostringstream none, why;
    // The word itself holds an escape character and U+202E, and the message must show both as
    // text. The folder's name goes through harmless() as well.
    EXPECT_EQ(list_sheets("\x1B[2J\xE2\x80\xAE", none, why, folder.string()), EXIT_FAILED);
    EXPECT_EQ(why.str(), "kvatool: no label sheet matches \"\\x1B[2J\\xE2\\x80\\xAE\" in " + harmless(folder.string()) + "\n");
    fs::remove_all(folder);
}

// Templates that were skipped are named on standard error with the
// reason, beside the sheets that were read; with none read it fails.
TEST(KvatoolSheets, SkippedTemplatesAreNamedWithTheirReason) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kva-sheets-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    // Opening a FIFO to read normally waits for a writer, so an attempt to read this one as a
    // template could hang. It is expected to be skipped by its file type.
    ASSERT_EQ(::mkfifo((folder / "b.xml").c_str(), 0600), 0);
    std::ostringstream out, err;
    // The skipped file is reported first, then the failure, since no template was read.
    EXPECT_EQ(list_sheets("", out, err, folder.string()), EXIT_FAILED);
    EXPECT_EQ(err.str(), "kvatool: skipped " + (folder / "b.xml").string() + ": not a regular file\n" +
                             "kvatool: no label-sheet templates in " + folder.string() + "\n");

    // The size "Other" carries its own width and height, so this folder needs no paper list.
    std::ofstream(folder / "good.xml") << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="Good" size="Other" width="4in" height="2in" _description="Plain">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
    std::ostringstream out2, err2;
    // One readable template is enough for success, and the skipped file is still named.
    EXPECT_EQ(list_sheets("", out2, err2, folder.string()), EXIT_OK);
    // 2 x 1 comes from nx and ny, and the one-inch label is shown as 25.4 mm; the sheet's own 4 by
    // 2 inches are not listed.
    EXPECT_EQ(out2.str(), "Test Good                Other      2 x 1   25.4 x 25.4 mm     Plain\n");
    EXPECT_EQ(err2.str(), "kvatool: skipped " + (folder / "b.xml").string() + ": not a regular file\n");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kva::kvatool
