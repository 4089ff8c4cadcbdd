#include "kvatool/vcard.h"
#include "namefile/field_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "kvatool/plain_text.h"
#include "kvatool/text_convert.h"
#include "namefile/sort_keys.h"
#include "text/cp437.h"

namespace kva::kvatool {

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr std::size_t FOLD_BYTES = 75;
constexpr std::string_view OWN_PREFIX = "X-KORVELLA-";

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Calls part(view) for each piece of text between seps that are not
// escaped by a backslash; the escapes stay. Nothing is copied.
template <class Part>
void for_each_part(std::string_view text, char sep, Part&& part) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == sep) {
            part(text.substr(from, i - from));
            from = i + 1;
        }
    }
    part(text.substr(std::min(from, text.size())));
}

// The view without the blanks and line ends at either end.
std::string_view trimmed_view(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = t.size();
    while (b < e && blank(t[b])) ++b;
    while (e > b && blank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// What the parameters of a head say of its encoding, in any letter case:
// BASE64, ENCODING=B or VALUE=BINARY, and QUOTED-PRINTABLE, each anywhere
// in them. One look at each byte finds them all.
struct EncodingWords {
    bool base64 = false, quoted_printable = false;
};
EncodingWords encoding_words(std::string_view params) {
    EncodingWords words;
    for (std::size_t i = 0; i < params.size(); ++i) {
        auto at = [&](std::string_view what) { return same_letters(params.substr(i, what.size()), what); };
        switch (params[i]) {
            case 'B': case 'b': words.base64 = words.base64 || at("BASE64"); break;
            case 'E': case 'e': words.base64 = words.base64 || at("ENCODING=B"); break;
            case 'V': case 'v': words.base64 = words.base64 || at("VALUE=BINARY"); break;
            case 'Q': case 'q': words.quoted_printable = words.quoted_printable || at("QUOTED-PRINTABLE"); break;
            default: break;
        }
    }
    return words;
}

// The head of a line: up to its first ':' outside quotes.
std::string_view head_of(std::string_view line) {
    // Most heads hold no quote: the first colon ends them.
    const std::size_t colon = line.find(':');
    if (line.substr(0, colon).find('"') == std::string_view::npos)
        return colon == std::string_view::npos ? line : line.substr(0, colon);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return line.substr(0, i);
    }
    return line;
}

// A line that begins a property: a name, then ';' or ':'.
bool property_start(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && name_char(line[i])) ++i;
    return i > 0 && i < line.size() && (line[i] == ';' || line[i] == ':');
}

// The lines that begin and end a card: BEGIN:VCARD or END:VCARD from the
// first column, in any letter case, blanks after it allowed.
enum class CardLine { none, begin, end };

CardLine card_line(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (same_letters(line, "BEGIN:VCARD")) return CardLine::begin;
    if (same_letters(line, "END:VCARD")) return CardLine::end;
    return CardLine::none;
}

// The name of the property a line begins, in capitals and without its
// group ("item1."); "" for a line that begins none.
std::string property_name(std::string_view line) {
    if (!property_start(line)) return "";
    std::string name = ascii_upper(line.substr(0, line.find_first_of(";:")));
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    return name;
}

// The line "AGENT:" (with parameters or a group, blanks after the colon):
// vCard 2.1 writes the agent's card on the lines after it.
bool opens_agent(std::string_view line) {
    // Most lines are not: told from the first letters, without a copy.
    std::size_t i = 0;
    while (i < line.size() && name_char(line[i])) ++i;
    std::string_view name = line.substr(0, i);
    if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    if (name.size() != 5 || !same_letters(name, "AGENT") || i >= line.size() || (line[i] != ';' && line[i] != ':'))
        return false;
    const std::string_view head = head_of(line);
    return head.size() < line.size() && trimmed(line.substr(head.size() + 1)).empty();
}

// Whether a line after a quoted-printable soft line break begins a property
// of its own rather than going on with the text: a name vCard gives a
// property, or an X- name.
bool begins_known_property(std::string_view line) {
    static constexpr std::array<std::string_view, 45> KNOWN = {
        "ADR", "AGENT", "ANNIVERSARY", "BDAY", "BEGIN", "CALADRURI", "CALURI", "CATEGORIES", "CLASS",
        "CLIENTPIDMAP", "EMAIL", "END", "FBURL", "FN", "GENDER", "GEO", "IMPP", "KEY", "KIND", "LABEL", "LANG",
        "LOGO", "MAILER", "MEMBER", "N", "NAME", "NICKNAME", "NOTE", "ORG", "PHOTO", "PRODID", "PROFILE", "RELATED",
        "REV", "ROLE", "SORT-STRING", "SOUND", "SOURCE", "TEL", "TITLE", "TZ", "UID", "URL", "VERSION", "XML"};
    const std::string name = property_name(line);
    if (name.empty()) return false;
    return name.starts_with("X-") || std::find(KNOWN.begin(), KNOWN.end(), name) != KNOWN.end();
}

// \\ \, \; \n and \N as what they stand for; any other backslash is text.
std::string unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == 'n' || n == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == '\\' || n == ',' || n == ';') {
                out += n;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string quoted_printable_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            const int h = hex_value(text[i + 1]);
            const int l = hex_value(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool valid_utf8(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Char d = platform::utf8_char_at(text, i);
        if (!d.ch) return false;
        i += d.length;
    }
    return true;
}

// text from charset into UTF-8; nothing when iconv knows no such charset.
std::optional<std::string> converted(std::string_view text, const std::string& charset) {
    // Only a name as charsets are written is handed to iconv.
    if (charset.empty() || charset.size() > 40 ||
        !std::all_of(charset.begin(), charset.end(), [](char c) { return name_char(c) || c == ':'; }))
        return std::nullopt;
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(text), out(text.size() * 4 + 16, '\0');
    char* from = in.data();
    std::size_t from_left = in.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    while (from_left > 0) {
        if (::iconv(cd, &from, &from_left, &to, &to_left) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte the charset does not hold is passed over as a stray byte,
        // which becomes "?" later.
        if (to_left == 0) break;
        *to++ = '\xff';
        --to_left;
        ++from;
        --from_left;
    }
    ::iconv_close(cd);
    out.resize(out.size() - to_left);
    return out;
}

// RFC 6868: ^n a line break, ^^ a caret, ^' a double quote.
std::string caret_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == 'n' || n == 'N') { out += '\n'; ++i; continue; }
            if (n == '^') { out += '^'; ++i; continue; }
            if (n == '\'') { out += '"'; ++i; continue; }
        }
        out += text[i];
    }
    return out;
}

struct Params {
    std::vector<std::pair<std::string, std::string>> items;  // name in capitals, value as meant
    std::string_view get(std::string_view name) const {
        for (const auto& [n, v] : items)
            if (n == name) return v;
        return {};
    }
    bool has(std::string_view name) const {
        return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.first == name; });
    }
    // Whether one of the TYPE values is type.
    bool type(std::string_view type) const {
        for (const auto& [n, v] : items) {
            if (std::string_view(n) != "TYPE") continue;
            bool found = false;
            for_each_part(v, ',', [&](std::string_view t) { found = found || same_letters(trimmed_view(t), type); });
            if (found) return true;
        }
        return false;
    }
    bool any_type() const { return has("TYPE"); }
    bool preferred() const { return has("PREF") || type("PREF"); }
};

// The parameter list of a head ("ADR;TYPE=home;PREF=1"), after the name.
// False for one that does not read.
bool parse_params(std::string_view text, Params& params) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != ';') return false;
        ++i;
        // Its name up to the first '=', its value after it; the quotes
        // are not part of either.
        const std::size_t from = i;
        std::size_t equals = std::string_view::npos;
        bool quoted = false, quotes = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                quoted = !quoted;
                quotes = true;
            } else if (!quoted && c == ';') {
                break;
            } else if (c == '=' && equals == std::string_view::npos) {
                equals = i;
            }
        }
        if (quoted) return false;
        const bool has_value = equals != std::string_view::npos;
        auto unquoted = [&](std::size_t a, std::size_t b) {
            if (!quotes) return std::string(text.substr(a, b - a));
            std::string t;
            for (std::size_t k = a; k < b; ++k)
                if (text[k] != '"') t += text[k];
            return t;
        };
        std::string name = quotes ? unquoted(from, has_value ? equals : i) : std::string();
        if (!quotes) name.assign(trimmed_view(text.substr(from, (has_value ? equals : i) - from)));
        else name.assign(trimmed_view(name));
        std::string value = has_value ? unquoted(equals + 1, i) : std::string();
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!has_value) {
            // vCard 2.1 names a type or an encoding alone.
            value = name;
            name = value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT" ||
                           value == "B"
                       ? "ENCODING"
                       : "TYPE";
        }
        if (name.empty()) return false;
        params.items.emplace_back(std::move(name),
                                  value.find('^') == std::string::npos ? std::move(value) : caret_decoded(value));
    }
    return true;
}

// The parts of a list joined into out (which it replaces).
void join_list_into(std::string& out, std::string_view raw, const char* with = " ") {
    if (find_any(raw, ",\\") == std::string_view::npos) {
        out.assign(trimmed_view(raw));
        return;
    }
    out.clear();
    for_each_part(raw, ',', [&](std::string_view part) {
        if (std::string t = trimmed(unescaped(part)); !t.empty()) (out += (out.empty() ? "" : with)) += t;
    });
}

// The parts of a list appended to out, those blank passed over.
void append_list(std::vector<std::string>& out, std::string_view raw) {
    for_each_part(raw, ',', [&](std::string_view part) {
        if (find_any(part, "\\") == std::string_view::npos) {
            if (const std::string_view t = trimmed_view(part); !t.empty()) out.emplace_back(t);
        } else if (std::string t = trimmed(unescaped(part)); !t.empty()) {
            out.push_back(std::move(t));
        }
    });
}

std::vector<std::string> list_of(std::string_view raw) {
    std::vector<std::string> out;
    append_list(out, raw);
    return out;
}

int own_field(std::string_view name) {
    if (!name.starts_with(OWN_PREFIX)) return -1;
    const std::string rest = ascii_upper(name.substr(OWN_PREFIX.size()));
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (rest == ascii_upper(FIELD_NAMES[static_cast<std::size_t>(f)])) return f;
    return -1;
}

// The head of a property line: its name (in capitals, without a group),
// its parameters, and where its value begins (after the colon).
struct PropertyHead {
    std::string name;
    Params params;
    std::size_t value_at = 0;
};

// False for a line whose head does not read.
bool head_of_property(const std::string& text, PropertyHead& head) {
    std::size_t i = 0;
    while (i < text.size() && name_char(text[i])) ++i;
    const std::string_view all = head_of(text);
    if (i == 0 || i >= text.size() || (text[i] != ';' && text[i] != ':') || all.size() == text.size() ||
        !parse_params(all.substr(i), head.params))
        return false;
    std::string_view name = std::string_view(text).substr(0, i);
    if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
    head.name.assign(name);
    for (char& c : head.name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    head.value_at = all.size() + 1;
    return true;
}

// The value of a property, decoded part by part as its parameters tell:
// quoted-printable undone, then its charset made UTF-8 (text that is not
// UTF-8 and names none is taken as Windows-1252, as older address books
// write it). A charset that is not known is told once for the property.
class PropertyValue {
public:
    PropertyValue(const std::string& name, std::string_view value, const Params& parameters,
                  std::function<void(const std::string&)> tell)
        : raw(value),
          params(parameters),
          name_(name),
          tell_(std::move(tell)),
          quoted_printable_(same_letters(trimmed_view(parameters.get("ENCODING")), "QUOTED-PRINTABLE")),
          charset_(ascii_upper(trimmed_view(parameters.get("CHARSET")))) {
        // Most values are UTF-8 as they stand: then every part of them is.
        if (quoted_printable_) return;
        as_written_ = charset_.empty() ? valid_utf8(raw)
                                       : charset_ == "UTF-8" || charset_ == "UTF8" || charset_ == "US-ASCII";
    }

    std::string_view raw;  // the value as the line holds it
    const Params& params;

    std::string decoded(std::string_view part) {
        if (as_written_) return std::string(part);
        std::string bytes = quoted_printable_ ? quoted_printable_decoded(part) : std::string(part);
        if (!charset_.empty() && charset_ != "UTF-8" && charset_ != "UTF8" && charset_ != "US-ASCII") {
            if (auto t = converted(bytes, charset_)) return *t;
            if (!told_charset_) tell_(name_ + ": the charset " + harmless(charset_) + " is not known; read as UTF-8");
            told_charset_ = true;
        } else if (charset_.empty() && !valid_utf8(bytes)) {
            if (auto t = converted(bytes, "WINDOWS-1252")) return *t;
        }
        return bytes;
    }
    // The whole value as one text.
    std::string text() {
        const std::string_view value = as_written_ ? raw : (whole_ = decoded(raw));
        if (value.find('\\') == std::string_view::npos) return trimmed(value);
        return trimmed(unescaped(value));
    }
    // The first seven parts (all that ADR and N have), decoded; any after
    // them are not. They stay valid while the value lives.
    std::array<std::string_view, 7> parts() {
        std::array<std::string_view, 7> out;
        std::size_t n = 0;
        if (!as_written_) decoded_parts_.resize(out.size());  // once: the views stay valid
        for_each_part(raw, ';', [&](std::string_view p) {
            if (n >= out.size()) return;
            if (as_written_) {
                out[n] = p;
            } else {
                decoded_parts_[n] = decoded(p);
                out[n] = decoded_parts_[n];
            }
            ++n;
        });
        return out;
    }

private:
    const std::string& name_;
    std::function<void(const std::string&)> tell_;
    bool quoted_printable_;
    std::string charset_;
    bool as_written_ = false;  // decoding leaves the value as it is
    bool told_charset_ = false;
    std::string whole_;
    std::vector<std::string> decoded_parts_;  // only for a value that decoding changes
};

// ---- the properties a card is read from. Each takes its value into the
// contact; one that is there already (or a list that is full) is kept, and
// the value is then not decoded at all.

void take_formatted_name(Contact& c, PropertyValue& value) {
    if (c.formatted_name.empty()) c.formatted_name = value.text();
}

void take_structured_name(Contact& c, PropertyValue& value) {
    if (c.has_structured_name) return;
    const std::array<std::string_view, 7> n = value.parts();
    join_list_into(c.family, n[0]);
    join_list_into(c.given, n[1]);
    c.additional.clear();
    append_list(c.additional, n[2]);
    join_list_into(c.prefix, n[3]);
    join_list_into(c.suffix, n[4]);
    c.has_structured_name = true;
}

void take_organization(Contact& c, PropertyValue& value) {
    if (!c.organization.empty()) return;
    for_each_part(value.raw, ';', [&](std::string_view part) {
        if (!c.organization.empty()) return;
        c.organization = trimmed(unescaped(value.decoded(part)));
    });
}

void take_note(Contact& c, PropertyValue& value) {
    if (c.note.empty()) c.note = value.text();
}

void take_email(Contact& c, PropertyValue& value) {
    if (c.email.empty() || value.params.preferred()) c.email = value.text();
}

void take_phone(Contact& c, PropertyValue& value) {
    if (c.phones.size() >= MAX_CONTACT_ITEMS) return;
    const Params& params = value.params;
    ContactPhone& phone = c.phones.emplace_back();
    phone.number = value.text();
    phone.preferred = params.preferred();
    phone.voice_or_cell = params.type("VOICE") || params.type("CELL") ||
                          !(params.type("FAX") || params.type("PAGER") || params.type("TEXTPHONE") ||
                            params.type("MODEM") || params.type("BBS") || params.type("VIDEO"));
}

void take_address(Contact& c, PropertyValue& value) {
    if (c.addresses.size() >= MAX_CONTACT_ITEMS) return;
    const Params& params = value.params;
    const std::array<std::string_view, 7> a = value.parts();
    ContactAddress& address = c.addresses.emplace_back();
    address.kind = params.type("HOME")   ? ContactAddress::home
                   : params.type("WORK") ? ContactAddress::work
                   : params.any_type()   ? ContactAddress::other
                                         : ContactAddress::unknown;
    address.label = address.kind == ContactAddress::work ? "work" : "";
    address.preferred = params.preferred();
    join_list_into(address.po_box, a[0]);
    join_list_into(address.extended, a[1], ", ");
    append_list(address.street, a[2]);
    join_list_into(address.locality, a[3]);
    join_list_into(address.region, a[4]);
    join_list_into(address.postal_code, a[5]);
    join_list_into(address.country, a[6]);
    // The label of the address, for one that gives only that.
    if (std::string label(params.get("LABEL")); !label.empty()) {
        std::size_t at = 0;
        while (at <= label.size()) {
            std::size_t nl = label.find('\n', at);
            if (nl == std::string::npos) nl = label.size();
            address.formatted.push_back(trimmed(label.substr(at, nl - at)));
            at = nl + 1;
        }
    }
}

void take_categories(Contact& c, PropertyValue& value) {
    for (std::string& t : list_of(value.decoded(value.raw)))
        if (c.categories.size() < MAX_CONTACT_ITEMS) c.categories.push_back(std::move(t));
}

struct PropertyRule {
    std::string_view name;
    void (*take)(Contact& c, PropertyValue& value);
};
// The properties read by name; an X-KORVELLA- property gives a field of the
// program's own, and any other is passed over.
constexpr PropertyRule PROPERTY_RULES[] = {
    {"FN", take_formatted_name}, {"N", take_structured_name}, {"ORG", take_organization},
    {"NOTE", take_note},         {"EMAIL", take_email},       {"TEL", take_phone},
    {"ADR", take_address},       {"CATEGORIES", take_categories},
};

// The standard properties that an export writes from the fields, in
// groups: where a card kvatool wrote no longer gives a group as written,
// the fields the group carries come from it.
struct StandardGroup {
    std::array<std::string_view, 2> names;
    std::array<int, 3> fields;  // -1 for none
    const char* told;
};
constexpr StandardGroup STANDARD_GROUPS[] = {
    {{"FN", "N"}, {namefile::F_NAME, namefile::F_DEAR, -1}, "FN and N"},
    {{"ADR", ""}, {namefile::F_ADD1, namefile::F_ADD2, namefile::F_ADD3}, "ADR"},
    {{"TEL", ""}, {namefile::F_PHONE, -1, -1}, "TEL"},
    {{"EMAIL", "NOTE"}, {namefile::F_MISC1, namefile::F_MISC2, -1}, "EMAIL and NOTE"},
    {{"CATEGORIES", ""}, {namefile::F_CODE, -1, -1}, "CATEGORIES"},
};

bool standard_property(std::string_view name) {
    for (const StandardGroup& g : STANDARD_GROUPS)
        if (name == g.names[0] || name == g.names[1]) return true;
    return false;
}

// The values of a group's properties as compared: decoded, unescaped and
// trimmed, in sorted order (parameters and order do not count: another
// address book may write them its own way).
std::vector<std::string> group_values(const VcardEntry& card, const StandardGroup& group) {
    std::vector<std::string> out;
    for (std::size_t at = 0, nl; (nl = card.standard.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string text = card.standard.substr(at, nl - at);
        PropertyHead head;
        if (!head_of_property(text, head)) continue;
        const std::string& name = head.name;
        if (name != group.names[0] && name != group.names[1]) continue;
        PropertyValue value(head.name, std::string_view(text).substr(head.value_at), head.params,
                            [](const std::string&) {});
        out.push_back(name + ":" + trimmed(unescaped(value.decoded(value.raw))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool record_of_card(const VcardEntry& card, const std::string& home, const std::string& where,
                    namefile::NameRecord& r, std::ostream& err) {
    const Contact& c = card.contact;
    if (!c.own_fields) return record_of_contact(c, home, where, r, err);
    // The fields as the standard properties give them, and as the
    // X-KORVELLA- ones do; a field the export left to the standard
    // properties is taken from them.
    Contact plain = c;
    plain.own_fields.reset();
    std::ostringstream standard_notes, own_notes, null_notes;
    namefile::NameRecord standard;
    const bool named = record_of_contact(plain, home, where, standard, standard_notes);
    if (!record_of_contact(c, home, where, r, own_notes)) {
        r.clear();
        own_notes.str("");
    }
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (!card.own_given[static_cast<std::size_t>(f)]) r[f] = named ? standard[f] : "";
    // What an export of those fields writes, against what the card says.
    std::string written;
    append_vcard_of_record(written, r, card.uid);
    std::size_t at = 0;
    VcardReader reader(
        [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min(size, written.size() - at);
            std::copy_n(written.data() + at, n, buffer);
            at += n;
            return n;
        },
        null_notes);
    VcardEntry expected;
    reader.next(expected);
    std::string changed;
    for (const StandardGroup& g : STANDARD_GROUPS) {
        if (group_values(card, g) == group_values(expected, g)) continue;
        std::string fields;
        // An address taken from ADR gives its zip key as such an address does.
        if (g.fields[0] == namefile::F_ADD1) r[namefile::F_ZIP_KEY] = named ? standard[namefile::F_ZIP_KEY] : "";
        for (int f : g.fields) {
            if (f < 0) continue;
            r[f] = named ? standard[f] : "";
            fields += (fields.empty() ? "" : ", ") + std::string(FIELD_NAMES[static_cast<std::size_t>(f)]);
        }
        changed += where + fields + ": taken from " + g.told +
                   " (changed since kvatool exported the card), not from its X-KORVELLA- fields\n";
    }
    err << own_notes.str();
    if (!changed.empty()) err << standard_notes.str() << changed;
    bool any = false;
    for (int f = 0; f < CSV_FIELDS; ++f) any = any || !r[f].empty();
    if (!any) {
        err << where << "no text for any field; not imported\n";
        return false;
    }
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    return true;
}

bool looks_like_vcard(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    start.remove_prefix(first);
    return ascii_upper(start.substr(0, 11)) == "BEGIN:VCARD";
}

VcardReader::VcardReader(Source source, std::ostream& notes) : source_(std::move(source)), notes_(notes) {}

// Any run of CR and LF is one line end (CR CR LF as some phones write it,
// a lone CR as old Macs did). It counts as the lines its LFs end, or its
// CRs where it has no LF, so that a note names the line an editor shows.
void VcardReader::end_of_line_end() {
    next_line_ += end_lfs_ > 0 ? end_lfs_ : end_crs_;
    end_lfs_ = end_crs_ = 0;
    in_line_end_ = false;
}

bool VcardReader::refill() {
    at_ = 0;
    next_cr_ = next_lf_ = NOT_LOOKED;
    buffer_.resize(READ_SIZE);
    buffer_.resize(source_(buffer_.data(), buffer_.size()));
    if (buffer_.empty()) {
        ended_ = true;
        return false;
    }
    if (!started_) {
        // A byte order mark before the first line is passed over.
        started_ = true;
        at_ = byte_order_mark_at_start(buffer_, source_);
    }
    return true;
}

bool VcardReader::physical_line(std::string& line, bool& overlong, bool skip_fold) {
    line.clear();
    overlong = false;
    bool any = false, skipped = false;
    for (;;) {
        if (at_ >= buffer_.size()) {
            if (ended_ || !refill()) {
                if (in_line_end_) end_of_line_end();
                if (!any) return false;
                break;
            }
            continue;
        }
        const char* const data = buffer_.data();
        const std::size_t size = buffer_.size();
        std::size_t i = at_;
        if (in_line_end_) {
            for (; i < size && (data[i] == '\r' || data[i] == '\n'); ++i) ++(data[i] == '\n' ? end_lfs_ : end_crs_);
            at_ = i;
            if (i == size) continue;  // the run may go on in the next buffer
            end_of_line_end();
        }
        if (!any) {
            any = true;
            line_ = next_line_;
            // A folded line of a property that is passed over is not
            // copied: only its end is looked for.
            skipped = skip_fold && (data[i] == ' ' || data[i] == '\t');
        }
        // The line ends at the next CR or LF. Each is looked for with memchr
        // once per buffer at most, from where it was last found: a file
        // without one of them costs a look at each byte, not one per line.
        const std::size_t from = i;
        auto next = [&](char c, std::size_t& at) {
            if (at < i || at == NOT_LOOKED) {
                const void* found = std::memchr(data + i, c, size - i);
                at = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
            }
            return at;
        };
        i = std::min(next('\n', next_lf_), next('\r', next_cr_));
        if (!skipped) {
            const std::size_t room = MAX_PROPERTY_BYTES - std::min(line.size(), MAX_PROPERTY_BYTES);
            if (i - from > room) overlong = true;
            line.append(data + from, std::min(i - from, room));
        }
        at_ = i;
        if (i < size) {
            in_line_end_ = true;
            break;
        }
    }
    if (skipped) line = " ";
    return true;
}

void VcardReader::note(long line, const std::string& text) {
    if (told_ >= NOTES_TOLD) {
        ++untold_;
        untold_line_ = line;
        return;
    }
    ++told_;
    notes_ << "kvatool: line " << line;
    if (in_card_) notes_ << " (card " << card_.number << ")";
    notes_ << ": " << text << "\n";
}

// How many notes were not told, for the card that ends or the lines
// outside a card before the one that begins.
void VcardReader::tell_untold() {
    if (untold_ > 0) {
        if (in_card_) notes_ << "kvatool: card " << card_.number << " (line " << card_.line << "): ";
        else notes_ << "kvatool: line " << untold_line_ << ": ";
        notes_ << "and " << untold_ << " more " << (untold_ == 1 ? "line" : "lines") << " with notes as those"
               << (in_card_ ? " of this card" : " outside a card") << "; not told\n";
    }
    told_ = untold_ = 0;
}

namespace {

// Two cards change places member by member (a swap of each text and list
// costs a few words; std::swap would move every member three times), so
// that each keeps the room its texts took for a card to come.
void swap_cards(VcardEntry& a, VcardEntry& b) {
    std::swap(a.number, b.number);
    std::swap(a.line, b.line);
    a.contact.swap(b.contact);
    a.uid.swap(b.uid);
    std::swap(a.own_given, b.own_given);
    a.standard.swap(b.standard);
}

}  // namespace

bool VcardReader::next(VcardEntry& entry) {
    auto flush = [&] {
        if (!have_logical_) return;
        have_logical_ = false;
        if (skipping_) return;
        if (overlong_) {
            note(logical_line_, "a property longer than " + std::to_string(MAX_PROPERTY_BYTES / 1024) + " KB (" +
                                    harmless(logical_name_.substr(0, 40)) + "); skipped");
            return;
        }
        property(logical_, logical_line_);
    };
    auto soft_break = [&] {
        return have_logical_ && quoted_printable_ && !skipping_ && !overlong_ && !logical_.empty() &&
               logical_.back() == '=';
    };
    // A soft line break before a line that is not text: the text ends at it.
    auto end_soft_break = [&](const std::string& before) {
        logical_.pop_back();
        note(logical_line_, harmless(logical_name_.substr(0, 40)) +
                                ": the quoted-printable text ends in a soft line break (\"=\") before " + before +
                                "; it ends there");
    };
    card_ready_ = false;
    std::string& p = physical_;
    bool over = false;
    while (!card_ready_) {
        if (!physical_line(p, over, have_logical_ && (skipping_ || overlong_))) {
            flush();
            tell_untold();
            if (in_card_) {
                notes_ << "kvatool: card " << card_.number << " (line " << card_.line
                       << "): no END:VCARD; read to the end of the file\n";
                in_card_ = false;
                hand_over_card();
            }
            break;
        }
        const bool agent_value = after_agent_;
        after_agent_ = !over && opens_agent(p);
        if (const CardLine card = over ? CardLine::none : card_line(p); card != CardLine::none) {
            if (soft_break()) end_soft_break(ascii_upper(trimmed(p)));
            flush();
            if (card == CardLine::begin) begin_card(agent_value);
            else end_card();
            continue;
        }
        if (have_logical_) {
            if (!p.empty() && (p[0] == ' ' || p[0] == '\t')) {
                // A folded line goes on the one before it.
                if (skipping_ || overlong_) continue;
                if (over || logical_.size() + p.size() > MAX_PROPERTY_BYTES) {
                    overlong_ = true;
                    logical_.clear();
                } else {
                    logical_.append(p, 1);
                }
                continue;
            }
            if (soft_break()) {
                if (begins_known_property(p)) {
                    end_soft_break("the property " + harmless(property_name(p).substr(0, 40)));
                } else {
                    // A soft line break of quoted-printable text.
                    logical_.pop_back();
                    if (over || logical_.size() + p.size() > MAX_PROPERTY_BYTES) {
                        overlong_ = true;
                        logical_.clear();
                    } else {
                        logical_ += p;
                    }
                    continue;
                }
            }
            // The lines of a base64 block of vCard 2.1 up to the blank line.
            if (base64_ && !p.empty() && !property_start(p)) continue;
            flush();
        }
        if (trimmed_view(p).empty()) continue;
        have_logical_ = true;
        logical_line_ = line_;
        const std::string_view head = head_of(p);
        std::string_view name = head.substr(0, head.find(';'));
        if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
        logical_name_.assign(name);
        for (char& c : logical_name_)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const std::size_t semi = head.find(';');
        const std::string_view params = semi == std::string_view::npos ? std::string_view() : head.substr(semi);
        const EncodingWords encoding = encoding_words(params);
        base64_ = encoding.base64;
        const std::string_view logical_name = logical_name_;
        skipping_ = base64_ || logical_name == "PHOTO" || logical_name == "LOGO" || logical_name == "SOUND" ||
                    logical_name == "KEY";
        quoted_printable_ = encoding.quoted_printable;
        overlong_ = over && !skipping_;
        if (skipping_ || overlong_) logical_.clear();
        else logical_.swap(p);  // p is filled anew by the next line
    }
    if (!card_ready_) return false;
    card_ready_ = false;
    swap_cards(entry, ready_);  // the caller's last card gives its room to a card to come
    return true;
}

void VcardReader::begin_card(bool agent_value) {
    if (agent_value) {
        // An agent's card, inside the card or outside any: passed over.
        ++depth_;
        return;
    }
    tell_untold();
    if (in_card_) {
        notes_ << "kvatool: card " << card_.number << " (line " << card_.line
               << "): no END:VCARD; read up to the BEGIN:VCARD of line " << line_ << "\n";
        hand_over_card();
    }
    in_card_ = true;
    depth_ = 0;
    // The card is read into the room of one handed out before.
    card_.contact.clear();
    card_.uid.clear();
    card_.own_given.fill(false);
    card_.standard.clear();
    card_.standard.reserve(512);  // room for the lines of most cards at once
    card_.number = ++cards_;
    card_.line = line_;
}

// The card read whole becomes the one next hands out; the room of the one
// that was there is kept for the next card.
void VcardReader::hand_over_card() {
    swap_cards(ready_, card_);
    card_ready_ = true;
}

void VcardReader::end_card() {
    if (depth_ > 0) {
        --depth_;
    } else if (in_card_) {
        tell_untold();
        in_card_ = false;
        hand_over_card();
    } else {
        note(line_, "END:VCARD outside a card; skipped");
    }
}

void VcardReader::property(const std::string& text, long line) {
    // One head for every property: its parameters keep their room.
    thread_local PropertyHead head;
    head.params.items.clear();
    if (!head_of_property(text, head)) {
        note(line, "\"" + harmless(text.substr(0, 40)) + (text.size() > 40 ? "..." : "") +
                       "\" is not a property that can be read; skipped");
        return;
    }
    if (depth_ > 0) return;  // a line of an agent's card
    if (!in_card_) {
        note(line, "\"" + harmless(text.substr(0, 40)) + "\" is outside a card; skipped");
        return;
    }
    PropertyValue value(head.name, std::string_view(text).substr(head.value_at), head.params,
                        [this, line](const std::string& words) { note(line, words); });
    Contact& c = card_.contact;
    if (standard_property(head.name)) (card_.standard += text) += '\n';
    if (std::string_view(head.name) == "UID") {
        if (card_.uid.empty()) card_.uid = value.text();
        return;
    }
    for (const PropertyRule& rule : PROPERTY_RULES) {
        if (head.name == rule.name) {
            rule.take(c, value);
            return;
        }
    }
    if (const int f = own_field(head.name); f >= 0) {
        if (!c.own_fields) c.own_fields.emplace();
        (*c.own_fields)[static_cast<std::size_t>(f)] = unescaped(value.decoded(value.raw));
        card_.own_given[static_cast<std::size_t>(f)] = true;
    }
}

// ---- writing

namespace {

// The UTF-8 of each CP437 byte, made once.
struct Utf8Of {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
    Utf8Of() {
        for (int b = 0; b < 256; ++b) {
            std::string t;
            platform::append_utf8(t, platform::cp437_to_unicode(static_cast<std::uint8_t>(b)));
            std::copy(t.begin(), t.end(), bytes[static_cast<std::size_t>(b)].begin());
            length[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(t.size());
        }
    }
};
const Utf8Of UTF8_OF;

std::string_view without_blanks_after(std::string_view t) {
    // A field is padded to its width with blanks: eight at a time first.
    constexpr std::string_view EIGHT_BLANKS = "        ";
    while (t.ends_with(EIGHT_BLANKS)) t.remove_suffix(EIGHT_BLANKS.size());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
    return t;
}

// A field without the blanks after it.
std::string_view field_text(const namefile::NameRecord& r, int f) { return without_blanks_after(r[f]); }

// Content lines written into the card: each is put together at the end of
// the output, and folded there when it is longer than 75 bytes (no UTF-8
// character cut in two), through a buffer kept from line to line.
class CardWriter {
public:
    CardWriter(std::string& out, std::string& line) : out_(out), line_(line), start_(out.size()) {}
    enum Escape { none, value, parameter };
    // ASCII as it is (a property name, a separator).
    void ascii(std::string_view text) { out_ += text; }
    // CP437 text as UTF-8, escaped for a value or a quoted parameter.
    void cp437(std::string_view text, Escape escape = value) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            // A run of ASCII that needs no escape goes in at once.
            const char* run = p;
            // (CP437's control codes are glyphs, as the bytes from 0x7F up.)
            while (run < end && static_cast<unsigned char>(*run) >= 0x20 && static_cast<unsigned char>(*run) < 0x7F &&
                   !special(*run, escape))
                ++run;
            out_.append(p, static_cast<std::size_t>(run - p));
            if (run == end) break;
            const char ch = *run;
            const auto b = static_cast<unsigned char>(ch);
            if (!special(ch, escape)) {
                out_.append(UTF8_OF.bytes[b].data(), UTF8_OF.length[b]);
            } else if (escape == value) {
                out_ += '\\';
                out_ += ch;
            } else {
                out_ += '^';
                out_ += ch == '^' ? '^' : '\'';
            }
            p = run + 1;
        }
    }
    // A line break inside a value or a parameter.
    void line_break(Escape escape) { out_.append(escape == parameter ? "^n" : "\\n", 2); }
    void end_line() {
        if (out_.size() - start_ <= FOLD_BYTES) {
            out_.append("\r\n", 2);
            start_ = out_.size();
            return;
        }
        line_.assign(out_, start_);
        out_.resize(start_);
        std::size_t at = 0, room = FOLD_BYTES;
        while (line_.size() - at > room) {
            std::size_t cut = at + room;
            while (cut > at && (static_cast<unsigned char>(line_[cut]) & 0xC0) == 0x80) --cut;
            out_.append(line_, at, cut - at);
            out_.append("\r\n ", 3);
            at = cut;
            room = FOLD_BYTES - 1;
        }
        out_.append(line_, at);
        out_.append("\r\n", 2);
        start_ = out_.size();
    }

private:
    static bool special(char c, Escape escape) {
        if (escape == value) return c == '\\' || c == ',' || c == ';';
        return escape == parameter && (c == '^' || c == '"');
    }
    std::string& out_;
    std::string& line_;
    std::size_t start_;  // where the line being written begins in out_
};

bool printable(std::string_view cp437) {
    return std::all_of(cp437.begin(), cp437.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b != 0x7F;
    });
}

// Text a vCard value gives back as it is: printable, no blank at its start,
// and one blank between words (an import trims and splits at blanks).
bool plain_words(std::string_view t) {
    return printable(t) && (t.empty() || (t.front() != ' ' && t.find("  ") == std::string_view::npos));
}

bool looks_like_email(std::string_view t) {
    return std::count(t.begin(), t.end(), '@') == 1 && t.find(' ') == std::string_view::npos;
}

// A category an import takes for CODE: a whole number 1 to 9999.
bool code_number(std::string_view t) {
    return !t.empty() && t.size() <= 4 && t.find_first_not_of("0123456789") == std::string_view::npos &&
           t.find_first_not_of('0') != std::string_view::npos;
}

// The words of a name after a prefix ("Mr.", "Dr.") or a suffix ("Jr.",
// "III") of it.
bool title_word(std::string_view w) {
    return (w.size() <= 5 && w.back() == '.') || w.find_first_not_of("IVX") == std::string_view::npos;
}

// The key a word gives with its accents taken off ("García": "GARCI"), as
// a key typed after the star is spelled.
std::string plain_key_of(std::string_view word) {
    // CP437 0x80 to 0xA5: the accented letters, as the letter they are on.
    static constexpr std::string_view PLAIN = "CueaaaaceeeiiiAAEaAooouuyOU_____aiounN";
    std::string key(namefile::ALPHA_KEY_LENGTH, ' ');
    for (std::size_t i = 0; i < key.size() && i < word.size(); ++i) {
        char c = word[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b - 0x80u < PLAIN.size() && PLAIN[b - 0x80u] != '_') c = PLAIN[b - 0x80u];
        key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

// SHA-1 of text (FIPS 180-4), for name-based UUIDs.
std::array<std::uint8_t, 20> sha1(std::string_view text) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    auto block = [&](const std::uint8_t* m) {
        std::uint32_t w[80];
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(m[4 * i]) << 24 | static_cast<std::uint32_t>(m[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(m[4 * i + 2]) << 8 | m[4 * i + 3];
        for (std::size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wi) {
            const std::uint32_t t = rotl(a, 5) + f + e + k + wi;
            e = d, d = c, c = rotl(b, 30), b = a, a = t;
        };
        std::size_t i = 0;
        for (; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999, w[i]);
        for (; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
        for (; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
        for (; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6, w[i]);
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    };
    std::size_t at = 0;
    for (; at + 64 <= text.size(); at += 64) block(reinterpret_cast<const std::uint8_t*>(text.data() + at));
    // The rest, a 1 bit, zeros and the length in bits: one block or two.
    std::uint8_t last[128] = {};
    const std::size_t rest = text.size() - at;
    std::copy_n(text.data() + at, rest, reinterpret_cast<char*>(last));
    last[rest] = 0x80;
    const std::size_t blocks = rest + 9 <= 64 ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) last[blocks * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t k = 0; k < blocks; ++k) block(last + 64 * k);
    std::array<std::uint8_t, 20> out{};
    for (std::size_t i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

// The namespace of the UUIDs made from names.
constexpr std::array<std::uint8_t, 16> NAME_UID_SPACE = {0xd5, 0xf2, 0x2e, 0x07, 0x0c, 0x40, 0x45, 0xd1,
                                                          0x9d, 0xae, 0x0c, 0x90, 0x77, 0x29, 0x66, 0x53};

}  // namespace

std::string uid_of_name(std::string_view name, int occurrence) {
    thread_local std::string text;  // kept from name to name
    name = without_blanks_after(name);
    // The namespace, then the name in UTF-8 (at most 3 bytes a character).
    text.resize(NAME_UID_SPACE.size() + 3 * name.size());
    char* to = std::copy(NAME_UID_SPACE.begin(), NAME_UID_SPACE.end(), text.data());
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        to = std::copy_n(UTF8_OF.bytes[b].data(), UTF8_OF.length[b], to);
    }
    text.resize(static_cast<std::size_t>(to - text.data()));
    if (occurrence > 0) (text += '\n') += std::to_string(occurrence);
    std::array<std::uint8_t, 20> h = sha1(text);
    h[6] = static_cast<std::uint8_t>((h[6] & 0x0F) | 0x50);  // version 5
    h[8] = static_cast<std::uint8_t>((h[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    char uid[45] = "urn:uuid:";
    std::size_t n = 9;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uid[n++] = '-';
        uid[n++] = HEX[h[i] >> 4];
        uid[n++] = HEX[h[i] & 0x0F];
    }
    return std::string(uid, n);
}

std::string uid_file_of(const std::string& name_file) { return name_file + ".uid"; }

void KeptUids::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::optional<std::string> name = platform::exact_cp437_of(std::string_view(line).substr(tab + 1));
        if (name) add(*name, line.substr(0, tab));
    }
}

bool KeptUids::keepable(const std::string& uid) {
    return !uid.empty() && uid.size() <= MAX_UID_BYTES && std::none_of(uid.begin(), uid.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

bool KeptUids::add(std::string_view name, const std::string& uid) {
    if (!keepable(uid)) return false;
    std::string kept(without_blanks_after(name));
    of_name_[kept].push_back(lines_.size());
    lines_.emplace_back(std::move(kept), uid);
    return true;
}

std::string KeptUids::uid_for(std::string_view name, int occurrence) const {
    name = without_blanks_after(name);
    if (!of_name_.empty()) {
        const auto it = of_name_.find(std::string(name));
        if (it != of_name_.end() && occurrence >= 0 && static_cast<std::size_t>(occurrence) < it->second.size())
            return lines_[it->second[static_cast<std::size_t>(occurrence)]].second;
    }
    return uid_of_name(name, occurrence);
}

std::string KeptUids::text() const {
    std::string out;
    for (const auto& [name, uid] : lines_) out += uid + "\t" + platform::cp437_as_utf8(name) + "\n";
    return out;
}

NameWords name_words(std::string_view name) {
    NameWords n;
    std::string whole(name);
    const std::string key = namefile::alpha_key_of(whole);
    const std::size_t star = name.find(namefile::KEY_MARK);
    thread_local std::vector<std::string_view> words;  // kept from name to name
    words.clear();
    auto split = [&](std::string_view t) {
        for (std::size_t at = 0; at < t.size();) {
            std::size_t b = t.find(' ', at);
            if (b == std::string_view::npos) b = t.size();
            if (b > at) words.push_back(t.substr(at, b - at));
            at = b + 1;
        }
    };
    split(name.substr(0, star));
    // The word the key comes from: the last that begins with it. A star
    // part no word begins with is itself words of the name ("Mr. John Q.
    // *Public Jr."); else it is only the key ("Carlos García López *GARCI").
    std::size_t family = words.size();
    for (std::size_t i = words.size(); i-- > 0;) {
        if (plain_key_of(words[i]) == key || namefile::alpha_key_of(std::string(words[i])) == key) {
            family = i;
            break;
        }
    }
    if (family == words.size() && star != std::string_view::npos) {
        family = words.size();
        split(name.substr(star + 1));
    }
    if (family >= words.size()) family = words.empty() ? 0 : words.size() - 1;
    auto join = [](std::string& to, std::string_view w) {
        if (!to.empty()) to += ' ';
        to += w;
    };
    for (std::string_view w : words) join(n.shown, w);
    if (words.empty()) return n;
    std::size_t first = 0;
    while (first < family && title_word(words[first])) join(n.prefix, words[first++]);
    if (first < family) n.given = words[first];
    for (std::size_t i = first + 1; i < family; ++i) n.additional.emplace_back(words[i]);
    std::size_t end = words.size();
    while (end > family + 1 && title_word(words[end - 1])) --end;
    for (std::size_t i = family; i < end; ++i) join(n.family, words[i]);
    for (std::size_t i = end; i < words.size(); ++i) join(n.suffix, words[i]);
    return n;
}

void append_vcard_of_record(std::string& out, const namefile::NameRecord& r, const std::string& uid) {
    using namespace namefile;
    thread_local std::string line;  // kept from card to card
    CardWriter w(out, line);
    auto property = [&](std::string_view head, std::string_view cp437) {
        w.ascii(head);
        w.cp437(cp437);
        w.end_line();
    };
    w.ascii("BEGIN:VCARD");
    w.end_line();
    w.ascii("VERSION:4.0");
    w.end_line();
    w.ascii("UID:");
    w.ascii(uid);
    w.end_line();
    const std::string_view name = field_text(r, F_NAME);
    const NameWords n = name_words(name);
    property("FN:", n.shown);
    w.ascii("N:");
    w.cp437(n.family);
    w.ascii(";");
    w.cp437(n.given);
    w.ascii(";");
    for (std::size_t i = 0; i < n.additional.size(); ++i) {
        if (i > 0) w.ascii(",");
        w.cp437(n.additional[i]);
    }
    w.ascii(";");
    w.cp437(n.prefix);
    w.ascii(";");
    w.cp437(n.suffix);
    w.end_line();

    // The address: its last line, when there are two or more, is the
    // place ("Dover, DE 19901": locality, region, postal code).
    std::array<std::string_view, 3> lines{};
    std::size_t count = 0;
    for (int f = F_ADD1; f <= F_ADD3; ++f)
        if (std::string_view t = field_text(r, f); !t.empty()) lines[count++] = t;
    if (count > 0) {
        std::string_view locality, region, postal;
        std::size_t street_lines = count;
        if (count >= 2) {
            const std::string_view last = lines[count - 1];
            --street_lines;
            const std::size_t comma = last.rfind(", ");
            if (comma == std::string_view::npos) {
                locality = last;
            } else {
                locality = last.substr(0, comma);
                region = last.substr(comma + 2);
                while (!region.empty() && region.front() == ' ') region.remove_prefix(1);
                const std::size_t blank = region.rfind(' ');
                const std::string_view code = blank == std::string_view::npos ? region : region.substr(blank + 1);
                if (find_any(code, "0123456789") != std::string_view::npos) {
                    postal = code;
                    region = blank == std::string_view::npos ? std::string_view() : region.substr(0, blank);
                    while (!region.empty() && region.back() == ' ') region.remove_suffix(1);
                }
            }
        }
        w.ascii("ADR;TYPE=home:;;");
        for (std::size_t i = 0; i < street_lines; ++i) {
            if (i > 0) w.line_break(CardWriter::value);
            w.cp437(lines[i]);
        }
        w.ascii(";");
        w.cp437(locality);
        w.ascii(";");
        w.cp437(region);
        w.ascii(";");
        w.cp437(postal);
        w.ascii(";");
        w.end_line();
    }
    const std::string_view phone = field_text(r, F_PHONE);
    if (!phone.empty()) property("TEL;VALUE=text;TYPE=voice:", phone);
    const std::string_view misc[2] = {field_text(r, F_MISC1), field_text(r, F_MISC2)};
    for (std::string_view m : misc)
        if (looks_like_email(m)) property("EMAIL:", m);
    // The other MISC lines are the note, a line each.
    bool any_note = false;
    for (std::string_view m : misc) {
        if (m.empty() || looks_like_email(m)) continue;
        if (!any_note) w.ascii("NOTE:");
        else w.line_break(CardWriter::value);
        w.cp437(m);
        any_note = true;
    }
    if (any_note) w.end_line();
    const std::string_view code = field_text(r, F_CODE);
    if (!code.empty()) property("CATEGORIES:", code);

    // A field of the program's own goes out as X-KORVELLA- wherever an
    // import of the standard properties would not give it back as it is.
    // (An import of such a field takes it as written, and the standard
    // property only when it has been changed since.)
    std::array<bool, CSV_FIELDS> own{};
    own[F_NAME] = name.empty() || name.find(KEY_MARK) != std::string_view::npos || !plain_words(name) ||
                  (!name.empty() && n.family.find(' ') != std::string::npos);
    const std::string dear = n.given.empty() ? std::string() : "Dear " + n.given;
    own[F_DEAR] = field_text(r, F_DEAR) != dear || dear.size() > static_cast<std::size_t>(FIELD_WIDTHS[F_DEAR]) ||
                  !plain_words(n.given);
    // How the address is laid out on three lines depends on the country
    // of whoever imports it.
    own[F_ADD1] = own[F_ADD2] = own[F_ADD3] = count > 0;
    own[F_PHONE] = !plain_words(phone) || phone.find(';') != std::string_view::npos ||
                   (phone.size() >= 4 && ascii_lower(phone.substr(0, 4)) == "tel:");
    const bool misc_kept =
        plain_words(misc[0]) && plain_words(misc[1]) &&
        (misc[1].empty() || (!misc[0].empty() && !looks_like_email(misc[0]) && looks_like_email(misc[1])));
    own[F_MISC1] = own[F_MISC2] = !misc_kept;
    own[F_CODE] = !code.empty() && !code_number(code);
    for (int f = 0; f < CSV_FIELDS; ++f) {
        if (!own[static_cast<std::size_t>(f)]) continue;
        w.ascii(OWN_PREFIX);
        w.ascii(ascii_upper(FIELD_NAMES[static_cast<std::size_t>(f)]));
        w.ascii(":");
        w.cp437(field_text(r, f));
        w.end_line();
    }
    w.ascii("END:VCARD");
    w.end_line();
}

std::string vcard_of_record(const namefile::NameRecord& record) {
    std::string out;
    append_vcard_of_record(out, record, uid_of_name(field_text(record, namefile::F_NAME)));
    return out;
}

}  // namespace kva::kvatool
