#pragma once
// One job on a CUPS queue, sent through libcups, which only the PDF module
// links (pdf_module.h): a run that sends no job to CUPS never loads it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/pdf_printout.h"

namespace kva::platform {

// Asked again and again while a call waits for the server: true ends the
// wait at once (the user pressed Esc). Empty: only the time-out ends it.
using StopWanted = std::function<bool()>;

struct CupsJobRequest {
    std::string queue;  // empty: the default queue
    std::string title;
    std::string format;  // "text/plain;charset=utf-8", "application/pdf"
    // The job's paper, printed at its actual size ("print-scaling=none").
    std::optional<PaperSize> media;
    StopWanted stop_wanted;
};

// No call waits for the server longer than this in all (each call of
// libcups may wait and retry several times within it); the same as any
// other printer may take nothing (printer_ports.h).
constexpr double CUPS_TIME_OUT_SECONDS = 10;

// Each call throws DeviceError with CUPS's reason when it fails. A server
// that does not answer within the time-out is told as "not answering", a
// wait ended by stop_wanted as ended with Esc. A job cut off, by either of
// them or by any other failure, is cancelled, so that no half job prints.
class CupsJob {
public:
    // A job not finished is cancelled.
    virtual ~CupsJob() = default;
    virtual void write(std::string_view bytes) = 0;
    // The document is complete and the job is printed.
    virtual void finish() = 0;
};

// Creates the job on the queue and begins its one document.
std::unique_ptr<CupsJob> start_cups_job(const CupsJobRequest& request);

// The jobs cut off whose cancelling the server did not answer are tried
// again here (and before each new job); the lines name those still not
// known to be cancelled, with what to do about them.
std::vector<std::string> cancel_cut_off_cups_jobs(const StopWanted& stop_wanted);

// The same, in the module (behind the table of pdf_module.h).
std::unique_ptr<CupsJob> libcups_job(const CupsJobRequest& request);
std::vector<std::string> libcups_cancel_cut_off_jobs(const StopWanted& stop_wanted);

}  // namespace kva::platform
