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
    // A failed write ends the job: a text job is printed as far as CUPS
    // got it, a PDF is cancelled.
    void write(std::string_view bytes) override;
    void write_counted(std::string_view bytes, std::size_t& sent) override;
    void end_job() override;
    void set_job_title(std::string_view title) override { title_ = title; }
    void set_job_paper(double width, double height) override { paper_ = PaperSize{width, height}; }
    bool keeps_cut_off_output() const override { return false; }
    void close() override;

    const std::string& queue() const { return queue_; }

private:
    std::string queue_;
    CupsDocument document_;
    std::string title_ = "KORVELLA printout";
    std::optional<PaperSize> paper_;
    bool open_ = false;
    std::unique_ptr<CupsJob> job_;
};

}  // namespace kva::platform
