// kvatool sheets: the label sheets of the installed template library.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sheets.h"

namespace kva::kvatool {
namespace {

TEST(KvatoolSheets, ListsTheSheetsThatMentionTheWord) {
    std::ostringstream out, err;
    EXPECT_EQ(run({"sheets", "l7160"}, out, err), EXIT_OK);
    EXPECT_EQ(out.str(),
              "Avery L7160              A4         3 x 7   64.0 x 38.1 mm     Mailing labels (as Avery 7160)\n");
    EXPECT_EQ(err.str(), "");

    std::ostringstream all;
    EXPECT_EQ(run({"sheets"}, all, err), EXIT_OK);
    EXPECT_NE(all.str().find("\nAvery 5160               US-Letter  3 x 10  66.7 x 25.4 mm     Address Labels\n"),
              std::string::npos);
}

TEST(KvatoolSheets, NoMatchOrNoLibraryIsAFailure) {
    std::ostringstream out, err;
    EXPECT_EQ(run({"sheets", "no-such-sheet-at-all"}, out, err), EXIT_FAILED);
    EXPECT_NE(err.str().find("no label sheet matches \"no-such-sheet-at-all\""), std::string::npos) << err.str();

    std::ostringstream out2, err2;
    EXPECT_EQ(list_sheets("", out2, err2, "/no/such/templates"), EXIT_FAILED);
    EXPECT_EQ(out2.str(), "");
    EXPECT_NE(err2.str().find("/no/such/templates"), std::string::npos) << err2.str();

    std::ostringstream out3, err3;
    EXPECT_EQ(run({"sheets", "a", "b"}, out3, err3), EXIT_USAGE);
}

}  // namespace
}  // namespace kva::kvatool
