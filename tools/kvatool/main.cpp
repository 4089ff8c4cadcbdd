// kvatool: the command line in, the exit status out.
#include <iostream>
#include <string>
#include <vector>

#include "kvatool/kvatool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kva::kvatool::run(args, std::cout, std::cerr);
}
