// Terminal benchmark: korvella in a real pseudo-terminal (80 x 25,
// TERM=xterm-256color). Measures the CPU time it uses while it waits for a
// key, how many bytes it sends to the terminal for each character typed
// into a field, and how soon a lone Esc is answered.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "pty_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kva::bench;

constexpr auto IDLE_SPAN = 2s;
constexpr std::string_view FIELD_TEXT = "MAILLIST";

}  // namespace

int main() {
    char pattern[] = "/tmp/kva-bench-terminal-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path folder = pattern;
    int rc = 0;
    {
        PtyProgram program(folder);
        if (!program.read_until_text("SELECT BY LETTER:")) {
            std::fprintf(stderr, "korvella did not show its menu\n");
            rc = 1;
        } else {
            program.read_until_quiet();

            // (1) Idle: waiting at the menu prompt.
            double before = cpu_seconds(program.pid());
            const auto start = Clock::now();
            std::size_t idle_bytes = program.read_for(std::chrono::duration_cast<std::chrono::milliseconds>(IDLE_SPAN));
            double span = std::chrono::duration<double>(Clock::now() - start).count();
            double used = cpu_seconds(program.pid()) - before;
            std::printf("idle CPU over %.1f s: %.3f s\n", span, used);
            std::printf("bytes sent while idle: %zu\n", idle_bytes);

            // (2) Typing into the new-file-name field of C (create).
            program.forget_output();
            program.send("c");
            if (!program.read_until_text("NEW FILE:")) {
                std::fprintf(stderr, "the new-file-name field did not appear\n");
                rc = 1;
            } else {
                program.read_until_quiet();
                std::size_t total = 0;
                for (char c : FIELD_TEXT) {
                    program.send(std::string_view(&c, 1));
                    total += program.read_until_quiet();
                }
                std::printf("bytes per typed character: %.1f (%zu characters)\n",
                            static_cast<double>(total) / static_cast<double>(FIELD_TEXT.size()), FIELD_TEXT.size());
                // Esc leaves the field: the program has to tell a lone Esc
                // from the start of a key sequence, which takes a wait.
                program.send("\033");
                std::printf("Esc answered after: %.0f ms\n", program.time_to_output().count());
                program.read_until_quiet();
            }
            program.send("x");
            program.read_until_quiet();
            program.send("\r");  // the key the farewell waits for
            if (!program.wait_exit(5s)) std::fprintf(stderr, "korvella did not end on X\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return rc;
}
