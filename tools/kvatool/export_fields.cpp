/*
 * Splits a place line by searching from its right end, and tests text for the shape of an e-mail
 * address. Nothing is copied, so the caller's text must outlive the returned parts.
 */
#include "kvatool/export_fields.h"

#include <algorithm>

namespace kva::kvatool {

namespace {

std::string_view without_blanks_around(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

bool holds_digit(std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PlaceParts place_parts(std::string_view line) {
    PlaceParts parts;
    // The last comma counts: "Leeds, Dover, DE 19901" gives locality "Leeds, Dover".
    const std::size_t comma = line.rfind(", ");
    if (comma == std::string_view::npos) {
        parts.locality = without_blanks_around(line);
        return parts;
    }
    parts.locality = without_blanks_around(line.substr(0, comma));
    parts.region = without_blanks_around(line.substr(comma + 2));
    // The region is already trimmed, so a blank found here always has a word after it.
    const std::size_t blank = parts.region.rfind(' ');
    const std::string_view code = blank == std::string_view::npos ? parts.region : parts.region.substr(blank + 1);
    // Without a digit the region stays whole, as "New York" does in "Albany, New York".
    if (holds_digit(code)) {
        parts.postal = code;
        parts.region = blank == std::string_view::npos ? std::string_view() : without_blanks_around(parts.region.substr(0, blank));
    }
    return parts;
}

bool looks_like_email(std::string_view text) {
    const std::size_t at = text.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < text.size() &&
           text.find('@', at + 1) == std::string_view::npos && text.find_first_of(" \t") == std::string_view::npos;
}

}  // namespace kva::kvatool
