#pragma once
// `kvatool sheets [WORD]`: the label sheets of the template library that
// KORVELLA_LABEL_SHEET can name.
#include <iosfwd>
#include <string>

namespace kva::kvatool {

// Lists the sheets whose maker, part, paper or description hold word
// (letter case free; every sheet when it is empty), one a line, from the
// templates in folder (the environment's folder when empty).
int list_sheets(const std::string& word, std::ostream& out, std::ostream& err, const std::string& folder = "");

}  // namespace kva::kvatool
