/*
 * Recognises address book exports by their header row and turns their rows into Contacts. The
 * constructor maps each header to its column and looks up the phone, address and numbered columns
 * once; contact_of_row then clears the contact and passes the row to the reader of its layout,
 * which finds the single fields by header text. A column the header lacks is an empty optional and
 * reads as empty text, so most code needs no check for it. Reading rows changes only the contact
 * passed in, so one object serves any number of rows.
 */
#include "kvatool/address_books.h"

#include <algorithm>
#include <initializer_list>

#include "kvatool/plain_text.h"

namespace kva::kvatool {

namespace {

// Google puts several values in one cell, split by " ::: ".
std::vector<std::string> google_values(const std::string& cell) {
    // Splits at the bare ":::" and leaves the blanks around it to trimmed. For "a ::: b" the
    // separator is found at 2, at moves to 5, and the next round finds none, takes the rest and
    // ends. Empty pieces are dropped, so an empty cell gives an empty list.
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t sep = cell.find(":::", at);
        std::string v = trimmed(cell.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (!v.empty()) out.push_back(v);
        if (sep == std::string::npos) break;
        at = sep + 3;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // at may equal the size, for an empty text or after a final line end; the piece is then empty
    // and dropped, and at moves past the size, which ends the loop.
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        if (std::string t = trimmed(text.substr(at, nl - at)); !t.empty()) out.push_back(t);
        at = nl + 1;
    }
    return out;
}

// A phone number of a row, while the contact has room for one.
void add_phone(Contact& c, const std::string& number, bool preferred, bool voice) {
    // Once the contact is full, further numbers are dropped without a word, so the order of the
    // calls decides which ones are kept.
    if (number.empty() || c.phones.size() >= MAX_CONTACT_ITEMS) return;
    c.phones.push_back({number, preferred, voice});
}

// The kind of address a label ("Home", "* Work", ...) tells.
ContactAddress::Kind address_kind_of(const std::string& label) {
    // The words are searched for anywhere in the label, so the star of "* Work" does no harm. Home
    // is tested first: "Home business" is home. Only an empty label is unknown; a label with none
    // of the words is other.
    std::string l = lower_trimmed(label);
    if (l.find("home") != std::string::npos) return ContactAddress::home;
    if (l.find("work") != std::string::npos || l.find("business") != std::string::npos) return ContactAddress::work;
    return l.empty() ? ContactAddress::unknown : ContactAddress::other;
}

}  // namespace

// The tests run in order and the first that holds decides: a header with both "Home ZipCode" and
// "Home Street" is taken for Thunderbird. Letter case and outer blanks do not count, as the
// headers are normalised first.
AddressBook address_book_of_header(const std::vector<std::string>& header) {
    std::vector<std::string> h;
    for (const std::string& c : header) h.push_back(lower_trimmed(c));
    auto has = [&](std::string_view name) { return std::find(h.begin(), h.end(), name) != h.end(); };
    // A CSV with the program's own address columns is its own, whatever
    // else it holds.
    for (const char* own : {"add1", "add2", "add3", "dear", "misc1", "misc2"})
        if (has(own)) return AddressBook::none;
    auto begins = [&](std::string_view start) {
        return std::any_of(h.begin(), h.end(), [&](const std::string& c) { return c.starts_with(start); });
    };
    if (has("primary email") || has("home zipcode") || has("work zipcode")) return AddressBook::thunderbird;
    if (has("home street") || has("business street") || has("other street") || has("e-mail address") ||
        has("home country/region"))
        return AddressBook::outlook;
    if (has("given name") && has("family name")) return AddressBook::google_older;
    // A first or last name is too common to tell a Google export by, so one of its numbered
    // columns must be there too. A header with just "First Name" and "Last Name" ends as none.
    if ((has("first name") || has("last name") || has("organization name")) &&
        (begins("address 1 - ") || begins("e-mail 1 - ") || begins("phone 1 - ")))
        return AddressBook::google;
    return AddressBook::none;
}

std::optional<AddressBook> address_book_named(const std::string& word, const std::vector<std::string>& header) {
    const std::string w = lower_trimmed(word);
    if (w == "google") {
        // The header only picks between the two Google layouts. Any header not known as the older
        // one, even one that fits no book, is read in the newer layout because the word asked for
        // Google.
        return address_book_of_header(header) == AddressBook::google_older ? AddressBook::google_older
                                                                           : AddressBook::google;
    }
    if (w == "outlook") return AddressBook::outlook;
    if (w == "thunderbird") return AddressBook::thunderbird;
    return std::nullopt;
}

const char* address_book_words(AddressBook book) {
    switch (book) {
        case AddressBook::google: return "Google Contacts";
        case AddressBook::google_older: return "Google Contacts (older layout)";
        case AddressBook::outlook: return "Outlook";
        case AddressBook::thunderbird: return "Thunderbird";
        case AddressBook::none: break;
    }
    // Reached for none. With no default in the switch, a compiler can warn when a new enumerator
    // is not handled.
    return "plain CSV";
}

AddressBookColumns::AddressBookColumns(AddressBook book, const std::vector<std::string>& header) : book_(book) {
    // This must come before everything below, since column() searches columns_; address_columns()
    // also reads book_. emplace leaves an existing entry alone, so the leftmost of two equal
    // headers wins.
    for (std::size_t c = 0; c < header.size(); ++c) columns_.emplace(lower_trimmed(header[c]), c);
    auto phones = [&](std::initializer_list<const char*> names, bool voice) {
        // A name the header lacks is stored too, as an empty Column; its text is empty for every
        // row and add_phone passes over it. The order of the lists is the order in which numbers
        // claim the room in a contact.
        for (const char* name : names) phones_.push_back({column(name), false, voice});
    };
    if (book_ == AddressBook::outlook) {
        phones_.push_back({column("Primary Phone"), true, true});
        phones({"Home Phone", "Mobile Phone", "Business Phone", "Home Phone 2", "Business Phone 2", "Other Phone",
                "Company Main Phone", "Car Phone"},
               true);
        // Fax and pager numbers come last, so they only get the room the voice numbers leave.
        phones({"Home Fax", "Business Fax", "Other Fax", "Pager"}, false);
        addresses_ = {address_columns("Home", "Home", ContactAddress::home),
                      address_columns("Business", "Business", ContactAddress::work),
                      address_columns("Other", "Other", ContactAddress::other)};
    }
    if (book_ == AddressBook::thunderbird) {
        phones({"Home Phone", "Mobile Number", "Work Phone"}, true);
        phones({"Fax Number", "Pager Number"}, false);
        addresses_ = {address_columns("Home", "Home", ContactAddress::home),
                      address_columns("Work", "Work", ContactAddress::work)};
    }
    // For the other layouts google_ keeps its empty columns, and only take_google reads it.
    if (book_ != AddressBook::google && book_ != AddressBook::google_older) return;
    for (std::size_t i = 0; i < google_.size(); ++i) {
        GoogleNumbered& g = google_[i];
        // The headers count from 1 and the array from 0, so "Phone 3 - Value" is found for index
        // 2.
        const std::string n = std::to_string(i + 1);
        g.email_value = column("E-mail " + n + " - Value");
        const std::string phone = "Phone " + n + " - ";
        g.phone_label = column(phone + "Label");
        g.phone_type = column(phone + "Type");
        g.phone_value = column(phone + "Value");
        const std::string address = "Address " + n + " - ";
        g.address_label = column(address + "Label");
        g.address_type = column(address + "Type");
        g.po_box = column(address + "PO Box");
        g.extended = column(address + "Extended Address");
        g.street = column(address + "Street");
        g.city = column(address + "City");
        g.region = column(address + "Region");
        g.postal_code = column(address + "Postal Code");
        g.country = column(address + "Country");
        g.formatted = column(address + "Formatted");
        // Each operand asks whether the column exists, not what its number is, so a part in column
        // 0 counts as present.
        g.any_address_part = g.po_box || g.extended || g.street || g.city || g.region || g.postal_code ||
                             g.country || g.formatted;
    }
}

AddressBookColumns::Column AddressBookColumns::column(std::string_view name) const {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // In lower case as the headers are, on the stack for the names the
    // layouts read (all short).
    char room[64];
    // Declared outside the branch because lower may point into it until the lookup below is done.
    std::string longer;
    std::string_view lower;
    // A name of exactly 64 characters still fits, as no terminator is stored.
    if (name.size() <= sizeof room) {
        for (std::size_t i = 0; i < name.size(); ++i) room[i] = ascii_lower(name[i]);
        lower = std::string_view(room, name.size());
    } else {
        longer = ascii_lower(name);
        lower = longer;
    }
    const auto found = columns_.find(lower);
    return found == columns_.end() ? std::nullopt : Column(found->second);
}

std::string AddressBookColumns::text(const CsvRow& row, Column column) {
    // A row may have fewer fields than the header: column 7 of a row with 5 fields reads as empty,
    // just like a column that does not exist.
    return column && *column < row.fields.size() ? trimmed(row.fields[*column]) : "";
}

std::string AddressBookColumns::text(const CsvRow& row, std::string_view name) const {
    // Looks the name up again on each call, which is why the repeated columns are resolved in the
    // constructor and read through the other overload.
    return text(row, column(name));
}

bool AddressBookColumns::names_anything() const {
    // One list for all layouts, whatever book_ is. An organization counts as a name too, so a file
    // with nothing but companies passes.
    for (const char* n : {"first name", "last name", "name", "given name", "family name", "display name",
                          "company", "organization", "organization name", "organization 1 - name"})
        if (column(n)) return true;
    return false;
}

AddressBookColumns::AddressColumns AddressBookColumns::address_columns(const std::string& prefix, const char* label,
                                                                       ContactAddress::Kind kind) const {
    // Builds the header texts from the prefix. "Home" leads to "Home Address", "Home ZipCode" and
    // "Home Country" for Thunderbird, and to "Home Street", "Home Postal Code" and "Home
    // Country/Region" otherwise.
    AddressColumns a;
    a.label = label;
    a.kind = kind;
    const bool thunderbird = book_ == AddressBook::thunderbird;
    for (const std::string& s : thunderbird ? std::vector<std::string>{prefix + " Address", prefix + " Address 2"}
                                            : std::vector<std::string>{prefix + " Street", prefix + " Street 2",
                                                                       prefix + " Street 3"})
        a.street.push_back(column(s));
    a.po_box = column(prefix + " Address PO Box");
    a.city = column(prefix + " City");
    a.state = column(prefix + " State");
    a.postal_code = column(thunderbird ? prefix + " ZipCode" : prefix + " Postal Code");
    a.country = column(thunderbird ? prefix + " Country" : prefix + " Country/Region");
    return a;
}

void AddressBookColumns::add_address(Contact& c, const CsvRow& row, const AddressColumns& columns) const {
    ContactAddress a;
    a.kind = columns.kind;
    a.label = columns.label;
    // One cell may hold several lines, and each becomes its own street entry. "1 Main St" and
    // "Floor 2" in the first street cell and "Yard" in the second give three entries, in that
    // order.
    for (Column s : columns.street)
        for (const std::string& l : lines_of(text(row, s))) a.street.push_back(l);
    a.po_box = text(row, columns.po_box);
    a.locality = text(row, columns.city);
    a.region = text(row, columns.state);
    a.postal_code = text(row, columns.postal_code);
    a.country = text(row, columns.country);
    if (!a.blank()) c.addresses.push_back(std::move(a));
}

void AddressBookColumns::add_phones(Contact& c, const CsvRow& row) const {
    for (const PhoneColumn& p : phones_) add_phone(c, text(row, p.column), p.preferred, p.voice);
}

Contact AddressBookColumns::contact_of_row(const CsvRow& row) const {
    Contact c;
    contact_of_row(row, c);
    return c;
}

void AddressBookColumns::contact_of_row(const CsvRow& row, Contact& c) const {
    // Needed when c is reused: the readers append to phones, addresses and categories, and set
    // some fields only if the layout has them or a value is found. Without it, data of the row
    // before would show up in this contact.
    c.clear();
    switch (book_) {
        case AddressBook::google:
        case AddressBook::google_older: take_google(c, row); break;
        case AddressBook::outlook: take_outlook(c, row); break;
        case AddressBook::thunderbird: take_thunderbird(c, row); break;
        case AddressBook::none: break;
    }
}

void AddressBookColumns::take_name(Contact& c, const CsvRow& row, const NameColumns& columns) const {
    // given and family are read without a test, so every layout has to name them; the other parts
    // may be nullptr and then keep the value c came with.
    if (columns.formatted) c.formatted_name = text(row, columns.formatted);
    c.given = text(row, columns.given);
    if (columns.additional) c.additional = words_of(text(row, columns.additional));
    c.family = text(row, columns.family);
    if (columns.prefix) c.prefix = text(row, columns.prefix);
    if (columns.suffix) c.suffix = text(row, columns.suffix);
    // A middle name, prefix or suffix alone does not count as a structured name.
    c.has_structured_name = !c.given.empty() || !c.family.empty();
}

void AddressBookColumns::take_google(Contact& c, const CsvRow& row) const {
    const bool older = book_ == AddressBook::google_older;
    take_name(c, row,
              {.formatted = "Name",
               .given = older ? "Given Name" : "First Name",
               .additional = older ? "Additional Name" : "Middle Name",
               .family = older ? "Family Name" : "Last Name",
               .prefix = "Name Prefix",
               .suffix = "Name Suffix"});
    c.organization = text(row, "Organization Name");
    // The numbered header is read only if the first one is missing or its cell is empty.
    if (c.organization.empty()) c.organization = text(row, "Organization 1 - Name");
    c.note = text(row, "Notes");
    // A number whose columns are not there is passed over: it gives nothing.
    for (const GoogleNumbered& g : google_) {
        // A contact keeps one e-mail address, the first found going from number 1 to 9. If "E-mail
        // 1 - Value" is empty and "E-mail 2 - Value" holds "a ::: b", the result is a.
        if (!c.email.empty()) break;
        if (!g.email_value) continue;
        std::vector<std::string> v = google_values(text(row, g.email_value));
        if (!v.empty()) c.email = v.front();
    }
    for (const GoogleNumbered& g : google_) {
        if (!g.phone_value) continue;
        std::string label = text(row, g.phone_label);
        if (label.empty()) label = text(row, g.phone_type);
        // A star at the start of the label marks the preferred number. "* Work Fax" is thus
        // preferred but not voice, and all values in the same cell share both answers.
        const std::string l = lower_trimmed(label);
        const bool voice = l.find("fax") == std::string::npos && l.find("pager") == std::string::npos;
        for (const std::string& v : google_values(text(row, g.phone_value))) add_phone(c, v, l.starts_with("*"), voice);
    }
    for (const GoogleNumbered& g : google_) {
        if (c.addresses.size() >= MAX_CONTACT_ITEMS) break;
        if (!g.any_address_part) continue;  // the address would be blank
        ContactAddress a;
        std::string label = text(row, g.address_label);
        if (label.empty()) label = text(row, g.address_type);
        // Cuts the star and then the blank after it: "* Work" becomes "Work". The kind below is
        // taken from the uncut label, which address_kind_of can search as it is.
        a.label = trimmed(label.starts_with("*") ? label.substr(1) : label);
        a.kind = address_kind_of(label);
        a.po_box = text(row, g.po_box);
        a.extended = text(row, g.extended);
        a.street = lines_of(text(row, g.street));
        a.locality = text(row, g.city);
        a.region = text(row, g.region);
        a.postal_code = text(row, g.postal_code);
        a.country = text(row, g.country);
        a.formatted = lines_of(text(row, g.formatted));
        if (!a.blank()) c.addresses.push_back(std::move(a));
    }
    std::string labels = text(row, older ? "Group Membership" : "Labels");
    // The room is checked for each value, so a long cell is cut off once the contact is full. "*
    // Friends" is stored as "Friends".
    for (const std::string& v : google_values(labels))
        if (c.categories.size() < MAX_CONTACT_ITEMS) c.categories.push_back(v.starts_with("* ") ? v.substr(2) : v);
}

void AddressBookColumns::take_outlook(Contact& c, const CsvRow& row) const {
    // Outlook has no column for the whole name here, so formatted_name stays as clear() left it.
    take_name(c, row,
              {.given = "First Name",
               .additional = "Middle Name",
               .family = "Last Name",
               .prefix = "Title",
               .suffix = "Suffix"});
    c.organization = text(row, "Company");
    c.note = text(row, "Notes");
    c.email = text(row, "E-mail Address");
    add_phones(c, row);
    for (const AddressColumns& a : addresses_) add_address(c, row, a);
    std::string categories = text(row, "Categories");
    std::size_t at = 0;
    while (at <= categories.size() && c.categories.size() < MAX_CONTACT_ITEMS) {
        // Both signs separate: "Friends;Work, Family" gives three categories. Empty pieces are
        // dropped, and the loop also ends once the contact is full.
        std::size_t semi = categories.find_first_of(";,", at);
        if (semi == std::string::npos) semi = categories.size();
        if (std::string t = trimmed(categories.substr(at, semi - at)); !t.empty()) c.categories.push_back(t);
        at = semi + 1;
    }
}

void AddressBookColumns::take_thunderbird(Contact& c, const CsvRow& row) const {
    // This layout names no middle name, prefix or suffix; those parts stay cleared.
    take_name(c, row, {.formatted = "Display Name", .given = "First Name", .family = "Last Name"});
    c.organization = text(row, "Organization");
    c.note = text(row, "Notes");
    c.email = text(row, "Primary Email");
    // The second address is only a stand-by: when both cells are filled, it is not kept.
    if (c.email.empty()) c.email = text(row, "Secondary Email");
    add_phones(c, row);
    for (const AddressColumns& a : addresses_) add_address(c, row, a);
}

}  // namespace kva::kvatool
