// The entry point of the sheets module (libkvasheets.so): the table of its
// routines, of this build.
#include "platform/sheets/sheets_module.h"
#include "version.h"

extern "C" __attribute__((visibility("default"))) const kva::platform::SheetsModule* kva_sheets_module() {
    static const kva::platform::SheetsModule module{KVA_VERSION, kva::platform::read_label_library,
                                                    kva::platform::read_label_library_holding,
                                                    kva::platform::read_paper_sizes};
    return &module;
}
