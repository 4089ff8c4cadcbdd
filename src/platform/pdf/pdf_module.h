#pragma once
// The PDF module: the code that draws with cairo and pango and sends jobs
// to CUPS, in a library of its own (libkvapdf.so), so that a run that
// makes no PDF and starts no CUPS job never loads those libraries (the
// label templates are read by the sheets module: sheets/sheets_module).
// pdf_module() loads it at the first call: from the folder of the running
// program (the build tree) when it is there, else from the folder it was
// installed to, found from the program's folder first (a moved or unpacked
// tree), then as it was built (KVA_MODULE_DIR).
// A program that is linked with the module's code itself (the tests) uses
// that instead.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/cups_job.h"
#include "platform/pdf/pdf_printout.h"

namespace kva::platform {

constexpr const char* PDF_MODULE_FILE = "libkvapdf.so";

// What the module gives; the same build as the program (version).
struct PdfModule {
    const char* version;
    std::unique_ptr<PdfPrintout> (*make_printout)(PdfSink sink, PaperSize paper, const LabelPages* labels);
    std::unique_ptr<CupsJob> (*start_cups_job)(const CupsJobRequest& request);
    std::vector<std::string> (*cancel_cut_off_cups_jobs)(const StopWanted& stop_wanted);
};

// The module could not be loaded; what() says which file and why.
class PdfModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module, loaded once; PdfModuleError when it cannot be (and again at
// every later call, with the same reason).
const PdfModule& pdf_module();

// Loads the module from the first of the files that exists.
const PdfModule& load_pdf_module(const std::vector<std::string>& candidates);

// The module's printout, behind the table above.
std::unique_ptr<PdfPrintout> cairo_pdf_printout(PdfSink sink, PaperSize paper, const LabelPages* labels);

}  // namespace kva::platform

// The module's one entry point.
extern "C" const kva::platform::PdfModule* kva_pdf_module();
