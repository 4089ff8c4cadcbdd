#pragma once
// The two kinds of printer: a file or device that bytes are appended to, and
// a spooler program that gets each printout as one job on its standard input.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/printers/printer_port.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {

// A printer that takes nothing for this long has failed.
constexpr int PRINTER_TIME_OUT_MS = 10000;

// "lp -d office" -> {"lp", "-d", "office"}: split on blanks; double quotes
// group words with blanks in them ("a b" -> one word a b). No shell.
std::vector<std::string> split_spooler_command(std::string_view command);

// A file or a device, opened for appending. It is opened non-blocking so
// that a printer device that takes nothing cannot hang the program. A
// name file, or a file a program holds by a lock, is refused at the open
// and at the start of every printout (a failure, nothing written).
class FilePrinterPort : public PrinterPort {
public:
    explicit FilePrinterPort(std::string path, int time_out_ms = PRINTER_TIME_OUT_MS);

    // A file that is not there yet is not made here: when its folder can
    // take it, the port counts as open and the first byte makes the file.
    void open() override;
    bool is_open() const override { return fd_.valid() || create_on_write_; }
    void write(std::string_view bytes) override;
    void write_counted(std::string_view bytes, std::size_t& sent) override;
    // Every write went straight to the operating system: nothing is left.
    // The next printout checks the file again.
    void end_job() override { checked_ = false; }
    void close() override {
        fd_.reset();
        create_on_write_ = false;
        checked_ = false;
    }

    const std::string& path() const { return path_; }

private:
    // Fails the open or the printout when the file is a name file or held
    // by a lock (output_check.h); nothing is written to it.
    void check_printer_file();

    std::string path_;
    int time_out_ms_;
    UniqueFd fd_;
    bool create_on_write_ = false;
    bool checked_ = false;  // the printout going on has checked the file
};

// A spooler program ("lp", "lpr -P office"), started without a shell for
// each printout on its first byte; the printout ends when the program has
// read it all and exited with status 0. Its output goes to /dev/null. The
// job's title, when one is set, is in its environment as
// KORVELLA_JOB_TITLE (a script may hand it on: lp -t "$KORVELLA_JOB_TITLE").
constexpr const char* JOB_TITLE_VARIABLE = "KORVELLA_JOB_TITLE";
class SpoolerPrinterPort : public PrinterPort {
public:
    explicit SpoolerPrinterPort(std::vector<std::string> command, int time_out_ms = PRINTER_TIME_OUT_MS);
    ~SpoolerPrinterPort() override;
    SpoolerPrinterPort(const SpoolerPrinterPort&) = delete;
    SpoolerPrinterPort& operator=(const SpoolerPrinterPort&) = delete;

    // Only checks that the program can be found (on PATH for a bare name).
    void open() override;
    bool is_open() const override { return open_; }
    void write(std::string_view bytes) override;
    // A failed write still hands the job over: what the spooler read of
    // it is printed.
    void write_counted(std::string_view bytes, std::size_t& sent) override;
    void end_job() override;
    // For the jobs started from now on.
    void set_job_title(std::string_view title) override { title_ = title; }
    // Hands over a printout still going, then closes.
    void close() override;
    // A failed write ends the job there; the next printout is a job of
    // its own and begins on fresh paper.
    bool keeps_cut_off_output() const override { return false; }
    // A job cut off by a failed write is not handed over: the program is
    // stopped before it can print it (for a PDF, which is of no use cut
    // off).
    void drop_cut_off_jobs() { drop_cut_off_ = true; }

    const std::vector<std::string>& command() const { return command_; }

private:
    void start_job();
    // Closes the pipe, kills the program and reaps it.
    void abandon_job();
    // Closes the pipe and lets the program finish what it read (killed
    // only when it does not end within the time-out); its status is not
    // looked at, as the printout has already failed.
    void hand_over_failed_job();

    std::vector<std::string> command_;
    int time_out_ms_;
    std::string title_;
    bool drop_cut_off_ = false;
    bool open_ = false;
    UniqueFd pipe_;
    pid_t pid_ = -1;
};

}  // namespace kva::platform
