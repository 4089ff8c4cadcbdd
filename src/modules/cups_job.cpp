#include "platform/pdf/cups_job.h"

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "platform/shared/device_error.h"

namespace kva::platform {

namespace {

using Clock = std::chrono::steady_clock;

// libcups waits in slices of this length and asks whether to go on after
// each: the time-out and Esc are looked at that often.
constexpr double WAIT_SLICE_SECONDS = 0.2;
// A connection is tried in slices as well (a new attempt after each).
constexpr int CONNECT_SLICE_MS = 1000;
// Cancelling a cut-off job waits no longer than this.
constexpr double CANCEL_TIME_OUT_SECONDS = 3;

std::string server_name() {
    const char* server = cupsServer();
    return server != nullptr && *server != '\0' ? server : "localhost";
}

std::string queue_name(const std::string& queue) { return queue.empty() ? "the default CUPS queue" : queue; }

[[noreturn]] void fail(const std::string& queue, const std::string& what) {
    throw DeviceError(ERR_DEVICE_FAULT, "CUPS " + queue_name(queue) + ": " + what);
}

std::string last_error() {
    const char* why = cupsLastErrorString();
    return why != nullptr && *why != '\0' ? why : "failed";
}

// The wait of one call: it ends at its deadline or when a stop is wanted,
// whichever comes first; libcups asks keep_on after every slice.
class Waiting {
public:
    explicit Waiting(StopWanted stop_wanted) : stop_wanted_(std::move(stop_wanted)) {}

    void begin(double seconds) {
        deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        end_ = End::none;
    }
    bool keep_on() {
        if (end_ == End::none && stop_wanted_ && stop_wanted_()) end_ = End::stopped;
        if (end_ == End::none && Clock::now() >= deadline_) end_ = End::timed_out;
        return end_ == End::none;
    }
    static int keep_on(http_t* /*http*/, void* waiting) { return static_cast<Waiting*>(waiting)->keep_on() ? 1 : 0; }

    bool ended() const { return end_ != End::none; }
    // Why the call failed: the end of this wait, or CUPS's own reason.
    std::string why() const {
        if (end_ == End::timed_out) return "the CUPS server " + server_name() + " is not answering";
        if (end_ == End::stopped) return "the wait for the CUPS server " + server_name() + " was ended with Esc";
        return last_error();
    }
    const StopWanted& stop_wanted() const { return stop_wanted_; }

private:
    enum class End { none, timed_out, stopped };
    StopWanted stop_wanted_;
    Clock::time_point deadline_{};
    End end_ = End::none;
};

// A connection to the server whose every wait is bounded by `waiting`
// (begun by the caller); nullptr when there is none.
http_t* connect(Waiting& waiting) {
    for (;;) {
        const Clock::time_point tried = Clock::now();
        int cancel = 0;
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    CONNECT_SLICE_MS, &cancel);
        if (http != nullptr) {
            httpSetTimeout(http, WAIT_SLICE_SECONDS, Waiting::keep_on, &waiting);
            return http;
        }
        // A refusal comes at once: only an attempt that used up its slice
        // is worth another.
        const bool timed_out =
            errno == ETIMEDOUT || Clock::now() - tried >= std::chrono::milliseconds(CONNECT_SLICE_MS / 2);
        if (!timed_out || !waiting.keep_on()) return nullptr;
    }
}

// A cut-off job whose cancelling got no answer.
struct CutOffJob {
    std::string queue;
    int id;
};

// Kept for the run: tried again before each new job and at the end.
std::vector<CutOffJob>& cut_off_jobs() {
    static std::vector<CutOffJob> jobs;
    return jobs;
}

// Cancels the job on a connection of its own (the job's own connection is
// in the middle of a request). False when the server did not answer; a
// job the server no longer holds counts as cancelled.
bool cancel_job(const std::string& queue, int id, const StopWanted& stop_wanted) {
    Waiting waiting(stop_wanted);
    waiting.begin(CANCEL_TIME_OUT_SECONDS);
    http_t* http = connect(waiting);
    if (http == nullptr) return false;
    const ipp_status_t status = cupsCancelJob2(http, queue.c_str(), id, 0);
    httpClose(http);
    return !waiting.ended() && status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// Cancels a job cut off, or keeps it to try again; says which.
std::string cancel_cut_off(const std::string& queue, int id, const StopWanted& stop_wanted) {
    if (cancel_job(queue, id, stop_wanted)) return " (the job is cancelled)";
    cut_off_jobs().push_back({queue, id});
    return " (job " + queue + "-" + std::to_string(id) + " could not be cancelled yet)";
}

// The queue's own name (or the default queue's); nullopt when there is
// none, cupsLastError saying why (IPP_STATUS_ERROR_NOT_FOUND: not there).
std::optional<std::string> find_queue(http_t* http, const std::string& queue) {
    std::string name = queue;
    if (name.empty()) {
        const char* default_queue = cupsGetDefault2(http);
        if (default_queue == nullptr) return std::nullopt;
        name = default_queue;
    }
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                         name.c_str()) != HTTP_URI_STATUS_OK)
        return std::nullopt;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = cupsDoRequest(http, request, "/");
    std::optional<std::string> found;
    if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        ipp_attribute_t* attribute = ippFindAttribute(response, "printer-name", IPP_TAG_NAME);
        const char* own = attribute == nullptr ? nullptr : ippGetString(attribute, 0, nullptr);
        found = own != nullptr ? own : name;
    }
    ippDelete(response);
    return found;
}

// hundredths of a millimetre, as PWG media sizes are given
int hundredths_of_mm(double points) { return static_cast<int>(std::lround(points / 72 * 2540)); }

class LibcupsJob final : public CupsJob {
public:
    LibcupsJob(http_t* http, std::unique_ptr<Waiting> waiting, std::string queue, int id)
        : http_(http), waiting_(std::move(waiting)), queue_(std::move(queue)), id_(id) {}
    ~LibcupsJob() override {
        if (http_ != nullptr) cut_off();
    }
    LibcupsJob(const LibcupsJob&) = delete;
    LibcupsJob& operator=(const LibcupsJob&) = delete;

    void start_document(const std::string& title, const std::string& format) {
        waiting_->begin(CUPS_TIME_OUT_SECONDS);
        if (cupsStartDocument(http_, queue_.c_str(), id_, title.c_str(), format.c_str(), 1) != HTTP_STATUS_CONTINUE) {
            const std::string why = waiting_->why();
            fail(queue_, why + cut_off());
        }
    }
    void write(std::string_view bytes) override {
        if (bytes.empty()) return;
        if (http_ == nullptr) fail(queue_, "the job was cut off");
        waiting_->begin(CUPS_TIME_OUT_SECONDS);
        if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
            const std::string why = waiting_->why();
            fail(queue_, why + cut_off());
        }
    }
    void finish() override {
        if (http_ == nullptr) fail(queue_, "the job was cut off");
        waiting_->begin(CUPS_TIME_OUT_SECONDS);
        if (cupsFinishDocument(http_, queue_.c_str()) != IPP_STATUS_OK) {
            // Not known to be printed: cancelled, so that it is not
            // printed twice when the printout is sent again.
            const std::string why = waiting_->why();
            fail(queue_, why + cut_off());
        }
        httpClose(std::exchange(http_, nullptr));
    }

    // Ends the job's connection (the server drops the document it was
    // given in part) and cancels the job; what became of it.
    std::string cut_off() {
        httpClose(std::exchange(http_, nullptr));
        return cancel_cut_off(queue_, id_, waiting_->stop_wanted());
    }

private:
    http_t* http_;
    // Bounds every wait on http_ (its time-out callback points here).
    std::unique_ptr<Waiting> waiting_;
    std::string queue_;
    int id_;
};

}  // namespace

std::vector<std::string> libcups_cancel_cut_off_jobs(const StopWanted& stop_wanted) {
    std::vector<CutOffJob> left;
    for (const CutOffJob& job : std::exchange(cut_off_jobs(), {}))
        if (!cancel_job(job.queue, job.id, stop_wanted)) left.push_back(job);
    std::vector<std::string> lines;
    for (const CutOffJob& job : left) {
        lines.push_back("CUPS " + job.queue + ": job " + job.queue + "-" + std::to_string(job.id) +
                        " was cut off and the server " + server_name() +
                        " did not answer its cancelling; should it print in part, cancel it with: cancel " +
                        job.queue + "-" + std::to_string(job.id));
    }
    cut_off_jobs() = std::move(left);
    return lines;
}

std::unique_ptr<CupsJob> libcups_job(const CupsJobRequest& request) {
    // A job cut off earlier is cancelled before the next one goes.
    if (!cut_off_jobs().empty()) libcups_cancel_cut_off_jobs(request.stop_wanted);
    auto waiting = std::make_unique<Waiting>(request.stop_wanted);
    waiting->begin(CUPS_TIME_OUT_SECONDS);
    http_t* http = connect(*waiting);
    if (http == nullptr) {
        fail(request.queue, waiting->ended() ? waiting->why() : "cannot reach the CUPS server " + server_name());
    }
    // The queue asked for (or the default one) must be there: libcups
    // would only say "No such file or directory". Asked on this
    // connection, as cupsGetNamedDest would ask on one of its own that
    // waits without bound.
    waiting->begin(CUPS_TIME_OUT_SECONDS);
    const std::optional<std::string> found = find_queue(http, request.queue);
    if (!found) {
        const bool unreachable = waiting->ended() || cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND;
        const std::string why = unreachable ? waiting->why() : "no such queue (lpstat -p lists the queues)";
        httpClose(http);
        fail(request.queue, why);
    }
    const std::string queue = *found;
    cups_option_t* options = nullptr;
    int count = 0;
    if (request.media) {
        const pwg_media_t* media =
            pwgMediaForSize(hundredths_of_mm(request.media->width), hundredths_of_mm(request.media->height));
        if (media != nullptr && media->pwg != nullptr) count = cupsAddOption("media", media->pwg, count, &options);
        count = cupsAddOption("print-scaling", "none", count, &options);
    }
    waiting->begin(CUPS_TIME_OUT_SECONDS);
    const int id = cupsCreateJob(http, queue.c_str(), request.title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0) {
        const std::string why = waiting->why();
        httpClose(http);
        fail(queue, why);
    }
    auto job = std::make_unique<LibcupsJob>(http, std::move(waiting), queue, id);
    job->start_document(request.title, request.format);
    return job;
}

}  // namespace kva::platform
