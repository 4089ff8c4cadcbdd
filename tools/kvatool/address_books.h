#pragma once
// The CSV exports of the common address books (Google Contacts, Outlook,
// Thunderbird), known by their header rows, their rows made contacts.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvatool/contact.h"
#include "kvatool/csv_table.h"

namespace kva::kvatool {

enum class AddressBook { none, google, google_older, outlook, thunderbird };

// The address book a header row is the export of, or none (also for a
// header that holds one of the program's own address columns).
AddressBook address_book_of_header(const std::vector<std::string>& header);

// The book --from names (google, outlook, thunderbird; any letter case),
// Google's older layout told by the header; nothing for another word.
std::optional<AddressBook> address_book_named(const std::string& word, const std::vector<std::string>& header);

// The layout as kvatool names it ("Google Contacts", "Outlook", ...).
const char* address_book_words(AddressBook book);

// The columns of one address book's header row.
class AddressBookColumns {
public:
    AddressBookColumns(AddressBook book, const std::vector<std::string>& header);
    // Whether the header holds any column this layout reads a name from.
    bool names_anything() const;
    Contact contact_of_row(const CsvRow& row) const;
    // The same into c, whose room is kept (a caller reading many rows
    // reuses one).
    void contact_of_row(const CsvRow& row, Contact& c) const;

private:
    // The columns a layout reads the parts of a name from; nullptr for one
    // it has not.
    struct NameColumns {
        const char* formatted = nullptr;
        const char* given = nullptr;
        const char* additional = nullptr;
        const char* family = nullptr;
        const char* prefix = nullptr;
        const char* suffix = nullptr;
    };

    using Column = std::optional<std::size_t>;
    Column column(std::string_view header) const;
    std::string text(const CsvRow& row, std::string_view header) const;
    static std::string text(const CsvRow& row, Column column);
    // The columns of one kind of address (Outlook's "Home Street" and
    // on, Thunderbird's "Home Address" and on), and of a phone number.
    struct AddressColumns {
        const char* label = "";
        ContactAddress::Kind kind = ContactAddress::unknown;
        std::vector<Column> street;
        Column po_box, city, state, postal_code, country;
    };
    struct PhoneColumn {
        Column column;
        bool preferred = false, voice = true;
    };
    AddressColumns address_columns(const std::string& prefix, const char* label, ContactAddress::Kind kind) const;
    void add_address(Contact& c, const CsvRow& row, const AddressColumns& columns) const;
    void add_phones(Contact& c, const CsvRow& row) const;
    void take_name(Contact& c, const CsvRow& row, const NameColumns& columns) const;
    // The contact of a row, one function a layout.
    void take_google(Contact& c, const CsvRow& row) const;
    void take_outlook(Contact& c, const CsvRow& row) const;
    void take_thunderbird(Contact& c, const CsvRow& row) const;

    // A hash of header texts that also takes a string_view, so that a
    // name is looked up without being copied.
    struct HeaderHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    AddressBook book_;
    // The column of each header, in lower case and trimmed (the first of
    // two alike).
    std::unordered_map<std::string, std::size_t, HeaderHash, std::equal_to<>> columns_;
    // Google's numbered columns ("Phone 3 - Value"), found once.
    struct GoogleNumbered {
        Column email_value;
        Column phone_label, phone_type, phone_value;
        Column address_label, address_type, po_box, extended, street, city, region, postal_code, country, formatted;
        bool any_address_part = false;  // one of the columns from po_box on is there
    };
    std::array<GoogleNumbered, 9> google_;
    // Outlook's and Thunderbird's addresses and phones, found once, in
    // the order they are taken.
    std::vector<AddressColumns> addresses_;
    std::vector<PhoneColumn> phones_;
};

}  // namespace kva::kvatool
