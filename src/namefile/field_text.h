#pragma once
// The clean-ups applied to the text of a field: blanks off its end, capitals,
// a postal code written in two groups. Each returns the resulting length and
// leaves the text in text.
#include <string>

namespace kva::namefile {

int trim_right(std::string& text);
int trim_upper(std::string& text);  // empty result becomes " " (length 0)
int normalize_zip(std::string& text);

}  // namespace kva::namefile
