#include "platform/shared/transliteration.h"


#include "platform/shared/module_files.h"
#include "version.h"

// Present when the program is linked with the module's code (the tests);
// otherwise the module is loaded.
extern "C" const kva::platform::TranslitModule* kva_translit_module() __attribute__((weak));

namespace kva::platform {

namespace {

const TranslitModule& checked(const TranslitModule* module, const std::string& path) {
    return checked_module<TranslitModule, ModuleError>(module, path, "transliteration module");
}

struct Loaded {
    const TranslitModule* module = nullptr;
    std::optional<std::string> failure;
};

// Nothing until the first call that needs the module.
std::optional<Loaded>& state() {
    static std::optional<Loaded> loaded;
    return loaded;
}

// Loaded once for the whole run; a failure is kept.
const Loaded& loaded() {
    std::optional<Loaded>& l = state();
    if (l) return *l;
    l.emplace();
    try {
        if (kva_translit_module != nullptr)
            l->module = &checked(kva_translit_module(), "the program");
        else
            l->module = &load_translit_module(module_candidates(TRANSLIT_MODULE_FILE));
    } catch (const ModuleError& e) {
        l->failure = e.what();
    }
    return *l;
}

}  // namespace

const TranslitModule& load_translit_module(const std::vector<std::string>& candidates) {
    return load_module<TranslitModule, ModuleError>(candidates, "kva_translit_module", "transliteration module");
}

std::optional<std::string> to_latin(std::string_view utf8) {
    const Loaded& l = loaded();
    if (l.module == nullptr) return std::nullopt;
    return l.module->to_latin(utf8);
}

std::optional<std::string> composed(std::string_view utf8) {
    const Loaded& l = loaded();
    if (l.module == nullptr) return std::nullopt;
    return l.module->composed(utf8);
}

bool greek_letter(char32_t ch) {
    return (ch >= 0x0370 && ch <= 0x03FF && ch != 0x037E && ch != 0x0387) || (ch >= 0x1F00 && ch <= 0x1FFF);
}

std::optional<std::string> transliteration_failure() {
    return state() ? state()->failure : std::nullopt;
}

}  // namespace kva::platform
