// The PDF module as the programs load it: the real libkvapdf.so of this
// build, a file that is not one, and none at all.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pdf/pdf_module.h"
#include "platform/shared/device_error.h"
#include "support/test_cupsd.h"
#include "version.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

std::string error_of(const std::vector<std::string>& candidates) {
    try {
        load_pdf_module(candidates);
    } catch (const PdfModuleError& e) {
        return e.what();
    }
    return "";
}

TEST(PdfModule, TheBuiltModuleLoadsAndMakesAPdf) {
    const PdfModule& module = load_pdf_module({"/no/such/libkvapdf.so", KVA_PDF_MODULE_FILE});
    EXPECT_STREQ(module.version, KVA_VERSION);
    std::string pdf;
    auto printout = module.make_printout(
        [&](const unsigned char* data, std::size_t size) {
            pdf.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        A4_PAPER, nullptr);
    printout->write("Hello\r\n");
    printout->finish();
    EXPECT_EQ(printout->pages(), 1);
    EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 20);
}

// The module sends CUPS jobs; its failures are the program's DeviceError.
TEST(PdfModule, TheBuiltModuleSendsACupsJob) {
    test::TestCupsd cupsd;
    if (!cupsd.skip_reason().empty()) GTEST_SKIP() << "no CUPS scheduler: " << cupsd.skip_reason();
    const PdfModule& module = load_pdf_module({KVA_PDF_MODULE_FILE});
    auto job = module.start_cups_job({"kvapdf", "KORVELLA manual", "text/plain;charset=utf-8", std::nullopt, {}});
    job->write("Grüße\r\n");
    job->finish();
    const auto jobs = cupsd.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "KORVELLA manual");
    EXPECT_EQ(jobs[0].data, "Grüße\r\n");
    try {
        module.start_cups_job({"nope", "x", "text/plain", std::nullopt, {}});
        ADD_FAILURE() << "a job on a queue that is not there";
    } catch (const DeviceError& e) {
        EXPECT_STREQ(e.what(), "CUPS nope: no such queue (lpstat -p lists the queues)");
    }
}

TEST(PdfModule, AMissingOrBrokenModuleSaysSoAndNothingElse) {
    EXPECT_EQ(error_of({"/no/such/a.so", "/no/such/b.so"}),
              "no PDF module (looked for /no/such/a.so, /no/such/b.so)");

    const fs::path broken = fs::temp_directory_path() / ("kva-broken-" + std::to_string(::getpid()) + ".so");
    std::ofstream(broken) << "not a library\n";
    // The first module there is the one used: a broken one is not passed over.
    const std::string why = error_of({broken.string(), KVA_PDF_MODULE_FILE});
    EXPECT_TRUE(why.starts_with("no PDF module: ")) << why;
    EXPECT_NE(why.find(broken.string()), std::string::npos) << why;
    fs::remove(broken);

    // A library that is not the module.
    const std::string other = error_of({"/lib/x86_64-linux-gnu/libm.so.6"});
    if (fs::exists("/lib/x86_64-linux-gnu/libm.so.6")) {
        EXPECT_EQ(other, "/lib/x86_64-linux-gnu/libm.so.6 is not the PDF module of KORVELLA " KVA_VERSION);
    }
}

}  // namespace
}  // namespace kva::platform
