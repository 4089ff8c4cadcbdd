#include "platform/pdf/pdf_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/shared/device_error.h"
#include "version.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::PdfModule* kva_pdf_module() __attribute__((weak));

namespace kva::platform {

namespace {

std::string folder_of_program() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string program(path, static_cast<std::size_t>(n));
    return program.substr(0, program.rfind('/'));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

const PdfModule& checked(const PdfModule* module, const std::string& path) {
    if (module == nullptr || module->version == nullptr || std::strcmp(module->version, KVA_VERSION) != 0) {
        throw PdfModuleError(path + " is not the PDF module of KORVELLA " KVA_VERSION);
    }
    return *module;
}

}  // namespace

const PdfModule& load_pdf_module(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        if (!exists(path)) continue;
        // RTLD_LOCAL: its libraries' names stay out of the program's way.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            throw PdfModuleError("no PDF module: " + std::string(why != nullptr ? why : path));
        }
        using Entry = const PdfModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kva_pdf_module"));
        if (entry == nullptr) throw PdfModuleError(path + " is not the PDF module of KORVELLA " KVA_VERSION);
        return checked(entry(), path);  // stays loaded until the program ends
    }
    std::string tried;
    for (const std::string& path : candidates) tried += (tried.empty() ? "" : ", ") + path;
    throw PdfModuleError("no PDF module (looked for " + tried + ")");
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
            std::vector<std::string> candidates;
            const std::string here = folder_of_program();
            if (!here.empty()) {
                candidates.push_back(here + "/" + PDF_MODULE_FILE);
                candidates.push_back(here + "/" KVA_MODULE_FROM_BIN "/" + PDF_MODULE_FILE);
            }
            candidates.push_back(std::string(KVA_MODULE_DIR) + "/" + PDF_MODULE_FILE);
            module = &load_pdf_module(candidates);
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

LabelLibrary load_label_library(const std::string& folder) {
    try {
        return pdf_module().load_label_library(folder);
    } catch (const PdfModuleError& e) {
        throw LabelSheetError(e.what());
    }
}

std::vector<NamedPaper> load_paper_sizes(const std::string& folder) {
    try {
        return pdf_module().read_paper_sizes(folder);
    } catch (const PdfModuleError& e) {
        throw LabelSheetError(e.what());
    }
}

LabelLibrary load_label_library_holding(const std::string& folder, const std::vector<std::string>& words) {
    try {
        return pdf_module().read_label_library_holding(folder, words);
    } catch (const PdfModuleError& e) {
        throw LabelSheetError(e.what());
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
