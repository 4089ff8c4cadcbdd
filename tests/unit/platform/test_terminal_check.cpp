/*
 * Checks which terminal names terminal_refusal turns down: a refusal comes back as a text that
 * quotes the name, and nullopt covers both the usable terminals and the names it leaves to others.
 */
#include "platform/terminal/terminal_check.h"

#include <gtest/gtest.h>

namespace kva::platform {
namespace {

TEST(TerminalCheck, ATerminalThatCannotPlaceTheCursorIsRefusedByName) {
    auto refusal = terminal_refusal("dumb");
    // The next line looks inside the refusal, so the test has to end here when there is none.
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("the terminal \"dumb\" cannot place the cursor"), std::string::npos) << *refusal;
}

TEST(TerminalCheck, FullScreenTerminalsAreTaken) {
    for (const char* term : {"xterm-256color", "vt100", "linux", "screen", "tmux-256color"})
        EXPECT_EQ(terminal_refusal(term), std::nullopt) << term;
}

// Opening the screen reports these in its own words.
TEST(TerminalCheck, UnknownOrMissingTerminalsAreLeftToTheScreen) {
    for (const char* term : {static_cast<const char*>(nullptr), "", "no-such-terminal-kva"})
        EXPECT_EQ(terminal_refusal(term), std::nullopt) << (term ? term : "(unset)");
}

}  // namespace
}  // namespace kva::platform
