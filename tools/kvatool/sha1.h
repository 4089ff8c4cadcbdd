#pragma once
// SHA-1 (FIPS 180-4) of a text held whole, for the name-based UUIDs of an
// export. The CPU's SHA instructions do it where the CPU has them, else
// portable code; both give the same digest.
#include <array>
#include <cstdint>
#include <string_view>

namespace kva::kvatool {

using Sha1Digest = std::array<std::uint8_t, 20>;

// With the CPU's SHA instructions where it has them.
Sha1Digest sha1(std::string_view text);

// Each way on its own, for tests: sha1_with_cpu only where
// sha1_cpu_available().
Sha1Digest sha1_portable(std::string_view text);
bool sha1_cpu_available();
Sha1Digest sha1_with_cpu(std::string_view text);

}  // namespace kva::kvatool
