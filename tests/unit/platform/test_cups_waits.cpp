// A CUPS queue whose scheduler stops answering (SIGSTOP): every call comes
// back with "not answering" within its time-out, Esc ends the wait, and
// a job cut off is cancelled, so that nothing of it prints once the
// scheduler goes on.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/printers/cups_printer_port.h"
#include "platform/shared/device_error.h"
#include "support/test_cupsd.h"

namespace kva::platform {
namespace {

using test::TestCupsd;

// What work threw, "" when nothing. It runs on a thread of its own: should
// it not come back within a minute (a wait without bound), the test fails
// and the scheduler is resumed so that it can.
std::string failure_of(TestCupsd& cupsd, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            work();
        } catch (const DeviceError& e) {
            return e.what();
        }
        return "";
    });
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not come back within a minute";
        cupsd.resume();
    }
    return done.get();
}

// Writes a large job until a write fails (far more than any socket holds).
void write_until_it_fails(CupsPrinterPort& port) {
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 4096; ++i) port.write(block);
}

class CupsWaits : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cupsd.skip_reason().empty()) GTEST_SKIP() << "no CUPS scheduler: " << cupsd.skip_reason();
    }
    // After the scheduler goes on: the port's end cancels what is left,
    // and the server holds no job to print and printed none.
    void expect_nothing_printed(CupsPrinterPort& port) {
        cupsd.resume();
        EXPECT_EQ(failure_of(cupsd, [&] { port.close(); }), "");
        EXPECT_EQ(cupsd.jobs_to_print(), 0);
        EXPECT_TRUE(cupsd.jobs().empty()) << "a job cut off printed";
    }

    TestCupsd cupsd;
};

TEST_F(CupsWaits, AServerStoppedBeforeTheJobIsNotAnsweringNotAMissingQueue) {
    for (CupsDocument document : {CupsDocument::text, CupsDocument::pdf}) {
        CupsPrinterPort port("kvapdf", document);
        port.open();
        cupsd.freeze();
        const std::string why = failure_of(cupsd, [&] { port.write("Hello\r\n"); });
        EXPECT_NE(why.find("is not answering"), std::string::npos) << why;
        EXPECT_EQ(why.find("no such queue"), std::string::npos) << why;
        expect_nothing_printed(port);
    }
    EXPECT_EQ(cupsd.jobs_given(), 0);
}

TEST_F(CupsWaits, AJobCutOffInTheMiddleIsCancelled) {
    CupsPrinterPort port("kvapdf", CupsDocument::text);
    port.open();
    port.write("The first lines\r\n");
    cupsd.freeze();
    const std::string why = failure_of(cupsd, [&] { write_until_it_fails(port); });
    EXPECT_NE(why.find("is not answering"), std::string::npos) << why;
    expect_nothing_printed(port);
    EXPECT_EQ(cupsd.jobs_given(), 1) << "the job was begun";

    // The next job goes as ever.
    port.open();
    port.write("Again\r\n");
    port.end_job();
    const auto jobs = cupsd.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].data, "Again\r\n");
}

// Esc ends the wait at once, also in the middle of a job, which is then
// cancelled like any other cut off.
TEST_F(CupsWaits, EscEndsTheWait) {
    for (bool in_the_middle : {false, true}) {
        SCOPED_TRACE(in_the_middle ? "in the middle of a job" : "before the job");
        int asked = 0;
        CupsPrinterPort port("kvapdf", CupsDocument::text);
        port.set_stop_wanted([&] { return ++asked == 3; });  // Esc comes at the third look
        port.open();
        if (in_the_middle) port.write("The first lines\r\n");
        cupsd.freeze();
        const std::string why = failure_of(cupsd, [&] { write_until_it_fails(port); });
        EXPECT_NE(why.find("was ended with Esc"), std::string::npos) << why;
        EXPECT_GE(asked, 3);
        expect_nothing_printed(port);
    }
}

}  // namespace
}  // namespace kva::platform
