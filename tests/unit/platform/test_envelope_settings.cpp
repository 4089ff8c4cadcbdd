// What envelope printing asks of the system: the return address file and
// the home country.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "paper/envelope.h"
#include "platform/shared/home_country.h"
#include "platform/sheets/return_address_file.h"
#include "support/pdf_words.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Only a regular file is read, and only its head; a FIFO does not hold
// the program up.
TEST(ReturnAddress, OnlyTheHeadOfARegularFileIsRead) {
    TempFolder folder;
    const std::string big = folder / "big.txt";
    std::ofstream(big) << "Club\n" << std::string(10 * MAX_RETURN_ADDRESS_BYTES, 'x') << "\nLast\n";
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string problem;
    auto lines = read_return_address(big, problem);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], "Club");
    EXPECT_EQ((*lines)[1].size(), MAX_RETURN_ADDRESS_BYTES - 5);
    for (const std::string& path : {fifo, folder.path().string(), folder / "none"}) {
        problem.clear();
        EXPECT_FALSE(read_return_address(path, problem)) << path;
        EXPECT_NE(problem, "") << path;
    }
    EXPECT_EQ(problem, "No such file or directory");
}

TEST(HomeCountry, SettingByCodeOrNameThenLocaleThenUs) {
    struct Case {
        const char* setting;
        const char* locale;
        const char* country;
        bool problem;
    };
    const Case cases[] = {
        {"de", "US", "DE", false}, {nullptr, "FR", "FR", false}, {"", "", "US", false},
        {"\x1b[", "", "US", true}, {nullptr, "X1", "US", false},
        // A country's name or its code, as people write them, means that country.
        {"Deutschland", "US", "DE", false}, {"U.S.A.", "DE", "US", false}, {"DEU", "GB", "DE", false},
        {" qz ", "GB", "QZ", false},  // a code the names do not hold
        {"Atlantis", "GB", "GB", true}, {"Q", "", "US", true},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(home_country(c.setting, c.locale, problem), c.country) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
    }
}

}  // namespace
}  // namespace kva::platform
