// Long runs of random keys (scripts/random-keys): many seeds, each a run
// of the whole program on the fake platform, a third of them with disk and
// printer faults now and then (half of those with a printer that drops a
// cut-off printout, as a spooler does), a few with too little memory for a
// name.
//
//   random_keys [--keys N] [--per-run N] [--first-seed S]
//
// Prints one line of figures per kind of run and a total; the exit status
// is 1 when any check failed (the problems are printed).
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "reliability/random_keys.h"

int main(int argc, char** argv) {
    long keys = 1000000, per_run = 20000;
    unsigned first_seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--keys") keys = std::atol(argv[i + 1]);
        else if (a == "--per-run") per_run = std::atol(argv[i + 1]);
        else if (a == "--first-seed") first_seed = static_cast<unsigned>(std::atol(argv[i + 1]));
        else {
            std::cerr << "usage: random_keys [--keys N] [--per-run N] [--first-seed S]\n";
            return 2;
        }
    }
    kva::reliability::RandomKeysResult total;
    long runs = 0, failed = 0;
    for (unsigned seed = first_seed; total.keys < keys; ++seed) {
        kva::reliability::RandomKeysOptions o;
        o.seed = seed;
        o.keys = std::min(per_run, keys - total.keys);
        o.disk_faults = seed % 3 == 0;
        o.printer_faults = seed % 3 == 0;
        o.low_memory = seed % 10 == 7;
        o.spooler = seed % 6 == 3;
        auto r = kva::reliability::run_random_keys(o);
        ++runs;
        total.keys += r.keys;
        total.commands += r.commands;
        total.checks += r.checks;
        total.disk_faults += r.disk_faults;
        total.printer_faults += r.printer_faults;
        total.starts += r.starts;
        for (auto& [k, v] : r.commands_by_name) total.commands_by_name[k] += v;
        for (auto& [k, v] : r.keys_by_screen) total.keys_by_screen[k] += v;
        for (auto& [k, v] : r.printouts_by_kind) total.printouts_by_kind[k] += v;
        if (!r.problems.empty()) {
            ++failed;
            std::cout << "FAILED run, seed " << seed << ":\n";
            for (const auto& p : r.problems) std::cout << "  " << p << "\n";
        }
    }
    std::cout << "keys " << total.keys << "\nruns " << runs << "\nfailed_runs " << failed << "\ncommands "
              << total.commands << "\nchecks " << total.checks << "\ndisk_faults " << total.disk_faults
              << "\nprinter_faults " << total.printer_faults << "\nprogram_starts " << total.starts << "\n";
    for (auto& [k, v] : total.commands_by_name) std::cout << "command " << k << " " << v << "\n";
    for (auto& [k, v] : total.keys_by_screen) std::cout << "screen " << k << " " << v << "\n";
    for (auto& [k, v] : total.printouts_by_kind) std::cout << "printout " << k << " " << v << "\n";
    return failed == 0 ? 0 : 1;
}
