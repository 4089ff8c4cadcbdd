#pragma once
// A CUPS queue (KORVELLA_PRINTER=cups:QUEUE, cups: for the default one):
// each printout is one job, sent through libcups in the PDF module, which
// is loaded when the first job starts. A text printout goes as UTF-8 text;
// a PDF (the PDF printer sending its printouts here) goes with its paper
// as the job's media and no scaling, so a label sheet lands on its labels.
#include <memory>
#include <optional>
#include <string>

#include "platform/pdf/cups_job.h"
#include "platform/printers/printer_port.h"

namespace kva::platform {

constexpr const char* CUPS_PRINTER_PREFIX = "cups:";

enum class CupsDocument { text, pdf };

class CupsPrinterPort : public PrinterPort {
public:
    CupsPrinterPort(std::string queue, CupsDocument document);
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    // Loads nothing: the queue is asked when the first job starts.
    void open() override { open_ = true; }
    bool is_open() const override { return open_; }
    // A failed write ends the job, which is cancelled: no half job prints.
    void write(std::string_view bytes) override;
    void write_counted(std::string_view bytes, std::size_t& sent) override;
    void end_job() override;
    void set_job_title(std::string_view title) override { title_ = title; }
    void set_job_paper(double width, double height) override { paper_ = PaperSize{width, height}; }
    bool keeps_cut_off_output() const override { return false; }
    bool drops_cut_off_jobs() const override { return true; }
    void set_stop_wanted(std::function<bool()> stop_wanted) override { stop_wanted_ = std::move(stop_wanted); }
    // Ends the job still going; a job cut off whose cancelling the server
    // did not answer is tried once more, and named (DeviceError) when that
    // gets no answer either.
    void close() override;

    const std::string& queue() const { return queue_; }

private:
    std::string queue_;
    CupsDocument document_;
    std::string title_ = "KORVELLA printout";
    std::optional<PaperSize> paper_;
    StopWanted stop_wanted_;
    bool open_ = false;
    bool cut_off_ = false;  // a job of this port was cut off
    std::unique_ptr<CupsJob> job_;
};

}  // namespace kva::platform
