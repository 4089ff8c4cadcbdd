/*
 * Looks up an envelope by name, lists the names that can be chosen, and works out where the
 * address and return address go on it. A lookup searches either the built-in table or the library
 * papers passed in, and both give an Envelope turned to landscape, whose size and postal flag
 * envelope_zones then works from. The library lookup and the name list both filter papers through
 * is_envelope, so they agree on what counts as one. Nothing is kept between calls.
 */
#include "paper/envelope.h"

#include <algorithm>

#include "text/cp437.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

constexpr double INCH = 72;
constexpr double MM = 72 / 25.4;

// Takes the sides in either order: a library paper stored upright, 312 by 624, comes out 624 wide
// and 312 high.
Envelope landscape(std::string name, double a, double b, bool north_american) {
    return {std::move(name), std::max(a, b), std::min(a, b), north_american};
}

struct Standard {
    const char* name;
    double long_side;
    double short_side;
    bool inches;  // a North American size
};

constexpr Standard STANDARD_ENVELOPES[] = {
    {"#10", 9.5 * INCH, 4.125 * INCH, true},
    {"Monarch", 7.5 * INCH, 3.875 * INCH, true},
    {"DL", 220 * MM, 110 * MM, false},
    {"C5", 229 * MM, 162 * MM, false},
    {"C6", 162 * MM, 114 * MM, false},
};

}  // namespace

std::optional<Envelope> standard_envelope(std::string_view name) {
    for (const Standard& s : STANDARD_ENVELOPES)
        if (ascii_lower(name) == ascii_lower(s.name)) return landscape(s.name, s.long_side, s.short_side, s.inches);
    return std::nullopt;
}

bool is_envelope(const NamedPaper& paper) {
    const std::string pwg = ascii_lower(paper.pwg);
    if (ascii_lower(paper.name).find("envelope") != std::string::npos || pwg.find("env") != std::string::npos)
        return true;
    // These are tested only at the start of the PWG name, so "iso_c" covers C5 and C6 alike,
    // whatever dimensions follow.
    for (const char* family : {"iso_c", "iso_dl", "na_number-", "na_monarch", "na_personal", "na_a2", "jpn_chou",
                               "jpn_kaku", "prc_"}) {
        if (pwg.starts_with(family)) return true;
    }
    return false;
}

std::optional<Envelope> library_envelope(std::string_view name, const std::vector<NamedPaper>& papers) {
    const std::string wanted = ascii_lower(name);
    for (const NamedPaper& paper : papers) {
        if (!is_envelope(paper) || (ascii_lower(paper.id) != wanted && ascii_lower(paper.name) != wanted)) continue;
        // The postal flag comes from the PWG prefix alone; a paper without a PWG name counts as
        // not North American.
        return landscape(paper.name.empty() ? paper.id : paper.name, paper.width, paper.height,
                         ascii_lower(paper.pwg).starts_with("na_"));
    }
    return std::nullopt;
}

std::vector<std::string> envelope_names(const std::vector<NamedPaper>& papers) {
    std::vector<std::string> names;
    for (const Standard& s : STANDARD_ENVELOPES) names.emplace_back(s.name);
    for (const NamedPaper& paper : papers) {
        if (!is_envelope(paper)) continue;
        std::string name = paper.name.empty() ? paper.id : paper.name;
        // Checked against the whole list so far, so a library "dl" is dropped after the standard
        // "DL", while "#10 Envelope" stays beside "#10" as a different text.
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return ascii_lower(n) == ascii_lower(name); });
        if (!known) names.push_back(std::move(name));
    }
    return names;
}

EnvelopeZones envelope_zones(const Envelope& e, std::string_view country) {
    EnvelopeZones z;
    // The country is compared as it stands, so the code must come in capitals.
    const bool us_post = e.north_american || country == "US" || country == "CA";
    double left = 0, top = 0, right = 0, bottom = 0;
    if (us_post) {
        // On a #10, 684 by 297 points, this gives left 287.28, top 144, right 648 and bottom 252.
        left = 0.42 * e.width;
        top = e.height - 2.125 * INCH;
        right = e.width - 0.5 * INCH;
        bottom = e.height - 0.625 * INCH;
    } else {
        left = 0.45 * e.width;
        top = 40 * MM;
        right = e.width - 15 * MM;
        bottom = e.height - 15 * MM;
    }
    const double corner = 0.375 * INCH;
    // Ends one corner width (27 points) short of the address's left edge; on a #10 it is 233.28
    // wide and 40 high, four lines at a pitch of 10.
    z.return_address = {corner, corner, std::max(0.0, left - 2 * corner),
                        RETURN_ADDRESS_PITCH * static_cast<double>(MAX_RETURN_ADDRESS_LINES)};
    // A small envelope keeps the address below the return address.
    top = std::max(top, z.return_address.y + z.return_address.height + 0.125 * INCH);
    // The least top is 27 + 40 + 9 = 76 points, which moves a US address only on envelopes lower
    // than 229 points. Where no room is left, the size becomes 0, not negative.
    z.address = {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
    return z;
}

std::vector<std::string> return_address_lines(std::string_view bytes) {
    // Starts with one empty line so that lines.back() exists before the first line feed.
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Char c = utf8_char_at(bytes, at);
        at += c.length;
        const char32_t ch = c.ch.value_or(U'\uFFFD');
        if (ch == U'\n') {
            lines.emplace_back();
            continue;
        }
        if (ch == U'\t') {
            lines.back() += ' ';
            continue;
        }
        // Control characters, the byte order mark and the bidi controls
        // are left out.
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0xFEFF || (ch >= 0x202A && ch <= 0x202E) ||
            (ch >= 0x2066 && ch <= 0x2069))
            continue;
        append_utf8(lines.back(), ch);
    }
    for (std::string& line : lines) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    auto blank = [](const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; };
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    // Blank lines go before the cut to the maximum, so they don't use up lines; those between text
    // lines stay and count. Input of blanks alone gives an empty list.
    auto first = std::find_if_not(lines.begin(), lines.end(), blank);
    lines.erase(lines.begin(), first);
    if (lines.size() > MAX_RETURN_ADDRESS_LINES) lines.resize(MAX_RETURN_ADDRESS_LINES);
    return lines;
}

}  // namespace kva::platform
