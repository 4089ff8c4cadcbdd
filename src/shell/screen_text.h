#pragma once
// The table of numbered screen texts: entry headers ("#n"), positions
// ("@r.cc") and texts, in CP437.
#include <span>
#include <string_view>

namespace kva::shell {

std::span<const std::string_view> screen_text_items();

}  // namespace kva::shell
