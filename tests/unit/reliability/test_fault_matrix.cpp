// The fault matrices: every disk operation of every command failing with
// each of 53, 58, 61, 70, 71 and 72, and the printer failing at every byte
// of each printout (the rows are in tests/reliability/fault_matrix.cpp).
#include <gtest/gtest.h>

#include "reliability/fault_matrix.h"

namespace kva::reliability {
namespace {

// Lists at most 20 problems and counts the rest: 23 give 20 lines and "... and 3 more".
std::string told(const MatrixResult& r) {
    std::string t;
    for (std::size_t i = 0; i < r.problems.size() && i < 20; ++i) t += r.problems[i] + "\n";
    if (r.problems.size() > 20) t += "... and " + std::to_string(r.problems.size() - 20) + " more\n";
    return t;
}

// Makes a name GoogleTest accepts, with an underscore for each other character. Scenarios of one
// suite that differ only in such characters, as "a b" and "a-b", would get the same name and
// clash.
std::string test_name(const Scenario& sc) {
    std::string t;
    // The cast is needed because isalnum is undefined for a negative char.
    for (char c : std::string(sc.name)) t += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return t;
}

class DiskFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DiskFaults, RightMessageAndEverySavedNameKept) {
    const Scenario& sc = disk_scenarios()[GetParam()];
    MatrixResult r = run_disk_matrix(sc);
    EXPECT_TRUE(r.problems.empty()) << told(r);
    // Every planned fault must really have struck; otherwise a case whose fault never came would
    // pass as if it had been survived.
    EXPECT_EQ(r.struck, r.cases);
}

// The parameter is an index into the scenarios, so a scenario added there is tested without a
// change here.
INSTANTIATE_TEST_SUITE_P(EveryCommand, DiskFaults, ::testing::Range<std::size_t>(0, disk_scenarios().size()),
                         [](const auto& param_info) { return test_name(disk_scenarios()[param_info.param]); });

class PrinterFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PrinterFaults, RightMessageAndTheNextPrintoutWhole) {
    const Scenario& sc = print_scenarios()[GetParam()];
    MatrixResult r = run_print_matrix(sc);
    EXPECT_TRUE(r.problems.empty()) << told(r);
    // With no cases at all, the comparison below would hold as 0 == 0 and prove nothing.
    EXPECT_GT(r.cases, 0);
    EXPECT_EQ(r.struck, r.cases);
}

INSTANTIATE_TEST_SUITE_P(EveryPrintout, PrinterFaults, ::testing::Range<std::size_t>(0, print_scenarios().size()),
                         [](const auto& param_info) { return test_name(print_scenarios()[param_info.param]); });

class PdfFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PdfFaults, RightMessageNoPdfLeftOfTheFailedOneAndTheNextWhole) {
    const Scenario& sc = pdf_scenarios()[GetParam()];
    MatrixResult r = run_pdf_matrix(sc);
    EXPECT_TRUE(r.problems.empty()) << told(r);
    EXPECT_GT(r.cases, 0);
    // A fault that was never met would say nothing about leftover files.
    EXPECT_EQ(r.struck, r.cases);
}

INSTANTIATE_TEST_SUITE_P(EveryPrintout, PdfFaults, ::testing::Range<std::size_t>(0, pdf_scenarios().size()),
                         [](const auto& param_info) { return test_name(pdf_scenarios()[param_info.param]); });

}  // namespace
}  // namespace kva::reliability
