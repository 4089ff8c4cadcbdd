// The entry point of the PDF module (libkvapdf.so): the table of its
// routines, of this build.
#include "platform/pdf/pdf_module.h"
#include "version.h"

extern "C" __attribute__((visibility("default"))) const kva::platform::PdfModule* kva_pdf_module() {
    static const kva::platform::PdfModule module{KVA_VERSION, kva::platform::cairo_pdf_printout,
                                                 kva::platform::libcups_job,
                                                 kva::platform::libcups_cancel_cut_off_jobs};
    return &module;
}
