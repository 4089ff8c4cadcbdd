/*
 * Sends one document to a CUPS queue as a job over an HTTP connection of its own. libcups_job
 * connects, looks up the queue, creates the job and opens its document; the caller then streams
 * bytes with write and ends with finish or hand_over. The job object owns the connection once it
 * is constructed, and destroying it before either ending cancels the job. Failures are thrown as
 * DeviceError, except in hand_over, which cancels quietly instead.
 */
#include "platform/pdf/cups_job.h"

#include <cups/cups.h>

#include <cmath>
#include <string>

#include "platform/shared/device_error.h"

namespace kva::platform {

namespace {

// As long as any other printer may take nothing (printer_ports.h).
constexpr double CUPS_TIME_OUT_SECONDS = 10;

std::string queue_name(const std::string& queue) { return queue.empty() ? "the default CUPS queue" : queue; }

[[noreturn]] void fail(const std::string& queue, const std::string& what) {
    throw DeviceError(ERR_DEVICE_FAULT, "CUPS " + queue_name(queue) + ": " + what);
}

std::string last_error() {
    const char* why = cupsLastErrorString();
    return why != nullptr && *why != '\0' ? why : "failed";
}

// hundredths of a millimetre, as PWG media sizes are given
int hundredths_of_mm(double points) { return static_cast<int>(std::lround(points / 72 * 2540)); }

class LibcupsJob final : public CupsJob {
public:
    LibcupsJob(http_t* http, std::string queue, int id) : http_(http), queue_(std::move(queue)), id_(id) {}
    ~LibcupsJob() override {
        // Cancelling needs the connection, so it comes before the close. done_ keeps a job that
        // was already ended from being cancelled again.
        if (!done_) cupsCancelJob2(http_, queue_.c_str(), id_, 0);
        httpClose(http_);
    }
    LibcupsJob(const LibcupsJob&) = delete;
    LibcupsJob& operator=(const LibcupsJob&) = delete;

    void write(std::string_view bytes) override {
        if (bytes.empty()) return;
        if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
            fail(queue_, last_error());
    }
    void finish() override {
        // Set before the call that can fail, so that the destructor does not cancel a second time
        // when fail throws.
        done_ = true;
        if (cupsFinishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) {
            // Copied before the cancel request, which can replace the last error libcups holds.
            const std::string why = last_error();
            cupsCancelJob2(http_, queue_.c_str(), id_, 0);
            fail(queue_, why);
        }
    }
    void hand_over() override {
        done_ = true;
        if (cupsFinishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) cupsCancelJob2(http_, queue_.c_str(), id_, 0);
    }

private:
    http_t* http_;
    std::string queue_;
    int id_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<CupsJob> libcups_job(const CupsJobRequest& request) {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(CUPS_TIME_OUT_SECONDS * 1000), nullptr);
    if (http == nullptr) fail(request.queue, std::string("cannot reach the CUPS server ") + cupsServer());
    httpSetTimeout(http, CUPS_TIME_OUT_SECONDS, nullptr, nullptr);
    // The queue asked for (or the default one) must be there: libcups
    // would only say "No such file or directory".
    cups_dest_t* dest = cupsGetNamedDest(http, request.queue.empty() ? nullptr : request.queue.c_str(), nullptr);
    if (dest == nullptr) {
        const bool unreachable = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        const std::string why = unreachable ? last_error() : "no such queue (lpstat -p lists the queues)";
        httpClose(http);
        fail(request.queue, why);
    }
    // Copied because dest is freed next. An empty request.queue becomes the default queue's real
    // name here, which the later calls use.
    const std::string queue = dest->name;
    cupsFreeDests(1, dest);
    cups_option_t* options = nullptr;
    int count = 0;
    if (request.media) {
        // A4, 595.28 by 841.89 points, is looked up as 21000 by 29700. A size without a PWG name
        // sends no media option, but scaling is still turned off.
        const pwg_media_t* media =
            pwgMediaForSize(hundredths_of_mm(request.media->width), hundredths_of_mm(request.media->height));
        if (media != nullptr && media->pwg != nullptr) count = cupsAddOption("media", media->pwg, count, &options);
        count = cupsAddOption("print-scaling", "none", count, &options);
    }
    const int id = cupsCreateJob(http, queue.c_str(), request.title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0) {
        const std::string why = last_error();
        httpClose(http);
        fail(queue, why);
    }
    // The job closes the connection from here on, so the failure path below must not call
    // httpClose itself.
    auto job = std::make_unique<LibcupsJob>(http, queue, id);
    if (cupsStartDocument(http, queue.c_str(), id, request.title.c_str(), request.format.c_str(), 1) !=
        HTTP_STATUS_CONTINUE) {
        fail(queue, last_error());  // the job is cancelled as it goes
    }
    return job;
}

}  // namespace kva::platform
