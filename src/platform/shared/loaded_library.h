#pragma once
// The calls of a library loaded with dlopen, looked up by name.
#include <dlfcn.h>

#include <initializer_list>

namespace kva::platform {

// The first of these libraries that loads (dlopen with RTLD_NOW |
// RTLD_LOCAL), or null when none does. A library loaded by name is listed
// under each soname the supported releases ship it as, so that the
// program finds it whichever is installed.
inline void* open_first(std::initializer_list<const char*> sonames) {
    for (const char* soname : sonames)
        if (void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return library;
    return nullptr;
}

// Sets into to the library's call of that name; false (and into null)
// where the library lacks it.
template <typename F>
bool look_up(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

}  // namespace kva::platform
