// Random keys through the whole program, weighted to each screen, with the
// reliability checks after every command. CI runs a modest number of keys
// here; scripts/random-keys runs a million.
#include <gtest/gtest.h>

#include "reliability/random_keys.h"

namespace kva::reliability {
namespace {

std::string told(const RandomKeysResult& r) {
    std::string t;
    for (const std::string& p : r.problems) t += p + "\n";
    return t;
}

struct Kind {
    const char* name;
    RandomKeysOptions options;
};

TEST(RandomKeys, EveryCheckHoldsAfterEveryCommand) {
    const Kind kinds[] = {
        {"plain", {.seed = 0, .keys = 5000}},
        {"with disk and printer faults", {.seed = 0, .keys = 5000, .disk_faults = true, .printer_faults = true}},
        {"with a spooler that drops cut-off printouts",
         {.seed = 0, .keys = 3000, .disk_faults = true, .printer_faults = true, .spooler = true}},
        {"with too little memory", {.seed = 0, .keys = 3000, .low_memory = true}},
    };
    long commands = 0;
    for (const Kind& kind : kinds) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            RandomKeysOptions o = kind.options;
            o.seed = seed;
            RandomKeysResult r = run_random_keys(o);
            ASSERT_TRUE(r.problems.empty()) << kind.name << ":\n" << told(r);
            EXPECT_GE(r.keys, o.keys);
            commands += r.commands;
        }
    }
    EXPECT_GT(commands, 1000);
}

// Seed 9 with faults once had R fail with 70 while it rebuilt the index of
// B:NAMES: no file was in memory, but the index still held fourteen names,
// and F then printed letters for them with every field empty.
TEST(RandomKeys, AFailedOpeningLeavesNothingInTheIndex) {
    RandomKeysOptions o{.seed = 9, .keys = 15000, .disk_faults = true, .printer_faults = true};
    RandomKeysResult r = run_random_keys(o);
    EXPECT_TRUE(r.problems.empty()) << told(r);
}

}  // namespace
}  // namespace kva::reliability
