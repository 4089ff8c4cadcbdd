// Printouts through the real printer port that KORVELLA_PRINTER chooses.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/print_commands.h"
#include "editing/name_file.h"
#include "kvatool/kvatool.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/name_record.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/disk/posix_disk.h"
#include "platform/printers/printer_port_setup.h"
#include "platform/shared/device_problems.h"
#include "platform/printers/printer_ports.h"
#include "printing/printer_channel.h"
#include "printing/record_sheet.h"
#include "shell/errors.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace kva::printing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// The record sheet of the record in memory, as F5 prints it: a printer
// failure is reported.
void print_record(Session& s) {
    shell::trapped(
        s, [&] { print_record_sheet(s.printer, s.editor.current_record, s.names.file_name); }, shell::PRINTER_ERROR);
}

// Sets the variable just for the factory call, so the setting must be read inside that call; the
// port returned no longer depends on it. The 1 overwrites a value already there, and afterwards
// the variable is unset, not put back to what it was.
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
        session->editor.current_record[namefile::F_NAME] = "Ann Jones";
        session->editor.current_record[namefile::F_CODE] = "AB12";
        open_printer_channel(session->printer);
    }
    ~RealPrinterRig() { close_printer_channel(session->printer); }

    test::TestRig fakes;
    std::unique_ptr<platform::PrinterPort> port;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                fakes.disk,    *port,          fakes.memory};
    std::unique_ptr<Session> session;
};

// A field never filled gives its label and one space, without padding. The last line ends in three
// bare line feeds and then a CR LF, unlike the eight lines above it.
const std::string ANN_JONES_SHEET =
    "   NAME: Ann Jones\r\n   ADD1: \r\n   ADD2: \r\n   ADD3: \r\n   DEAR: \r\n"
    "  PHONE: \r\n MISC 1: \r\n MISC 2: \r\n   CODE: AB12\n\n\n\r\n";

// A file that cannot be opened reads as an empty string, so a missing printout shows up as a
// failed comparison and not as an exception.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kva-printer-XXXXXX").string();
        // mkdtemp writes the folder's final name over the X's in place, so it needs the writable
        // buffer of a string of our own.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(RealPrinterPort, FullDeviceGivesPrinterProblemAndTheProgramGoesOn) {
    // On Linux this device can be opened but fails every write for lack of space, so the fault
    // comes while printing and not on opening.
    RealPrinterRig rig("/dev/full");
    Session& s = *rig.session;

    print_record(s);

    EXPECT_EQ(rig.fakes.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_EQ(s.error_code, 1);

    // Still running, and every further attempt is reported the same way.
    print_record(s);
    // The fake keeps adding tones and nothing clears them here: two failures of three tones each
    // make six.
    EXPECT_EQ(rig.fakes.sound.tones.size(), 2 * ERROR_BEEP.size());
    EXPECT_EQ(s.areas.message_showing, 80);
}

TEST(RealPrinterPort, PrinterThatAppearsLaterIsFoundByTheNextPrintout) {
    // Declared before the rig, so it is destroyed after it: the channel is closed before the
    // folder is removed.
    TempFolder folder;
    const fs::path printer = folder.path() / "spool" / "printer.txt";
    RealPrinterRig rig(printer.string());  // its folder does not exist yet
    Session& s = *rig.session;

    print_record(s);
    EXPECT_EQ(s.areas.message_showing, 80);
    // The failed attempt must create neither the file nor its missing folder.
    EXPECT_FALSE(fs::exists(printer));

    fs::create_directory(printer.parent_path());
    // The message and the tones of the first failure are wiped by hand, so that the checks below
    // can only see what the second printout does.
    s.areas.message_showing = 0;
    rig.fakes.sound.tones.clear();
    print_record(s);

    // Nothing of the first sheet reached the file, so the second stands there alone, with no line
    // break before it.
    EXPECT_EQ(file_bytes(printer), ANN_JONES_SHEET);
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_TRUE(rig.fakes.sound.tones.empty());
}

TEST(RealPrinterPort, SpoolerGetsTheSheetAsOneJob) {
    TempFolder folder;
    const fs::path job = folder.path() / "job.txt";
    // A setting that begins with a bar is a command that gets the printout on its standard input;
    // dd copies that to the job file.
    RealPrinterRig rig("|/usr/bin/dd status=none of=" + job.string());
    Session& s = *rig.session;

    print_record(s);

    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(file_bytes(job), ANN_JONES_SHEET);  // the job was over when print_record returned
}

// The files a spooler that writes each job to a file of its own has made.
std::vector<std::string> jobs_in(const fs::path& folder) {
    std::vector<std::string> jobs;
    // Folder entries come in no set order, so a caller that expects several jobs has to sort them.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("job.")) jobs.push_back(file_bytes(e.path()));
    return jobs;
}

// A name file A:CLUB in memory holding names, in alphabetical order.
void load_names(Session& s, const std::vector<std::string>& names) {
    s.names.file_name = "A:CLUB";
    editing::open_name_file(s, namefile::OPEN_NEW);
    for (const auto& name : names) {
        namefile::NameRecord r;
        r[namefile::F_NAME] = name;
        test::add_record(s, r);
    }
    editing::sort_alpha(s);
    editing::store_index(s);
    namefile::count_names(s.names);
}

// Four lines of 30 columns, the name and three blank ones, then two lines of one space: 4 * 32 + 2
// * 3 = 134 bytes a label.
std::string label_of(const std::string& name) {
    std::string line = name;
    line.resize(30, ' ');
    return line + "\r\n" + std::string(30, ' ') + "\r\n" + std::string(30, ' ') + "\r\n" +
           std::string(30, ' ') + "\r\n \r\n \r\n";
}

TEST(RealPrinterPort, SpoolerGetsNonStopLabelsAsOneJobAndEachSingleLabelAsItsOwn) {
    TempFolder folder;
    // The shell puts its process number for $$, so each job lands in a file of its own and the
    // files can be counted.
    RealPrinterRig rig("|/bin/sh -c \"cat > " + (folder.path() / "job.$$").string() + "\"");
    Session& s = *rig.session;
    load_names(s, {"Ann Adams", "Bob Brown", "Cat Cole"});
    auto& keys = rig.fakes.keyboard;

    for (int i = 0; i < 7; ++i) keys.enter();
    keys.when_waiting().type("n");
    EXPECT_EQ(commands::run_labels(s), commands::MenuReturn::prompt) << "the count stays up";
    // One string in the vector means one job: all three labels went to the same spooler process.
    EXPECT_EQ(jobs_in(folder.path()), std::vector<std::string>{label_of("Ann Adams") + label_of("Bob Brown") +
                                                               label_of("Cat Cole")});

    // P, P and X: two printouts, each handed over before the menu waited
    // again; X ends the command with nothing left in the spooler.
    fs::remove_all(folder.path());
    // The job of the first run must not be counted again. The folder is made anew under the same
    // path because the rig's printer setting still names it.
    fs::create_directory(folder.path());
    for (int i = 0; i < 7; ++i) keys.enter();
    keys.when_waiting().type("p").when_waiting().type("p").when_waiting().type("x");
    EXPECT_EQ(commands::run_labels(s), commands::MenuReturn::redraw);
    std::vector<std::string> jobs = jobs_in(folder.path());
    // File names follow process numbers, which need not follow the order of printing, so the jobs
    // are compared by content alone.
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{label_of("Ann Adams"), label_of("Bob Brown")}));
}

TEST(RealPrinterPort, SpoolerThatStopsReadingStillPrintsWhatItTook) {
    TempFolder folder;
    const fs::path job = folder.path() / "job.txt";
    // Reads nothing for 1.5 seconds, longer than the time-out of 1 second.
    platform::SpoolerPrinterPort port({"/bin/sh", "-c", "sleep 1.5; cat > " + job.string()}, 1000);
    port.open();
    // A mebibyte is far more than a pipe holds by default, so the write has to wait for a reader
    // and runs into the time-out.
    const std::string printout(1 << 20, 'x');
    std::size_t sent = 0;
    // The count comes back through the reference even though the call throws; the checks below
    // depend on that.
    EXPECT_THROW(port.write_counted(printout, sent), platform::DeviceError);
    EXPECT_GT(sent, 0u) << "the pipe took some";
    EXPECT_LT(sent, printout.size());
    // The file is read straight after the exception, so the spooler must have finished by the time
    // write_counted gives up.
    EXPECT_EQ(file_bytes(job), printout.substr(0, sent)) << "handed over, not thrown away";
}

// A session on a real disk (A: a folder holding the name files CLUB and
// OTHER) with the name file CLUB in memory, printing to a real port.
struct NameFilePrinterRig {
    explicit NameFilePrinterRig(const std::string& printer_name)
        : printer(folder.path() / printer_name),
          disk(make_names(folder)),
          port(platform::make_printer_port(printer.c_str(), nullptr, &problems)) {
        session = std::make_unique<Session>(platform);
        Session& s = *session;
        s.names.file_name = "A:CLUB";
        editing::open_name_file(s, namefile::OPEN_EXISTING);
        EXPECT_EQ(s.names.file_state, namefile::FILE_STORED);
        s.editor.current_record[namefile::F_NAME] = "Ann Jones";
        s.editor.current_record[namefile::F_CODE] = "AB12";
        open_printer_channel(s.printer);
    }
    ~NameFilePrinterRig() {
        try {
            close_printer_channel(session->printer);
        } catch (const platform::DeviceError&) {
        }
        kva::namefile::close_name_file(session->names);
    }
    static platform::DriveFolders make_names(const TempFolder& folder) {
        for (const char* name : {"CLUB", "OTHER"}) make_name_file((folder.path() / name).string());
        return platform::DriveFolders{folder.path().string()};
    }
    // A name file of two names, as kvatool imports them.
    static void make_name_file(const std::string& path) {
        const std::string csv = path + ".csv";
        std::ofstream(csv, std::ios::binary) << "name,add1\r\nAl Adams,1 Elm St\r\nBo Baker,2 Oak St\r\n";
        std::ostringstream quiet;
        EXPECT_EQ(kvatool::import_csv(csv, path, {}, quiet, quiet), kvatool::EXIT_OK) << quiet.str();
        fs::remove(csv);
    }

    TempFolder folder;
    fs::path printer;
    platform::PosixDisk disk;
    platform::DeviceProblems problems;
    test::TestRig fakes;
    std::unique_ptr<platform::PrinterPort> port;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound,  fakes.clock,
                                disk,          *port,          fakes.memory, &problems};
    std::unique_ptr<Session> session;
};

// A printer file that is a name file, or that a program holds by a lock
// (the name file in memory among them), is a printer problem that names
// the cause, checked at every printout: nothing is written to it.
TEST(RealPrinterPort, ANameFileOrAHeldFileIsAPrinterProblemAndGetsNothing) {
    const std::string HELD = "is held by a program that has it open (a name file in use)";
    const std::string NAME_FILE = "is a name file";
    struct Case {
        const char* what;
        const char* printer;
        // Between the open at start-up and the printout.
        void (*meanwhile)(const fs::path& printer);
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"the name file in memory", "CLUB", nullptr, HELD},
        {"another name file", "OTHER", nullptr, NAME_FILE},
        {"a name file made after the start", "NEW",
         [](const fs::path& p) { NameFilePrinterRig::make_name_file(p.string()); }, NAME_FILE},
        {"a printer file that became a name file", "LIST",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc) << file_bytes(p.parent_path() / "OTHER");
         },
         NAME_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NameFilePrinterRig rig(c.printer);
        Session& s = *rig.session;
        if (std::string(c.printer) == "LIST") {
            print_record(s);  // a plain file takes the printout
            ASSERT_EQ(file_bytes(rig.printer), ANN_JONES_SHEET);
        }
        if (c.meanwhile != nullptr) c.meanwhile(rig.printer);
        const std::string club = file_bytes(rig.folder.path() / "CLUB");
        const std::string before = file_bytes(rig.printer);

        print_record(s);

        EXPECT_EQ(rig.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
        EXPECT_EQ(s.areas.message_showing, 80);
        // The cause under the message, its reason whole: the setting's
        // name gives way to it.
        const std::string cause = c.cause + ": nothing is printed into it";
        const std::string shown = rig.fakes.console.row_text(21);
        EXPECT_NE(shown.find(cause.size() <= 43 ? cause : "KORVELLA_PRINTER: " + cause.substr(0, 25)),
                  std::string::npos)
            << shown;
        ASSERT_FALSE(rig.problems.lines().empty());
        EXPECT_EQ(rig.problems.lines().back(), "printer KORVELLA_PRINTER=" + rig.printer.string() + ": " +
                                                   rig.printer.string() + ": " + c.cause +
                                                   ": nothing is printed into it");
        EXPECT_EQ(file_bytes(rig.printer), before);
        EXPECT_EQ(file_bytes(rig.folder.path() / "CLUB"), club);
        // Every name is still there.
        namefile::close_name_file(s.names);
        editing::open_name_file(s, namefile::OPEN_EXISTING);
        EXPECT_EQ(s.names.file_state, namefile::FILE_STORED);
        namefile::count_names(s.names);
        EXPECT_EQ(s.names.name_count, 2);
    }
}

}  // namespace
}  // namespace kva::printing
