// The fault matrices as figures (scripts/fault-matrix): for each command
// and printout, its operations (or bytes), the cases run and how many of
// them broke a check. The exit status is 1 when any did.
#include <iostream>

#include "reliability/fault_matrix.h"

int main() {
    using namespace kva::reliability;
    long cases = 0, broken = 0;
    auto report = [&](const char* kind, const Scenario& sc, const MatrixResult& r) {
        std::cout << kind << "\t" << sc.name << "\t" << r.operations << "\t" << r.cases << "\t" << r.problems.size() << "\n";
        for (const auto& p : r.problems) std::cerr << p << "\n";
        cases += r.cases;
        broken += static_cast<long>(r.problems.size());
    };
    for (const Scenario& sc : disk_scenarios()) report("disk", sc, run_disk_matrix(sc));
    for (const Scenario& sc : print_scenarios()) report("printer", sc, run_print_matrix(sc));
    for (const Scenario& sc : pdf_scenarios()) report("PDF printer", sc, run_pdf_matrix(sc));
    std::cout << "total\t\t\t" << cases << "\t" << broken << "\n";
    return broken == 0 ? 0 : 1;
}
