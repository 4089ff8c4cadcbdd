#pragma once
// Envelopes: their sizes, where the post reads the address on them, and
// the return address printed in the top left corner. Plain geometry in
// points, origin at the top left; an envelope lies in landscape, as it is
// fed, its long side across.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper/label_sheet.h"

namespace kva::platform {

struct Envelope {
    std::string name;
    double width = 0;   // the long side
    double height = 0;
    bool north_american = false;  // a US size (#10, Monarch), placed by the US post's rules
};

// A paper size of the template library (paper-sizes.xml), as it is there.
struct NamedPaper {
    std::string id;    // "dl"
    std::string name;  // "DL", "#10 Envelope"
    std::string pwg;   // "iso_dl"
    double width = 0;
    double height = 0;
};

// "#10", "Monarch", "DL", "C5" or "C6", in any letter case.
std::optional<Envelope> standard_envelope(std::string_view name);
// True for a paper size that is an envelope, by its name or its PWG size.
bool is_envelope(const NamedPaper& paper);
// An envelope of the library by its id or name ("number10", "#10
// Envelope"), in any letter case; nothing for another paper size.
std::optional<Envelope> library_envelope(std::string_view name, const std::vector<NamedPaper>& papers);
// The envelopes a setting may name: the standard ones, then the library's.
std::vector<std::string> envelope_names(const std::vector<NamedPaper>& papers);

struct EnvelopeZones {
    LabelRect address;         // where the address block begins and must stay
    LabelRect return_address;  // the top left corner
};

// The line pitch of the return address, in points; the address is set
// larger, as labels are (label_style.h).
constexpr double RETURN_ADDRESS_PITCH = 10;

// Where the address and the return address go on an envelope mailed from
// country (an ISO code). North American envelopes (#10, Monarch, the
// library's na_ sizes), and any
// envelope mailed from the US or Canada, follow the US post: the address
// from about 42% of the width (4 in on a #10) and 2 1/8 in above the
// bottom edge, kept 5/8 in above the bottom edge and 1/2 in from the
// right, inside the machine-readable zone. Elsewhere the European posts'
// zone: from 45% of the width and 40 mm from the top (the stamp and the
// return address keep the strip above), 15 mm from the bottom and right
// edges.
EnvelopeZones envelope_zones(const Envelope& envelope, std::string_view country);

// The return address: at most this many lines from at most this many
// bytes of its file.
constexpr std::size_t MAX_RETURN_ADDRESS_LINES = 4;
constexpr std::size_t MAX_RETURN_ADDRESS_BYTES = 4096;

// The lines of a return address from its bytes: UTF-8 (a byte that is
// not becomes U+FFFD); control characters are left out (a tab is a
// blank), blank lines before and after are dropped. Reading the file is
// the platform's (read_return_address).
std::vector<std::string> return_address_lines(std::string_view bytes);

}  // namespace kva::platform
