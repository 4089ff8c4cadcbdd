#pragma once
// A contact as address books hold it (a vCard, a row of an address book's
// CSV), and the one way it becomes a name of a name file.
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kvatool/name_files.h"
#include "namefile/name_record.h"

namespace kva::kvatool {

// All texts are UTF-8.
struct ContactAddress {
    enum Kind { unknown, home, work, other };
    Kind kind = unknown;
    bool preferred = false;
    std::string label;  // how the source names its kind ("Work", "Business"), for the notes
    std::string po_box, extended;
    std::vector<std::string> street;  // its lines
    std::string locality, region, postal_code, country;
    // Lines written out whole, for a source that gives only those (the last
    // may be the country); used when the parts above are all blank.
    std::vector<std::string> formatted;
    bool blank() const;
};

struct ContactPhone {
    std::string number;
    bool preferred = false;
    bool voice_or_cell = false;
};

struct Contact {
    std::string formatted_name;  // FN
    std::string family, given, prefix, suffix;
    std::vector<std::string> additional;  // middle names
    bool has_structured_name = false;     // an N (or its columns) was there
    std::string organization, note, email;
    std::vector<ContactAddress> addresses;
    std::vector<ContactPhone> phones;
    std::vector<std::string> categories;
    // The fields of a name that kvatool exported (X-KORVELLA- properties):
    // when set, they are taken exactly as they are.
    std::optional<std::array<std::string, CSV_FIELDS>> own_fields;
    // Room for the street lines of an address: clear() keeps there the
    // room of the first address's lines, for the next contact's first.
    std::vector<std::string> street_room;
    // Empty again, keeping the room its texts and lists took.
    void clear();
    // A new address at the end of addresses, its street lines in street_room.
    ContactAddress& add_address();
};

// The most addresses, phones and categories a contact keeps, so that a
// card or row stays within bounded memory; the rest are passed over.
constexpr std::size_t MAX_CONTACT_ITEMS = 64;

// The name record of a contact, every field fitted to its width in code
// page 437; where a field had to be shortened, joined or cut, a note goes
// to err begun with where (e.g. "kvatool: card 3 (line 40): "). False, with
// a note, for a contact that gives no name: it is not imported.
bool record_of_contact(const Contact& contact, const std::string& home, const std::string& where,
                       namefile::NameRecord& record, std::ostream& err);

// The last line of an address (code page 437) that is longer than width
// and ends in a postal code: the code, its last word when that holds a
// digit (with the word before it for a code in two groups, "SW1A 2AA"),
// stays whole, and the place before it is shortened to fit, a region after
// a comma kept where it can be; the place is left out when not even a
// letter of it fits. nullopt for a line that fits, or that ends in no code
// or in a code longer than width.
struct LastLineCut {
    std::string line;               // the line as it is kept
    std::string place, kept_place;  // the text before the code, and what is kept of it ("" when left out)
    std::string code;
};
std::optional<LastLineCut> last_line_cut(const std::string& line, std::size_t width);

}  // namespace kva::kvatool
