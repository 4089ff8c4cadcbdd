#pragma once
// The address block in the post's style: address lines in, styled lines
// out (code page 437 both). The name file is never changed: only what is
// printed.
#include <string>
#include <string_view>
#include <vector>

#include "paper/postal_settings.h"

namespace kva::printing {

// The lines of a label in the post's style, for mail from home_country
// (an ISO code):
// - capitals (a letter code page 437 has no capital of loses its accent);
// - no punctuation: a full stop or apostrophe goes (the apostrophe
//   after a single small letter, "l'Eglise", parts the words), any other mark
//   becomes a blank, except the hyphen of a ZIP+4 (or of another post's
//   code of digits that ends a line, "105-0011") and the / and - in a
//   house number (the words a line begins with that begin with a digit,
//   "12-B 1/2"); blanks between words are one;
// - two blanks before a US ZIP after its state, or a Canadian postal
//   code after its province ("OTTAWA ON  K1A 0B1");
// - a last line that is only a country's name ("Deutschland", "U.S.A.")
//   is, for mail abroad, that country in capitals in the language of the
//   home country (German, French or Spanish where that is spoken there,
//   else English), and is left out for mail at home.
// Blank lines stay where they are, and the blanks each line begins with
// (the label's margin).
std::vector<std::string> post_style_lines(const std::vector<std::string>& lines, std::string_view home_country);

// The lines as the style prints them: plain leaves them as they are.
std::vector<std::string> styled_lines(std::vector<std::string> lines, platform::PostalStyle style,
                                      std::string_view home_country);

}  // namespace kva::printing
