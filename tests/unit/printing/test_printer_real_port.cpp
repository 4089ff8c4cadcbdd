// Printouts through the real printer port that KORVELLA_PRINTER chooses.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "namefile/name_record.h"
#include "platform/printer_port_setup.h"
#include "printing/printer_channel.h"
#include "printing/record_print.h"
#include "support/fake_platform.h"

namespace kva::printing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

std::unique_ptr<platform::PrinterPort> port_for(const std::string& printer_setting) {
    ::setenv("KORVELLA_PRINTER", printer_setting.c_str(), 1);
    auto port = platform::make_printer_port_from_environment();
    ::unsetenv("KORVELLA_PRINTER");
    return port;
}

// The fakes of a TestRig for everything but the printer.
struct RealPrinterRig {
    explicit RealPrinterRig(const std::string& printer_setting) : port(port_for(printer_setting)) {
        session = std::make_unique<Session>(platform);
        session->names.current_record[namefile::F_NAME] = "Ann Jones";
        session->names.current_record[namefile::F_CODE] = "AB12";
        open_printer_channel(*session);
    }
    ~RealPrinterRig() { close_printer_channel(*session); }

    test::TestRig fakes;
    std::unique_ptr<platform::PrinterPort> port;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                fakes.disk,    *port,          fakes.memory};
    std::unique_ptr<Session> session;
};

const std::string ANN_JONES_SHEET =
    "   NAME: Ann Jones\r\n   ADD1: \r\n   ADD2: \r\n   ADD3: \r\n   DEAR: \r\n"
    "  PHONE: \r\n MISC 1: \r\n MISC 2: \r\n   CODE: AB12\n\n\n\r\n";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kva-printer-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(RealPrinterPort, FullDeviceGivesPrinterProblemAndTheProgramGoesOn) {
    RealPrinterRig rig("/dev/full");
    Session& s = *rig.session;

    print_record(s);

    EXPECT_EQ(rig.fakes.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_EQ(s.error_code, 1);

    // Still running, and every further attempt is reported the same way.
    print_record(s);
    EXPECT_EQ(rig.fakes.sound.tones.size(), 2 * ERROR_BEEP.size());
    EXPECT_EQ(s.areas.message_showing, 80);
}

TEST(RealPrinterPort, PrinterThatAppearsLaterIsFoundByTheNextPrintout) {
    TempFolder folder;
    const fs::path printer = folder.path() / "spool" / "printer.txt";
    RealPrinterRig rig(printer.string());  // its folder does not exist yet
    Session& s = *rig.session;

    print_record(s);
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_FALSE(fs::exists(printer));

    fs::create_directory(printer.parent_path());
    s.areas.message_showing = 0;
    rig.fakes.sound.tones.clear();
    print_record(s);

    EXPECT_EQ(file_bytes(printer), ANN_JONES_SHEET);
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_TRUE(rig.fakes.sound.tones.empty());
}

TEST(RealPrinterPort, SpoolerGetsTheSheetAsOneJob) {
    TempFolder folder;
    const fs::path job = folder.path() / "job.txt";
    RealPrinterRig rig("|/usr/bin/dd status=none of=" + job.string());
    Session& s = *rig.session;

    print_record(s);

    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(file_bytes(job), ANN_JONES_SHEET);  // the job was over when print_record returned
}

}  // namespace
}  // namespace kva::printing
