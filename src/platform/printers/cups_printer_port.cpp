/*
 * Turns the bytes of each printout into one CUPS job, which starts with the first non-empty write
 * and is completed by end_job. A job that fails midway sets a flag, and close reads it to have the
 * cut-off jobs cancelled once more.
 */
#include "platform/printers/cups_printer_port.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/shared/device_error.h"

namespace kva::platform {

CupsPrinterPort::CupsPrinterPort(std::string queue, CupsDocument document)
    : queue_(std::move(queue)), document_(document) {}

CupsPrinterPort::~CupsPrinterPort() {
    try {
        close();
    } catch (const DeviceError&) {
        // Nobody is left to tell.
    }
}

void CupsPrinterPort::write(std::string_view bytes) {
    std::size_t sent = 0;
    write_counted(bytes, sent);
}

void CupsPrinterPort::write_counted(std::string_view bytes, std::size_t& sent) {
    sent = 0;
    if (!open_) throw DeviceError(ERR_DEVICE_FAULT, "CUPS: printer not open");
    if (bytes.empty()) return;
    if (!job_) {
        CupsJobRequest request{queue_, title_, "text/plain;charset=utf-8", std::nullopt, stop_wanted_};
        if (document_ == CupsDocument::pdf) {
            request.format = "application/pdf";
            request.media = paper_;
        }
        job_ = start_cups_job(request);
    }
    try {
        job_->write(bytes);
    } catch (const DeviceError&) {
        cut_off_ = true;
        job_.reset();
        throw;
    }
    sent = bytes.size();
}

void CupsPrinterPort::end_job() {
    if (!job_) return;  // Nothing was printed.
    // The job leaves the member before finish runs, so even a failed finish leaves the port ready
    // to start a new one.
    std::unique_ptr<CupsJob> job = std::move(job_);
    try {
        job->finish();
    } catch (const DeviceError&) {
        cut_off_ = true;
        throw;
    }
}

void CupsPrinterPort::close() {
    open_ = false;
    end_job();
    // The flag is cleared as it is read, so the destructor's close does not repeat this. When
    // end_job throws above, the flag stays set for the next close.
    if (!std::exchange(cut_off_, false)) return;
    const std::vector<std::string> left = cancel_cut_off_cups_jobs(stop_wanted_);
    std::string lines;
    for (const std::string& line : left) lines += (lines.empty() ? "" : "; ") + line;
    if (!lines.empty()) throw DeviceError(ERR_DEVICE_FAULT, lines);
}

}  // namespace kva::platform
