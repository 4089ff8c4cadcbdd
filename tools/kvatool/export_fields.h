#pragma once
// How the exports read a name's fields where the formats want parts the
// name file does not keep apart: the place line of an address as its
// locality, region and postal code, and an e-mail address in MISC.
#include <string_view>

namespace kva::kvatool {

// The parts of an address's place line (views into it, blanks around each
// left off).
struct PlaceParts {
    std::string_view locality, region, postal;
};

// The place line as its parts, where the line shows them: before its last
// ", " the locality, after it the region, whose last word is the postal
// code when it holds a digit ("Dover, DE 19901"; "Dover, 19901"). A line
// without a comma is the locality whole ("LONDON SW1A 1AA", "10115
// Berlin"): where its town ends and its code begins is not told by the
// line, and an import of the parts gives the line back as it was.
PlaceParts place_parts(std::string_view line);

// Text taken for an e-mail address: one "@", with text before and after
// it, and no blank or tab.
bool looks_like_email(std::string_view text);

}  // namespace kva::kvatool
