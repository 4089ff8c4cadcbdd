#pragma once
// The PDF printer: each printout (one job, from its first byte to end_job)
// becomes one PDF file. It is written under a temporary name in the target
// folder and gets its own name only when it is complete, so a failed or
// cut-off printout leaves no PDF behind.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/output_check.h"
#include "paper/label_sheet.h"
#include "platform/pdf/pdf_printout.h"
#include "platform/printers/printer_port.h"
#include "platform/shared/unique_fd.h"

namespace kva::platform {

enum class PdfNaming {
    numbered,  // PATH "out/print.pdf": out/print-0001.pdf, out/print-0002.pdf, ...
    exact,     // PATH itself, replaced by each printout (for kvatool)
};

// The paper of line-printer pages: any paper libpaper names ("a4",
// "letter", "legal", ...; in any letter case). Unset or empty: the
// system's paper as libpaper has it (PAPERSIZE, /etc/papersize), else the
// locale's (LC_PAPER): US Letter when it is 216 × 279 mm, A4 otherwise.
// problem is set for a name that is no paper, and the paper that would
// have been used without it is used.
PaperSize paper_from_setting(const char* setting, std::string& problem);

// A label sheet by its name (KORVELLA_LABEL_SHEET), in the templates of a
// folder (empty: none were found).
struct LabelSheetRequest {
    std::string name;
    std::string folder;
};

// Envelopes of a size (KORVELLA_ENVELOPE), with the return address file
// (empty: none), for a home country.
struct EnvelopeRequest {
    std::string name;
    std::string folder;  // of the templates, whose paper sizes name more envelopes
    std::string return_address_file;
    std::string country;
};

struct PdfPrinterSettings {
    std::string path;
    PdfNaming naming = PdfNaming::numbered;
    PaperSize paper = A4_PAPER;
    std::optional<LabelSheet> sheet;  // where label blocks go
    // A sheet to look up at the first label block, which then gives sheet,
    // or sheet_problem, sheet_cause and skipped_templates.
    std::optional<LabelSheetRequest> sheet_request;
    // How labels are set, and the first label of the first sheet.
    LabelStyle label_style;
    // An Intelligent Mail barcode under each US address on labels and
    // envelopes (none on line-printer pages).
    std::optional<ImbSettings> barcode;
    // Envelopes instead of a sheet: looked up at the first label block,
    // which then gives envelope or sheet_problem and sheet_cause.
    std::optional<EnvelopeRequest> envelope_request;
    std::optional<LabelPages> envelope;
    // A first label that is not a label number (label blocks fail with
    // it), and label settings that were not understood, or a label font
    // that was not found (told at the end).
    std::string label_start_problem;
    std::string label_problem;
    // Why the sheet that was asked for cannot be used (a label block then
    // fails with this text), and other settings that were not understood.
    std::string sheet_problem;
    // The sheet problem as one short line for the screen (empty: the
    // problem itself).
    std::string sheet_cause;
    std::string paper_problem;
    // The templates that were refused when the sheet was looked for, a
    // line each ("FILE: REASON", describe() of label_templates.h).
    std::vector<std::string> skipped_templates;
    // How bytes reach the file: ::write, unless a test fails it on purpose.
    ssize_t (*write_file)(int fd, const void* data, size_t size) = nullptr;
    // With exact naming, PATH may replace a name file (never one that a
    // program holds by a lock; kvatool --force). Otherwise a name file is
    // refused as held files are (output_check.h).
    bool replace_name_file = false;
    // Where each complete printout's PDF goes as one job instead of a file
    // (a spooler's standard input, a CUPS queue); path is then not used.
    std::shared_ptr<PrinterPort> destination;
};

class PdfPrinterPort : public PrinterPort {
public:
    explicit PdfPrinterPort(PdfPrinterSettings settings);
    ~PdfPrinterPort() override;
    PdfPrinterPort(const PdfPrinterPort&) = delete;
    PdfPrinterPort& operator=(const PdfPrinterPort&) = delete;

    // Checks that the folder exists and can be written to, and that an
    // exact PATH may be replaced (or opens the destination).
    void open() override;
    bool is_open() const override { return open_; }
    // A failure throws DeviceError and throws the printout away; the next
    // byte begins a new one.
    void write(std::string_view bytes) override;
    void begin_label_block(int lines) override;
    // The bytes of a printout are drawn in memory and written at its end:
    // a write takes all of them or fails the printout.
    void write_counted(std::string_view bytes, std::size_t& sent) override {
        sent = 0;
        write(bytes);
        sent = bytes.size();
    }
    // A failure throws the whole printout away.
    bool keeps_cut_off_output() const override { return false; }
    bool places_labels() const override {
        return settings_.sheet || settings_.sheet_request || settings_.envelope || settings_.envelope_request ||
               !settings_.sheet_problem.empty();
    }
    bool puts_labels_on_envelopes() const override {
        return settings_.envelope.has_value() || settings_.envelope_request.has_value();
    }
    // Labels and letters alike: the PDF is the program's own page.
    bool closes_up_blank_lines() const override { return settings_.label_style.close_up_blank_lines; }
    // The PDF is completed and takes its name (or goes to the destination,
    // with its paper: a sheet's when it has labels).
    void end_job() override;
    // The title (UTF-8) is also the PDF document's own.
    void set_job_title(std::string_view title) override;
    void set_stop_wanted(std::function<bool()> stop_wanted) override {
        if (settings_.destination) settings_.destination->set_stop_wanted(std::move(stop_wanted));
    }
    // Completes a printout still going, then closes.
    void close() override;
    // Throws away a printout still going: no file is made of it.
    void discard() { abandon_job(); }

    const PdfPrinterSettings& settings() const { return settings_; }
    // The folder and the name pattern.
    const std::string& folder() const { return folder_; }
    // The file the last complete printout became (empty before the first).
    const std::string& last_file() const { return last_file_; }
    // The barcodes of the complete printouts so far.
    const BarcodeTally& barcode_tally() const { return barcode_tally_; }

    // Looks the requested sheet or envelope up (loading the PDF module),
    // once: at the first label block, or for the notice at the end of the
    // run. A first label past the sheet's labels is a sheet problem.
    void look_up_sheet();

private:
    void look_up_envelope();
    void start_job();
    void abandon_job();
    std::string final_name_for(long number) const;
    // Gives the complete temporary file its name; throws on failure.
    void name_printout();
    // Fails when the exact PATH may not be replaced; else the file there,
    // locked until it is replaced (see OutputCheck).
    OutputCheck checked_path() const;

    PdfPrinterSettings settings_;
    std::string folder_;
    std::string title_;      // of the printouts from now on; empty: none given
    std::string stem_;       // the name before the number
    std::string extension_;  // ".pdf" as given
    bool open_ = false;
    UniqueFd fd_;
    std::string temp_path_;
    std::unique_ptr<PdfPrintout> printout_;
    std::string pdf_;         // the printout for a destination, as it is drawn
    bool on_sheet_ = false;   // the printout has labels on the sheet
    std::string last_file_;
    BarcodeTally barcode_tally_;
};

}  // namespace kva::platform
