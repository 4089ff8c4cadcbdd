#pragma once
// What the fuzz targets of kvatool's contact readers (vCard, LDIF) share: a
// source that hands the text over whole or in small pieces, and the bytes
// of text a contact holds.
#include <algorithm>
#include <cstddef>
#include <string>

#include "kvatool/contact.h"

namespace kva::fuzz {

// Hands text over whole, or (in_pieces) a byte first and then pieces of 1
// to 8 bytes chosen by the text itself, so that every reader sees lines,
// folds and byte order marks split at every place.
struct TextSource {
    const std::string& text;
    bool in_pieces;
    std::size_t at = 0, k = 0;

    std::size_t operator()(char* buffer, std::size_t size) {
        std::size_t piece = size;
        if (in_pieces)
            piece = at == 0 || text.empty() ? 1 : 1 + static_cast<unsigned char>(text[k++ % text.size()]) % 8;
        const std::size_t n = std::min({size, piece, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    }
};

// The bytes of text a contact holds.
inline std::size_t held(const kvatool::Contact& c) {
    std::size_t n = c.formatted_name.size() + c.family.size() + c.given.size() + c.prefix.size() +
                    c.suffix.size() + c.organization.size() + c.note.size() + c.email.size();
    for (const std::string& t : c.additional) n += t.size();
    for (const std::string& t : c.categories) n += t.size();
    for (const kvatool::ContactPhone& p : c.phones) n += p.number.size();
    for (const kvatool::ContactAddress& a : c.addresses) {
        n += a.label.size() + a.po_box.size() + a.extended.size() + a.locality.size() + a.region.size() +
             a.postal_code.size() + a.country.size();
        for (const std::string& t : a.street) n += t.size();
        for (const std::string& t : a.formatted) n += t.size();
    }
    if (c.own_fields)
        for (const std::string& t : *c.own_fields) n += t.size();
    return n;
}

}  // namespace kva::fuzz
