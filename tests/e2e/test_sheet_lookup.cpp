// kvatool sheets as the user runs it: on a fresh sheet index the look-up
// loads neither the sheets module nor libxml2, and says what the files say.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    std::string out, loaded;  // standard output; the libraries the loader opened
    int status = -1;
};

// kvatool with its arguments, the loader telling on standard error what it
// opens (LD_DEBUG=files).
ToolRun kvatool(const fs::path& cache, const std::string& arguments) {
    const fs::path loaded = cache / "loaded.txt";
    const std::string command = "XDG_CACHE_HOME='" + cache.string() + "' LD_DEBUG=files '" +
                                std::string(KVA_TOOL_BINARY) + "' " + arguments + " 2>'" + loaded.string() +
                                "' </dev/null";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* file = std::fopen(loaded.c_str(), "r");
    if (file != nullptr) {
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) run.loaded.append(buffer, n);
        std::fclose(file);
    }
    return run;
}

TEST(SheetLookup, AFreshIndexAnswersWithoutTheTemplateReader) {
    if (std::string(KVA_TOOL_BINARY).empty()) GTEST_SKIP() << "kvatool is not built";
    std::string pattern = (fs::temp_directory_path() / "kva-sheet-lookup-XXXXXX").string();
    const fs::path cache = ::mkdtemp(pattern.data());

    const ToolRun first = kvatool(cache, "sheets 5160");  // no index: the files are read and it is made
    ASSERT_EQ(first.status, 0) << first.loaded.substr(0, 2000);
    EXPECT_NE(first.out.find("\nAvery 5160 "), std::string::npos) << first.out;
    EXPECT_NE(first.loaded.find("libkvasheets.so"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(cache / "korvella" / "sheets.index"));

    const ToolRun second = kvatool(cache, "sheets 5160");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.loaded.find("libkvasheets.so"), std::string::npos);
    EXPECT_EQ(second.loaded.find("libxml2"), std::string::npos);
    fs::remove_all(cache);
}

}  // namespace
