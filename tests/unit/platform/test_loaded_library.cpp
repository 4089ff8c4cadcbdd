#include "platform/shared/loaded_library.h"

#include <gtest/gtest.h>

namespace kva::platform {
namespace {

// A library known under an old and a new soname loads under whichever of
// them is installed: here the C library stands for the one that is there.
TEST(LoadedLibrary, OpenFirstLoadsTheFirstSonameThatIsInstalled) {
    void* c_library = dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(c_library, nullptr);
    EXPECT_EQ(open_first({"libc.so.6", "libkva-not-installed.so.2"}), c_library) << "the current soname";
    EXPECT_EQ(open_first({"libkva-not-installed.so.1", "libc.so.6"}), c_library) << "the next release's soname";
    EXPECT_EQ(open_first({"libkva-not-installed.so.1", "libkva-not-installed.so.2"}), nullptr);
    EXPECT_EQ(open_first({}), nullptr);
    // Each successful open_first took a reference of its own.
    for (int i = 0; i < 3; ++i) dlclose(c_library);
}

}  // namespace
}  // namespace kva::platform
