/*
 * Runs the printer ports against real files, FIFOs, device nodes and child processes, then checks
 * the bytes that arrived and the error numbers that came back. Most tests build a port directly or
 * from a setting string, open it, feed it a printout byte by byte and read the result back from a
 * temporary folder. Failures travel as DeviceError exceptions and are turned into integers, 0
 * meaning success, so one number sums up a whole printout. Later tests cover the form feed filter,
 * how a setting picks the port and character set, and the wording of noted problems. A few tests
 * change process-wide state such as the current folder or descriptors 1 and 2, so they must not
 * run beside others in threads of one process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/device_error.h"
#include "platform/shared/device_problems.h"
#include "platform/printers/printer_port_setup.h"
#include "platform/printers/cups_printer_port.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/printers/printer_ports.h"
#include "platform/printers/text_job_port.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

// Short enough for the time-out tests to finish quickly.
constexpr int QUICK_TIME_OUT_MS = 200;

// A fresh folder for one test, deleted with its content at the end of the scope. Declare it before
// the port that writes into it: locals are destroyed in reverse order, so the port goes first.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so it needs this writable string and not
        // a constant.
        std::string pattern = (fs::temp_directory_path() / "kva-printer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from reporting a failure by an exception, which
        // would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Gives a string and not a path, so that tests can join it into command lines.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string file_content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no white space, so CR, LF and form feeds come back as they were
    // written.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only DeviceError becomes a number. Another exception passes through to the test framework and
// fails the test.
int error_of(const std::function<void()>& op) {
    try {
        op();
    } catch (const DeviceError& e) {
        return e.number();
    }
    return 0;
}

// One printout: the bytes one at a time (as the printer channel sends
// them), then the end of the job. The first failure ends it.
int print_job(PrinterPort& port, const std::string& text) {
    return error_of([&] {
        // The view points at the loop variable, so it is good only until write returns.
        for (char c : text) port.write(std::string_view(&c, 1));
        port.end_job();
    });
}

// Builds the bare spooler port, without the form feed handling that make_printer_port puts around
// a "|" setting, so the program's input is the text just as the test wrote it.
std::unique_ptr<PrinterPort> spooler(const std::string& command, int time_out_ms = PRINTER_TIME_OUT_MS) {
    return std::make_unique<SpoolerPrinterPort>(split_spooler_command(command), time_out_ms);
}

TEST(FilePrinterPort, AppendsToTheFile) {
    TempFolder folder;
    std::string path = folder / "PRN.TXT";
    // The temporary stream closes at the end of this statement, so the old content is in the file
    // before the port opens it.
    std::ofstream(path) << "before\n";
    FilePrinterPort port(path);
    port.open();
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(print_job(port, "first\r\n"), 0);
    // Read while the port is still open: the bytes must have reached the file by the end of the
    // job, not just at close.
    EXPECT_EQ(file_content(path), "before\nfirst\r\n");
    port.close();
    EXPECT_FALSE(port.is_open());
    port.open();
    EXPECT_EQ(print_job(port, "second\r\n"), 0);
    EXPECT_EQ(file_content(path), "before\nfirst\r\nsecond\r\n");
}

TEST(FilePrinterPort, AMissingFileIsMadeByTheFirstByteNotByTheOpen) {
    TempFolder folder;
    std::string path = folder / "KVAPRINT.TXT";
    FilePrinterPort port(path);
    port.open();
    EXPECT_TRUE(port.is_open());
    EXPECT_FALSE(fs::exists(path));
    // Opening and closing without a printout in between must leave no empty file behind.
    port.close();
    port.open();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(print_job(port, "one\r\n"), 0);
    EXPECT_EQ(file_content(path), "one\r\n");
    port.close();
    port.open();
    EXPECT_EQ(print_job(port, "two\r\n"), 0);
    EXPECT_EQ(file_content(path), "one\r\ntwo\r\n");
}

TEST(FilePrinterPort, AFolderThatGoesAwayFailsTheFirstByte) {
    TempFolder folder;
    fs::create_directory(folder / "spool");
    FilePrinterPort port(folder / "spool/PRN");
    port.open();
    // The open has passed while the folder was there. The file itself is made at the first byte,
    // so that is where the loss shows.
    fs::remove(folder / "spool");
    EXPECT_NE(error_of([&] { port.write("x"); }), 0);
    EXPECT_TRUE(port.is_open()) << "the next printout tries again";
}

TEST(FilePrinterPort, FullDeviceFailsTheWrite) {
    // On Linux /dev/full can be opened for writing, but a write to it fails as if the disk were
    // full.
    FilePrinterPort port("/dev/full");
    port.open();
    EXPECT_NE(error_of([&] { port.write("x"); }), 0);
}

TEST(FilePrinterPort, PathThatCannotBeOpenedFailsTheOpen) {
    TempFolder folder;
    // Three ways to fail: the parent folder is missing, the path is itself a folder, and the path
    // is empty.
    for (std::string path : {folder / "missing/PRN.TXT", folder.path().string(), std::string()}) {
        FilePrinterPort port(path);
        EXPECT_NE(error_of([&] { port.open(); }), 0) << path;
        EXPECT_FALSE(port.is_open());
        // A write to a port whose open failed must report an error too, not drop the byte
        // silently.
        EXPECT_NE(error_of([&] { port.write("x"); }), 0);
    }
}

TEST(FilePrinterPort, ReadOnlyFolderFailsTheOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempFolder folder;
    // Without write permission no file can be made in the folder. The open has to notice this
    // although it makes no file itself, so the user hears of it before the first byte.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    FilePrinterPort port(folder / "PRN.TXT");
    EXPECT_NE(error_of([&] { port.open(); }), 0);
    // Write permission comes back before the folder is cleaned up, as entries cannot be removed
    // from a folder without it.
    fs::permissions(folder.path(), fs::perms::owner_all);
}

// A plain open of a FIFO for writing waits until someone opens it for reading. With no reader
// here, a blocking open would hang the whole test run.
TEST(FilePrinterPort, DeviceWithoutReaderFailsTheOpenWithoutHanging) {
    TempFolder folder;
    std::string fifo = folder / "LPT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FilePrinterPort port(fifo);
    EXPECT_NE(error_of([&] { port.open(); }), 0);
}

TEST(FilePrinterPort, DeviceThatTakesNothingTimesOut) {
    TempFolder folder;
    std::string fifo = folder / "LPT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A non-blocking open for reading succeeds without a writer. Holding this end open is what
    // lets the port's open succeed.
    UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // never reads
    FilePrinterPort port(fifo, QUICK_TIME_OUT_MS);
    port.open();
    // 1 << 20 is 1,048,576 bytes, well above the 65,536 a Linux pipe holds by default. The write
    // fills the pipe, then waits for room until the time-out.
    EXPECT_EQ(error_of([&] { port.write(std::string(1 << 20, 'x')); }), ERR_DEVICE_TIMEOUT);
}

TEST(SpoolerCommand, SplitsOnBlanksWithDoubleQuotesGrouping) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(split_spooler_command("lp"), Words{"lp"});
    EXPECT_EQ(split_spooler_command("  lp \t-d  office "), (Words{"lp", "-d", "office"}));
    EXPECT_EQ(split_spooler_command("lp -t \"Mailing list\" x"), (Words{"lp", "-t", "Mailing list", "x"}));
    // Quotes in the middle of a word join it and vanish: the blank between b and c does not split,
    // which leaves one word.
    EXPECT_EQ(split_spooler_command("a\"b c\"d"), Words{"ab cd"});
    // An empty pair of quotes makes an empty word, while blanks alone, as in the next case, make
    // none.
    EXPECT_EQ(split_spooler_command("lp \"\""), (Words{"lp", ""}));
    EXPECT_EQ(split_spooler_command("  "), Words{});
}

TEST(SpoolerPrinterPort, EachPrintoutIsOneFinishedJob) {
    TempFolder folder;
    std::string out = folder / "JOBS";
    // Each run of the spooler copies its input and then marks its end.
    auto port = spooler("sh -c \"cat >> '" + out + "'; echo '<end>' >> '" + out + "'\"");
    port->open();
    // Had the program been started for this empty job, its shell would have made the file and
    // added the end mark.
    port->end_job();  // nothing printed: no job
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(print_job(*port, "first\n"), 0);
    // Read straight after the job, so end_job must have waited for the program to exit. Returning
    // earlier could miss the end mark.
    EXPECT_EQ(file_content(out), "first\n<end>\n");
    EXPECT_EQ(print_job(*port, "second\n"), 0);
    EXPECT_EQ(file_content(out), "first\n<end>\nsecond\n<end>\n");
}

TEST(SpoolerPrinterPort, StartsTheProgramWithoutAShell) {
    TempFolder folder;
    std::string literal = folder / "OUT$HOME;";
    // Splits into three words: tee, the path ending in "OUT$HOME;" and the path ending in
    // "MORE;touch". tee then copies its input to both files, whose odd names show that nothing
    // interpreted them.
    auto port = spooler("tee " + literal + " " + (folder / "MORE") + ";touch");
    port->open();
    EXPECT_EQ(print_job(*port, "text"), 0);
    // A shell would have expanded $HOME and split the command at the ";".
    EXPECT_EQ(file_content(literal), "text");
    EXPECT_EQ(file_content(folder / "MORE;touch"), "text");
    EXPECT_FALSE(fs::exists(folder / "MORE"));
}

TEST(SpoolerPrinterPort, OutputOfTheSpoolerGoesNowhere) {
    TempFolder folder;
    std::string capture = folder / "TERMINAL";
    // Copies of the real descriptors, needed to put output and error output back after the job.
    UniqueFd saved_out(::dup(1)), saved_err(::dup(2));
    {
        // Once descriptors 1 and 2 refer to the capture file, this one may close at the end of the
        // block. The program starts after that and would inherit the capture file if the port did
        // not redirect its output.
        UniqueFd fake_terminal(::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ::dup2(fake_terminal.get(), 1);
        ::dup2(fake_terminal.get(), 2);
    }
    auto port = spooler("sh -c \"cat; echo to-stderr >&2\"");
    port->open();
    // The result is kept and checked only after the descriptors are back, or a failure message
    // would land in the capture file.
    int error = print_job(*port, "to-stdout\n");
    ::dup2(saved_out.get(), 1);
    ::dup2(saved_err.get(), 2);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file_content(capture), "");
}

// The parameter is a spooler command line that must fail each printout.
class FailingSpoolerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FailingSpoolerTest, FailsThePrintout) {
    auto port = spooler(GetParam());
    port->open();
    // Only a failure is asked for, not a number: "false" may be gone before the bytes are written,
    // so the error can come from a write or from the end of the job.
    EXPECT_NE(print_job(*port, "some text\r\n"), 0);
    // The second printout shows that one failed job neither closes the port nor makes the next one
    // pass as a success.
    EXPECT_NE(print_job(*port, "again\r\n"), 0);
    EXPECT_TRUE(port->is_open());
}

// No outer shell sees these commands, so $$ reaches sh as it stands and becomes that shell's own
// process number. It then dies by a signal and has no exit status of its own.
INSTANTIATE_TEST_SUITE_P(Spoolers, FailingSpoolerTest,
                         ::testing::Values("false",                             // exit status 1
                                           "sh -c \"cat >/dev/null; exit 3\"",  // after reading it all
                                           "sh -c \"cat >/dev/null; kill -KILL $$\""));  // killed

TEST(SpoolerPrinterPort, SpoolerThatStopsReadingFailsTheWrite) {
    auto port = spooler("head -c 1");
    port->open();
    // More than a pipe holds, so the write must meet the closed pipe.
    EXPECT_EQ(error_of([&] { port->write(std::string(1 << 20, 'x')); }), ERR_DEVICE_FAULT);
    // head takes the one byte it asks for and exits with 0, so a printout this short succeeds
    // where the long one failed.
    EXPECT_EQ(print_job(*port, "x"), 0);  // a new job
}

// A spooler that stops reading after a byte, and prints (makes MARK) when
// it ends: a text job cut off is handed over, a PDF job cut off is not.
TEST(SpoolerPrinterPort, ACutOffJobIsHandedOverUnlessItIsDropped) {
    for (bool drop : {false, true}) {
        TempFolder folder;
        const std::string mark = folder / "MARK";
        // head takes one byte, then the shell closes its own input, so the long write meets a
        // closed pipe while the shell lives on for 0.2 seconds before it makes MARK.
        SpoolerPrinterPort port(
            split_spooler_command("sh -c \"head -c 1 >/dev/null; exec 0<&-; sleep 0.2; touch '" + mark + "'\""));
        if (drop) port.drop_cut_off_jobs();
        port.open();
        EXPECT_EQ(error_of([&] { port.write(std::string(1 << 20, 'x')); }), ERR_DEVICE_FAULT);
        ::usleep(400 * 1000);
        // The wait of 400 ms is twice the script's sleep, time enough for a job left alone to make
        // MARK. For a dropped job its absence shows that the script was stopped before it got
        // there.
        EXPECT_EQ(fs::exists(mark), !drop) << (drop ? "dropped" : "handed over");
    }
}

TEST(SpoolerPrinterPort, JobAfterAFailedOneStartsAfresh) {
    TempFolder folder;
    // FLAG carries the state between the two runs: the first finds none, makes it and exits with
    // 1, the second finds it and copies its input.
    std::string flag = folder / "FLAG", out = folder / "OUT";
    // Fails the first time it runs, works from then on.
    auto port = spooler("sh -c \"if [ -e '" + flag + "' ]; then cat >> '" + out + "'; else touch '" + flag +
                        "'; exit 1; fi\"");
    port->open();
    EXPECT_NE(print_job(*port, "lost"), 0);
    EXPECT_EQ(print_job(*port, "printed"), 0);
    // "lost" must not turn up here: bytes of a failed job are not carried over into the next one.
    EXPECT_EQ(file_content(out), "printed");
}

TEST(SpoolerPrinterPort, SpoolerThatReadsNothingTimesOut) {
    auto port = spooler("sleep 30", QUICK_TIME_OUT_MS);
    port->open();
    EXPECT_EQ(error_of([&] { port->write(std::string(1 << 20, 'x')); }), ERR_DEVICE_TIMEOUT);
    // The second write must time out like the first, which shows that a time-out does not leave
    // the port in a state where writes fail in another way or seem to work.
    EXPECT_EQ(error_of([&] { port->write(std::string(1 << 20, 'x')); }), ERR_DEVICE_TIMEOUT);
}

TEST(SpoolerPrinterPort, SpoolerThatDoesNotFinishTimesOut) {
    auto port = spooler("sleep 30", QUICK_TIME_OUT_MS);
    port->open();
    // One byte fits into the pipe although nobody reads it, so the write passes and the time-out
    // falls to end_job, which waits for the program to exit.
    port->write("x");
    EXPECT_EQ(error_of([&] { port->end_job(); }), ERR_DEVICE_TIMEOUT);
}

TEST(SpoolerPrinterPort, MissingProgramFailsTheOpen) {
    // A name to be looked up, a full path, and two commands that split into no words at all. Each
    // must fail at the open, before a printout is lost.
    for (std::string command : {"no-such-program-kva", "/no/such/program", "", "   "}) {
        auto port = spooler(command);
        EXPECT_NE(error_of([&] { port->open(); }), 0) << command;
        EXPECT_FALSE(port->is_open());
        EXPECT_NE(error_of([&] { port->write("x"); }), 0);
    }
}

// A text job ends its pages where the form feeds say: the line end after
// one is no line, and one that ends the printout is left out.
TEST(FormFeedLineEnds, NoLineAfterAFormFeedAndNoBlankLastPage) {
    struct Case {
        const char* bytes;
        const char* job;
    } cases[] = {
        {"Dear A\r\n\f\r\nDear B\r\n\f\r\n", "Dear A\r\n\fDear B\r\n"},
        {"page\f", "page"},
        {"A\f\nB\f", "A\fB"},
        {"A\f\r\n\r\nB", "A\f\r\nB"},  // a blank line of the next page stays
        {"A\f\fB", "A\f\fB"},              // so does a blank page
        {"A\rB\nC\r\n", "A\rB\nC\r\n"},
    };
    for (const Case& c : cases) {
        // A new filter for each case, because the last take below can leave a form feed held.
        FormFeedLineEnds form_feeds;
        std::string job;
        // A form feed is held back until a later byte shows that the printout goes on. For "page"
        // and a form feed the pieces add up to "page", as nothing follows.
        for (const char* b = c.bytes; *b != '\0'; ++b) job += form_feeds.take(std::string_view(b, 1));
        // Drops the form feed still held at the end of the job, so that it does not come out at
        // the head of the next.
        form_feeds.restart();
        EXPECT_EQ(job, c.job) << c.bytes;
        // All at once, as a held write goes.
        EXPECT_EQ(form_feeds.take(c.bytes), c.job) << c.bytes;
    }
    // Of "A\fB", "A" then the held form feed: the form feed counts as sent
    // only with the "B" after it.
    FormFeedLineEnds form_feeds;
    EXPECT_EQ(form_feeds.take("A\f\r\nB"), "A\fB");
    // Tells how much input is used up once so many bytes of output have gone. One byte out, the
    // "A", stands for four in: the "A", the form feed now held, and the CR and LF dropped after
    // it. Only "B" is left to send.
    EXPECT_EQ(form_feeds.taken_within("A\f\r\nB", 1), 4u);
    EXPECT_EQ(form_feeds.taken_within("A\f\r\nB", 0), 0u);
    // All three bytes of output stand for all five of input.
    EXPECT_EQ(form_feeds.taken_within("A\f\r\nB", 3), 5u);
}

// A spooler's text job: the form feeds seen to, the title in its
// environment for each job; a file gets the bytes as they are.
TEST(TextJobPort, SpoolerJobsAreTitledAndEndWhereTheirPagesDo) {
    TempFolder folder;
    const std::string out = folder / "JOBS";
    auto port = make_printer_port(
        ("|sh -c \"printenv KORVELLA_JOB_TITLE >> '" + out + "'; cat >> '" + out + "'; echo '<end>' >> '" + out + "'\"")
            .c_str());
    port->open();
    // Set before the printout, since a process gets its environment when it starts. printenv then
    // writes the title as the first line of the job.
    port->set_job_title("KORVELLA letters CLUB");
    EXPECT_EQ(print_job(*port, "Dear A\r\n\f\r\nDear B\r\n\f\r\n"), 0);
    port->set_job_title("KORVELLA manual");
    EXPECT_EQ(print_job(*port, "page\f"), 0);
    // In the first job the CR LF after the middle form feed is gone, and so are the last form feed
    // and its line end. The second job carries its own title, not the first one's.
    EXPECT_EQ(file_content(out), "KORVELLA letters CLUB\nDear A\r\n\fDear B\r\n<end>\nKORVELLA manual\npage<end>\n");

    const std::string file = folder / "PRN.TXT";
    auto to_file = make_printer_port(file.c_str());
    to_file->open();
    EXPECT_EQ(print_job(*to_file, "Dear A\r\n\f\r\n"), 0);
    EXPECT_EQ(file_content(file), "Dear A\r\n\f\r\n");
}

TEST(PrinterPortSetup, ChoosesThePortFromTheSetting) {
    // No setting and an empty one both lead to the default file.
    auto fallback = make_printer_port(nullptr);
    // dynamic_cast gives null when the port is of another type, and the ASSERT then ends the test
    // before the pointer is used.
    auto* file = dynamic_cast<FilePrinterPort*>(fallback.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), "KVAPRINT.TXT");

    auto empty = make_printer_port("");
    ASSERT_NE(dynamic_cast<FilePrinterPort*>(empty.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FilePrinterPort*>(empty.get())->path(), "KVAPRINT.TXT");

    auto device = make_printer_port("/dev/usb/lp0");
    ASSERT_NE(dynamic_cast<FilePrinterPort*>(device.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FilePrinterPort*>(device.get())->path(), "/dev/usb/lp0");

    // A spooler takes text jobs, their form feeds seen to.
    auto piped = make_printer_port("|lp -d office");
    auto* text = dynamic_cast<TextJobPort*>(piped.get());
    ASSERT_NE(text, nullptr);
    // The text port wraps the spooler port, so the command is checked on the inner one.
    auto* spool = dynamic_cast<const SpoolerPrinterPort*>(&text->inner());
    ASSERT_NE(spool, nullptr);
    EXPECT_EQ(spool->command(), (std::vector<std::string>{"lp", "-d", "office"}));

    // The PDF printer hands its PDFs on: to a spooler, to CUPS with a sheet
    // or without one.
    auto queue = make_printer_port("cups:office");
    // A "cups:" setting gives a PDF port on the outside. The CUPS port is only the destination to
    // which finished PDFs go.
    auto* to_queue = dynamic_cast<PdfPrinterPort*>(queue.get());
    ASSERT_NE(to_queue, nullptr);
    auto* cups = dynamic_cast<const CupsPrinterPort*>(to_queue->settings().destination.get());
    ASSERT_NE(cups, nullptr);
    EXPECT_EQ(cups->queue(), "office");

    auto pdf_piped = make_printer_port("pdf|lp -d office");
    auto* pdf = dynamic_cast<PdfPrinterPort*>(pdf_piped.get());
    ASSERT_NE(pdf, nullptr);
    spool = dynamic_cast<const SpoolerPrinterPort*>(pdf->settings().destination.get());
    ASSERT_NE(spool, nullptr);
    EXPECT_EQ(spool->command(), (std::vector<std::string>{"lp", "-d", "office"}));
    // Naming a sheet changes neither the port nor the kind of destination.
    auto on_sheet = make_printer_port(PrinterSettings{"cups:", "Avery 5160", nullptr, nullptr, nullptr});
    pdf = dynamic_cast<PdfPrinterPort*>(on_sheet.get());
    ASSERT_NE(pdf, nullptr);
    cups = dynamic_cast<const CupsPrinterPort*>(pdf->settings().destination.get());
    ASSERT_NE(cups, nullptr);
    EXPECT_EQ(cups->queue(), "");
}

TEST(PrinterPortSetup, DefaultPrinterIsAFileInTheCurrentFolder) {
    TempFolder folder;
    fs::path before = fs::current_path();
    // The default file name is relative, so the test moves into the temporary folder to keep the
    // file out of the place it was started from.
    fs::current_path(folder.path());
    ::unsetenv("KORVELLA_PRINTER");
    auto port = make_printer_port_from_environment();
    port->open();
    int error = print_job(*port, "page\f");
    port->close();
    // Done before the checks and before the temporary folder is removed, so that the process is
    // not left standing in a deleted folder.
    fs::current_path(before);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file_content(folder / DEFAULT_PRINTER_FILE), "page\f");
}

// ---- character set and problems

struct CharsetCase {
    // Null in either of the first two fields stands for a variable that is not set.
    const char* printer;
    const char* charset;
    PrinterCharset expected;
};

TEST(PrinterCharsetSetting, DefaultsToWhatTheKindOfPrinterReads) {
    TempFolder folder;
    const std::string file = folder / "PRN.TXT";
    // A named character set wins over the kind of printer, in either letter case, and for UTF-8
    // with or without the hyphen. With none named, /dev/null, "cups:" and "pdf|" get cp437, while
    // a file, a plain spooler and an unset printer get UTF-8.
    for (const CharsetCase& c : {CharsetCase{nullptr, nullptr, PrinterCharset::utf8},
                                 CharsetCase{"", "", PrinterCharset::utf8},
                                 CharsetCase{file.c_str(), nullptr, PrinterCharset::utf8},
                                 CharsetCase{"|lp -d office", nullptr, PrinterCharset::utf8},
                                 CharsetCase{"/dev/null", nullptr, PrinterCharset::cp437},
                                 CharsetCase{"/dev/null", "UTF-8", PrinterCharset::utf8},
                                 CharsetCase{"/dev/null", "utf8", PrinterCharset::utf8},
                                 CharsetCase{file.c_str(), "cp437", PrinterCharset::cp437},
                                 CharsetCase{"|lp", "CP437", PrinterCharset::cp437},
                                 CharsetCase{"cups:office", nullptr, PrinterCharset::cp437},
                                 CharsetCase{"pdf|lp", nullptr, PrinterCharset::cp437}}) {
        DeviceProblems problems;
        EXPECT_EQ(printer_charset(c.printer, c.charset, &problems), c.expected)
            << (c.printer ? c.printer : "unset") << " " << (c.charset ? c.charset : "unset");
        // Falling back on a default because nothing was set is not a problem and must not be noted
        // as one.
        EXPECT_TRUE(problems.lines().empty());
    }
}

TEST(PrinterCharsetSetting, AnUnknownCharsetIsNotedAndTheDefaultUsed) {
    DeviceProblems problems;
    // A name that is not known stops nothing: the result is the default for /dev/null, and the
    // note tells which set was used.
    EXPECT_EQ(printer_charset("/dev/null", "latin1", &problems), PrinterCharset::cp437);
    EXPECT_EQ(problems.lines(),
              std::vector<std::string>{"KORVELLA_PRINTER_CHARSET=latin1 is neither cp437 nor utf-8; "
                                       "the printer got cp437"});
}

TEST(PrinterCharsetSetting, Utf8ConvertsThePrintableCharactersAndKeepsControlCodes) {
    TempFolder folder;
    // Beltran with a-acute (A0h), a box corner (DAh), a blank (FFh), and the
    // controls a letter may hold: Esc E, CR LF, FF.
    const std::string printout = "Beltr\xA0n \xDA\xFF\x1b" "E\x7f\r\n\f\x01\t";
    // The printout's literal is split before the "E" because a hex escape takes in each hex digit
    // after it, and E is one.
    for (const char* charset : {"utf-8", "cp437"}) {
        // The file is named after the character set, as two runs into one file would append to
        // each other.
        const std::string path = folder / charset;
        auto port = make_printer_port(path.c_str(), charset, nullptr);
        port->open();
        EXPECT_EQ(print_job(*port, printout), 0);
        port->close();
        // In UTF-8, A0h becomes C3 A1, DAh becomes E2 94 8C and FFh, the blank, becomes C2 A0.
        // Esc, 7Fh, 01h and the tab stay single bytes, as a converted control code would no longer
        // steer the printer.
        const std::string expected = std::string(charset) == "cp437"
                                         ? printout
                                         : "Beltr\xC3\xA1n \xE2\x94\x8C\xC2\xA0\x1b" "E\x7f\r\n\f\x01\t";
        EXPECT_EQ(file_content(path), expected) << charset;
    }
}

TEST(PrinterProblems, EachFailureIsNotedOnceWithTheSetting) {
    TempFolder folder;
    // One record shared by the three ports. Declared ahead of them, so it outlives them.
    DeviceProblems problems;
    const std::string missing = folder / "no-folder/PRN";
    auto file = make_printer_port(missing.c_str(), nullptr, &problems);
    // The same failure twice: the list keeps one line for it, while take_latest hands out the
    // cause both times.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(error_of([&] { file->open(); }), 0);
        // Each failure hands its cause to the screen, a repeat too.
        EXPECT_EQ(problems.take_latest(), "KORVELLA_PRINTER: No such file or directory");
    }
    auto spooler = make_printer_port("|kva-no-such-spooler -x", nullptr, &problems);
    EXPECT_NE(error_of([&] { spooler->open(); }), 0);
    EXPECT_EQ(problems.take_latest(), "KORVELLA_PRINTER: kva-no-such-spooler: program not found");
    auto failing = make_printer_port("|/bin/sh -c \"cat >/dev/null; exit 3\"", nullptr, &problems);
    failing->open();
    EXPECT_NE(print_job(*failing, "x"), 0);
    EXPECT_EQ(problems.take_latest(), "KORVELLA_PRINTER: /bin/sh: failed with status 3");
    EXPECT_EQ(problems.take_latest(), std::nullopt) << "taken once";
    // Four failures, three lines. Each line gives the setting and then the port's own message,
    // which is why the missing path stands in the first one twice.
    EXPECT_EQ(problems.lines(),
              (std::vector<std::string>{
                  "printer KORVELLA_PRINTER=" + missing + ": " + missing + ": No such file or directory",
                  "printer KORVELLA_PRINTER=|kva-no-such-spooler -x: kva-no-such-spooler: program not found",
                  "printer KORVELLA_PRINTER=|/bin/sh -c \"cat >/dev/null; exit 3\": /bin/sh: failed with status 3"}));
}

TEST(PrinterProblems, TheCauseForTheScreenNamesTheSettingThenTheReason) {
    struct Case {
        const char* setting;
        const char* what;
        const char* cause;
    };
    // What repeats the setting is cut: a device path or a "PDF printer:" opening goes, but the
    // default file's name stays because an empty setting does not show it. A reason that already
    // opens with another variable, such as KORVELLA_LABEL_SHEET, keeps that name and gets no
    // second one.
    const std::vector<Case> cases = {
        {"/dev/usb/lp0", "/dev/usb/lp0: Permission denied", "KORVELLA_PRINTER: Permission denied"},
        {"", "KVAPRINT.TXT: Read-only file system", "KORVELLA_PRINTER: KVAPRINT.TXT: Read-only file system"},
        {"pdf:out/labels.pdf", "PDF printer: no folder out", "KORVELLA_PRINTER: no folder out"},
        {"pdf:x.pdf", "PDF printout not written: No space left on device",
         "KORVELLA_PRINTER: No space left on device"},
        {"pdf:x.pdf", "PDF printer: KORVELLA_LABEL_SHEET: label-sheet templates: /t: No such file",
         "KORVELLA_LABEL_SHEET: label-sheet templates: /t: No such file"},
        {"|lp -d office", "lp: failed with status 1", "KORVELLA_PRINTER: lp: failed with status 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(printer_failure_cause(c.setting, c.what), c.cause) << c.what;
}

TEST(PrinterProblems, TheDefaultFileIsNamedWithTheVariableThatWasNotSet) {
    TempFolder folder;
    fs::path before = fs::current_path();
    fs::current_path(folder.path());
    // A folder cannot be opened for writing as a file, so this makes the open of the default file
    // fail.
    fs::create_directory(DEFAULT_PRINTER_FILE);  // a folder holds the name
    DeviceProblems problems;
    auto port = make_printer_port(nullptr, nullptr, &problems);
    int error = error_of([&] { port->open(); });
    // Back to the old folder before the checks, since a failing ASSERT returns at once and would
    // leave the process in the temporary one.
    fs::current_path(before);
    EXPECT_NE(error, 0);
    ASSERT_EQ(problems.lines().size(), 1u);
    // rfind from position 0 can match only at the start, so this tests a prefix. The rest is the
    // reason for the failure, which is left open here.
    EXPECT_EQ(problems.lines()[0].rfind("printer the file KVAPRINT.TXT (KORVELLA_PRINTER is not set): ", 0), 0u)
        << problems.lines()[0];
}

}  // namespace
}  // namespace kva::platform
