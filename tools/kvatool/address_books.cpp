#include "kvatool/address_books.h"

#include <algorithm>

#include "kvatool/plain_text.h"

namespace kva::kvatool {

namespace {

// Google puts several values in one cell, split by " ::: ".
std::vector<std::string> google_values(const std::string& cell) {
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
    if (number.empty() || c.phones.size() >= MAX_CONTACT_ITEMS) return;
    c.phones.push_back({number, preferred, voice});
}

// The kind of address a label ("Home", "* Work", ...) tells.
ContactAddress::Kind address_kind_of(const std::string& label) {
    std::string l = lower_trimmed(label);
    if (l.find("home") != std::string::npos) return ContactAddress::home;
    if (l.find("work") != std::string::npos || l.find("business") != std::string::npos) return ContactAddress::work;
    return l.empty() ? ContactAddress::unknown : ContactAddress::other;
}

}  // namespace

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
    if ((has("first name") || has("last name") || has("organization name")) &&
        (begins("address 1 - ") || begins("e-mail 1 - ") || begins("phone 1 - ")))
        return AddressBook::google;
    return AddressBook::none;
}

std::optional<AddressBook> address_book_named(const std::string& word, const std::vector<std::string>& header) {
    const std::string w = lower_trimmed(word);
    if (w == "google") {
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
    return "plain CSV";
}

AddressBookColumns::AddressBookColumns(AddressBook book, const std::vector<std::string>& header) : book_(book) {
    for (const std::string& c : header) header_.push_back(lower_trimmed(c));
}

std::optional<std::size_t> AddressBookColumns::column(const std::string& name) const {
    const std::string n = lower_trimmed(name);
    for (std::size_t c = 0; c < header_.size(); ++c)
        if (header_[c] == n) return c;
    return std::nullopt;
}

std::string AddressBookColumns::text(const CsvRow& row, const std::string& name) const {
    auto c = column(name);
    return c && *c < row.fields.size() ? trimmed(row.fields[*c]) : "";
}

bool AddressBookColumns::names_anything() const {
    for (const char* n : {"first name", "last name", "name", "given name", "family name", "display name",
                          "company", "organization", "organization name", "organization 1 - name"})
        if (column(n)) return true;
    return false;
}

void AddressBookColumns::add_address(Contact& c, const CsvRow& row, const std::string& prefix,
                                     const std::string& label, ContactAddress::Kind kind) const {
    ContactAddress a;
    a.kind = kind;
    a.label = label;
    const bool thunderbird = book_ == AddressBook::thunderbird;
    for (const std::string& s : thunderbird ? std::vector<std::string>{prefix + " Address", prefix + " Address 2"}
                                            : std::vector<std::string>{prefix + " Street", prefix + " Street 2",
                                                                       prefix + " Street 3"})
        for (const std::string& l : lines_of(text(row, s))) a.street.push_back(l);
    a.po_box = text(row, prefix + " Address PO Box");
    a.locality = text(row, prefix + " City");
    a.region = text(row, prefix + " State");
    a.postal_code = text(row, thunderbird ? prefix + " ZipCode" : prefix + " Postal Code");
    a.country = text(row, thunderbird ? prefix + " Country" : prefix + " Country/Region");
    if (!a.blank()) c.addresses.push_back(std::move(a));
}

Contact AddressBookColumns::contact_of_row(const CsvRow& row) const {
    Contact c;
    switch (book_) {
        case AddressBook::google:
        case AddressBook::google_older: take_google(c, row); break;
        case AddressBook::outlook: take_outlook(c, row); break;
        case AddressBook::thunderbird: take_thunderbird(c, row); break;
        case AddressBook::none: break;
    }
    return c;
}

void AddressBookColumns::take_name(Contact& c, const CsvRow& row, const NameColumns& columns) const {
    if (columns.formatted) c.formatted_name = text(row, columns.formatted);
    c.given = text(row, columns.given);
    if (columns.additional) c.additional = words_of(text(row, columns.additional));
    c.family = text(row, columns.family);
    if (columns.prefix) c.prefix = text(row, columns.prefix);
    if (columns.suffix) c.suffix = text(row, columns.suffix);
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
    if (c.organization.empty()) c.organization = text(row, "Organization 1 - Name");
    c.note = text(row, "Notes");
    for (int i = 1; i <= 9 && c.email.empty(); ++i) {
        std::vector<std::string> v = google_values(text(row, "E-mail " + std::to_string(i) + " - Value"));
        if (!v.empty()) c.email = v.front();
    }
    for (int i = 1; i <= 9; ++i) {
        const std::string at = "Phone " + std::to_string(i) + " - ";
        std::string label = text(row, at + "Label");
        if (label.empty()) label = text(row, at + "Type");
        const std::string l = lower_trimmed(label);
        const bool voice = l.find("fax") == std::string::npos && l.find("pager") == std::string::npos;
        for (const std::string& v : google_values(text(row, at + "Value"))) add_phone(c, v, l.starts_with("*"), voice);
    }
    for (int i = 1; i <= 9 && c.addresses.size() < MAX_CONTACT_ITEMS; ++i) {
        const std::string at = "Address " + std::to_string(i) + " - ";
        ContactAddress a;
        std::string label = text(row, at + "Label");
        if (label.empty()) label = text(row, at + "Type");
        a.label = trimmed(label.starts_with("*") ? label.substr(1) : label);
        a.kind = address_kind_of(label);
        a.po_box = text(row, at + "PO Box");
        a.extended = text(row, at + "Extended Address");
        a.street = lines_of(text(row, at + "Street"));
        a.locality = text(row, at + "City");
        a.region = text(row, at + "Region");
        a.postal_code = text(row, at + "Postal Code");
        a.country = text(row, at + "Country");
        a.formatted = lines_of(text(row, at + "Formatted"));
        if (!a.blank()) c.addresses.push_back(std::move(a));
    }
    std::string labels = text(row, older ? "Group Membership" : "Labels");
    for (const std::string& v : google_values(labels))
        if (c.categories.size() < MAX_CONTACT_ITEMS) c.categories.push_back(v.starts_with("* ") ? v.substr(2) : v);
}

void AddressBookColumns::take_outlook(Contact& c, const CsvRow& row) const {
    take_name(c, row,
              {.given = "First Name",
               .additional = "Middle Name",
               .family = "Last Name",
               .prefix = "Title",
               .suffix = "Suffix"});
    c.organization = text(row, "Company");
    c.note = text(row, "Notes");
    c.email = text(row, "E-mail Address");
    add_phone(c, text(row, "Primary Phone"), true, true);
    for (const char* p : {"Home Phone", "Mobile Phone", "Business Phone", "Home Phone 2", "Business Phone 2",
                          "Other Phone", "Company Main Phone", "Car Phone"})
        add_phone(c, text(row, p), false, true);
    for (const char* p : {"Home Fax", "Business Fax", "Other Fax", "Pager"}) add_phone(c, text(row, p), false, false);
    add_address(c, row, "Home", "Home", ContactAddress::home);
    add_address(c, row, "Business", "Business", ContactAddress::work);
    add_address(c, row, "Other", "Other", ContactAddress::other);
    std::string categories = text(row, "Categories");
    std::size_t at = 0;
    while (at <= categories.size() && c.categories.size() < MAX_CONTACT_ITEMS) {
        std::size_t semi = categories.find_first_of(";,", at);
        if (semi == std::string::npos) semi = categories.size();
        if (std::string t = trimmed(categories.substr(at, semi - at)); !t.empty()) c.categories.push_back(t);
        at = semi + 1;
    }
}

void AddressBookColumns::take_thunderbird(Contact& c, const CsvRow& row) const {
    take_name(c, row, {.formatted = "Display Name", .given = "First Name", .family = "Last Name"});
    c.organization = text(row, "Organization");
    c.note = text(row, "Notes");
    c.email = text(row, "Primary Email");
    if (c.email.empty()) c.email = text(row, "Secondary Email");
    for (const char* p : {"Home Phone", "Mobile Number", "Work Phone"}) add_phone(c, text(row, p), false, true);
    for (const char* p : {"Fax Number", "Pager Number"}) add_phone(c, text(row, p), false, false);
    add_address(c, row, "Home", "Home", ContactAddress::home);
    add_address(c, row, "Work", "Work", ContactAddress::work);
}

}  // namespace kva::kvatool
