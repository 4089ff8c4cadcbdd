#include "platform/pdf/pdf_module.h"

#include "platform/shared/device_error.h"
#include "platform/shared/module_files.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::PdfModule* kva_pdf_module() __attribute__((weak));

namespace kva::platform {

const PdfModule& load_pdf_module(const std::vector<std::string>& candidates) {
    return load_module<PdfModule, PdfModuleError>(candidates, "kva_pdf_module", "PDF module");
}

const PdfModule& pdf_module() {
    return module_once<PdfModule, PdfModuleError>(kva_pdf_module, PDF_MODULE_FILE, "kva_pdf_module", "PDF module");
}

std::unique_ptr<PdfPrintout> make_pdf_printout(PdfSink sink, PaperSize paper, const LabelPages* labels) {
    try {
        return pdf_module().make_printout(std::move(sink), paper, labels);
    } catch (const PdfModuleError& e) {
        throw DeviceError(ERR_DEVICE_FAULT, e.what());
    }
}

std::unique_ptr<CupsJob> start_cups_job(const CupsJobRequest& request) {
    try {
        return pdf_module().start_cups_job(request);
    } catch (const PdfModuleError& e) {
        throw DeviceError(ERR_DEVICE_FAULT, e.what());
    }
}

std::vector<std::string> cancel_cut_off_cups_jobs(const StopWanted& stop_wanted) {
    try {
        return pdf_module().cancel_cut_off_cups_jobs(stop_wanted);
    } catch (const PdfModuleError&) {
        return {};  // no job was started without it
    }
}

}  // namespace kva::platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which the module loads, keeps a few bytes of the
// configuration it parsed until the program ends without freeing them; that
// is not a leak of this program. (The sanitizer asks the program, not the
// module, for these.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
