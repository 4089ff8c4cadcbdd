#pragma once
// What the fuzz targets of kvatool's contact readers (vCard, LDIF) share: a
// source that hands the text over whole or in small pieces, the entries a
// reader gives, the bytes of text a contact holds, and the names a name file
// holds.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kvatool/contact.h"
#include "kvatool/name_files.h"
#include "namefile/index_io.h"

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

// The entries a reader gives of a text, and its notes.
template <typename Entry>
struct Reading {
    std::vector<Entry> entries;
    std::string notes;
};

template <typename Reader, typename Entry>
Reading<Entry> read_entries(const std::string& text, bool in_pieces) {
    std::ostringstream notes;
    Reader reader(TextSource{text, in_pieces}, notes);
    Reading<Entry> out;
    for (Entry e; reader.next(e);) out.entries.push_back(std::move(e));
    out.notes = notes.str();
    return out;
}

// The names the name file at path holds (0 when there is none); the target
// is broken when it does not open.
inline long names_in(const char* target, const std::string& path) {
    if (!std::filesystem::exists(path)) return 0;
    std::unique_ptr<kvatool::NameFile> file = kvatool::open_name_file(path, namefile::OPEN_EXISTING, true).file;
    if (!file) broken(target, "the name file does not open");
    namefile::count_names(file->names);
    return file->names.name_count;
}

}  // namespace kva::fuzz
