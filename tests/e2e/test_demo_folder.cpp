// The demo folder of `make run` (scripts/run-demo): made once from the
// samples, kept as the user left it on later runs, made afresh by
// `make demo-reset`; and the steps of the front door (scripts/step), one
// progress line each, their output shown only when they fail.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the script without a terminal: the folder is seen to before the
// program starts, which then refuses to run without a terminal.
int run_demo(const std::string& option, const fs::path& demo) {
    const std::string build = fs::path(KVA_BINARY).parent_path().string();
    const std::string command = quoted(KVA_SOURCE_DIR "/scripts/run-demo") + option + " " + quoted(build) + " " +
                                quoted(demo.string()) + " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoFolder, IsMadeOnceKeptAsLeftAndMadeAfreshOnReset) {
    ScratchFolder folder{"demo-folder"};
    const fs::path demo = folder.root() / "demo";

    run_demo("", demo);
    ASSERT_TRUE(fs::exists(demo / "DEMO"));
    EXPECT_TRUE(fs::exists(demo / "LETTER.TXT"));
    EXPECT_TRUE(fs::exists(demo / "KVAOWN.MAN"));
    const std::string made = read_file(demo / "DEMO");
    ASSERT_FALSE(made.empty());

    // What the user stored there is still there at the next run.
    const std::string stored = made + std::string(256, 'x');
    write_file(demo / "DEMO", stored);
    write_file(demo / "MINE", "my own list");
    run_demo("", demo);
    EXPECT_EQ(read_file(demo / "DEMO"), stored);
    EXPECT_EQ(read_file(demo / "MINE"), "my own list");

    EXPECT_EQ(run_demo(" --reset", demo), 0);
    EXPECT_EQ(read_file(demo / "DEMO"), made);
    EXPECT_FALSE(fs::exists(demo / "MINE"));
    EXPECT_FALSE(fs::exists(folder.root() / "demo.new")) << "nothing left beside it";
}

struct StepRun {
    std::string out;
    std::string err;
    int status;
};

// Runs scripts/step with a command of sh; what it printed on each stream.
StepRun run_step(const fs::path& folder, const std::string& shell_command) {
    const fs::path out = folder / "out.txt", err = folder / "err.txt";
    const std::string command = quoted(KVA_SOURCE_DIR "/scripts/step") + " 'Building' " +
                                quoted((folder / "logs" / "build.log").string()) + " sh -c " + quoted(shell_command) +
                                " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int status = std::system(command.c_str());
    return {read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(DemoFolder, AFrontDoorStepShowsOneLineAndTheCompilerOnlyWhenItFails) {
    ScratchFolder folder{"front-door-step"};
    const fs::path log = folder.root() / "logs" / "build.log";

    StepRun quiet = run_step(folder.root(), "echo 'x.cpp:1: warning: unused'; echo more >&2");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.out.starts_with("Building ... done (")) << quiet.out;
    EXPECT_EQ(quiet.out.find('\n'), quiet.out.size() - 1) << "one line: " << quiet.out;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(log), "x.cpp:1: warning: unused\nmore\n") << "both streams kept in the log";

    StepRun failed = run_step(folder.root(), "echo 'x.cpp:2: error: expected ;'; echo 'make: *** [all] Error 1' >&2; exit 3");
    EXPECT_EQ(failed.status, 3) << "the command's own status";
    EXPECT_EQ(failed.out, "Building ... FAILED\n");
    EXPECT_NE(failed.err.find("x.cpp:2: error: expected ;\nmake: *** [all] Error 1\n"), std::string::npos)
        << "the whole output: " << failed.err;
    EXPECT_NE(failed.err.find(log.string()), std::string::npos) << "where the log is";
}

}  // namespace
}  // namespace kva::e2e
