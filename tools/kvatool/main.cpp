// kvatool: the command line in, the exit status out.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return kva::kvatool::run_guarded(args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "kvatool: out of memory\n";  // not even the arguments could be copied
        return kva::kvatool::EXIT_FAILED;
    }
}
