/*
 * Splits a typed name into drive, base and extension, and tests lengths and characters before it
 * builds the name in capitals. Each failed test ends in refuse, which throws, so a DosName that is
 * returned has passed them all.
 */
#include "platform/disk/dos_name.h"

#include "platform/shared/device_error.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

// Characters DOS allows in a name: letters, digits and a few marks, plus
// the code page 437 letters above 127.
bool allowed(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c >= 128) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
        case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
            return true;
        default:
            return false;
    }
}

[[noreturn]] void refuse() { throw DeviceError(ERR_BAD_FILE_NAME, "bad file name"); }

}  // namespace

DosName parse_dos_name(std::string_view text) {
    DosName out;
    if (text.size() >= 2 && text[1] == ':') {
        char d = ascii_upper(text[0]);
        if (d < 'A' || d > 'H') refuse();
        out.drive = d;
        text.remove_prefix(2);
    }
    std::size_t dot = text.find('.');
    std::string_view base = text.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // A bare "A:" has nothing left after its prefix and ends here, as does "..", whose first point
    // is at 0.
    if (base.empty() || base.size() > 8) refuse();
    // "NAME" passes without an extension, but "NAME." is refused.
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) refuse();
    // The split is at the first point, so "A.B.C" has the extension "B.C": short enough, but
    // refused for its point.
    for (char c : base) if (!allowed(static_cast<unsigned char>(c))) refuse();
    for (char c : ext) if (!allowed(static_cast<unsigned char>(c))) refuse();
    for (char c : base) out.name += ascii_upper(c);
    if (!ext.empty()) {
        out.name += '.';
        for (char c : ext) out.name += ascii_upper(c);
    }
    return out;
}

}  // namespace kva::platform
