#pragma once
// The calls of a library loaded with dlopen, looked up by name.
#include <dlfcn.h>

namespace kva::platform {

// Sets into to the library's call of that name; false (and into null)
// where the library lacks it.
template <typename F>
bool look_up(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

}  // namespace kva::platform
