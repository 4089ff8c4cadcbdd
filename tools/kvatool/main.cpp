// kvatool: the command line in, the exit status out. Everything written to
// standard error goes through a filter that makes it safe for a terminal:
// the notes hold names, paths and reasons from outside. Standard output
// carries data (CSV, vCard, PDF) byte for byte; its messages make their
// outside text safe as they are written.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"
#include "text/terminal_text.h"

namespace {

// std::cerr through the filter while it lives.
class SafeStandardError {
public:
    SafeStandardError() : filter_(std::cerr.rdbuf()), raw_(std::cerr.rdbuf(&filter_)) {}
    ~SafeStandardError() {
        filter_.finish();
        std::cerr.rdbuf(raw_);
    }
    SafeStandardError(const SafeStandardError&) = delete;
    SafeStandardError& operator=(const SafeStandardError&) = delete;

private:
    kva::platform::TerminalTextFilter filter_;
    std::streambuf* raw_;
};

}  // namespace

int main(int argc, char** argv) {
    SafeStandardError safe_err;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return kva::kvatool::run_guarded(args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "kvatool: out of memory\n";  // not even the arguments could be copied
        return kva::kvatool::EXIT_FAILED;
    }
}
