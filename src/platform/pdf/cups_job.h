#pragma once
// One job on a CUPS queue, sent through libcups, which only the PDF module
// links (pdf_module.h): a run that sends no job to CUPS never loads it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf/pdf_printout.h"

namespace kva::platform {

struct CupsJobRequest {
    std::string queue;  // empty: the default queue
    std::string title;
    std::string format;  // "text/plain;charset=utf-8", "application/pdf"
    // The job's paper, printed at its actual size ("print-scaling=none").
    std::optional<PaperSize> media;
};

// Each call throws DeviceError with CUPS's reason when it fails.
class CupsJob {
public:
    // A job neither finished nor handed over is cancelled.
    virtual ~CupsJob() = default;
    virtual void write(std::string_view bytes) = 0;
    // The document is complete and the job is printed.
    virtual void finish() = 0;
    // After a failed write: what CUPS got of the document is printed, if
    // it still takes it; otherwise the job is cancelled. Never throws.
    virtual void hand_over() = 0;
};

// Creates the job on the queue and begins its one document.
std::unique_ptr<CupsJob> start_cups_job(const CupsJobRequest& request);

// The same, in the module (behind the table of pdf_module.h).
std::unique_ptr<CupsJob> libcups_job(const CupsJobRequest& request);

}  // namespace kva::platform
