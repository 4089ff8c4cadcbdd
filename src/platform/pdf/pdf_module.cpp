#include "platform/pdf/pdf_module.h"

#include <cstring>
#include <optional>

#include "platform/shared/device_error.h"
#include "platform/shared/module_files.h"
#include "version.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::PdfModule* kva_pdf_module() __attribute__((weak));

namespace kva::platform {

namespace {

const PdfModule& checked(const PdfModule* module, const std::string& path) {
    if (module == nullptr || module->version == nullptr || std::strcmp(module->version, KVA_VERSION) != 0) {
        throw PdfModuleError(path + " is not the PDF module of KORVELLA " KVA_VERSION);
    }
    return *module;
}

}  // namespace

const PdfModule& load_pdf_module(const std::vector<std::string>& candidates) {
    try {
        const ModuleEntry found = load_module_entry(candidates, "kva_pdf_module", "PDF module");
        using Entry = const PdfModule* (*)();
        return checked(reinterpret_cast<Entry>(found.entry)(), found.path);
    } catch (const ModuleError& e) {
        throw PdfModuleError(e.what());
    }
}

const PdfModule& pdf_module() {
    // Loaded once for the whole run; a failure is kept and given again.
    static const PdfModule* module = nullptr;
    static std::optional<std::string> failure;
    if (module != nullptr) return *module;
    if (failure) throw PdfModuleError(*failure);
    try {
        if (kva_pdf_module != nullptr) {
            module = &checked(kva_pdf_module(), "the program");
        } else {
            module = &load_pdf_module(module_candidates(PDF_MODULE_FILE));
        }
    } catch (const PdfModuleError& e) {
        failure = e.what();
        throw;
    }
    return *module;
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

}  // namespace kva::platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which the module loads, keeps a few bytes of the
// configuration it parsed until the program ends without freeing them; that
// is not a leak of this program. (The sanitizer asks the program, not the
// module, for these.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
