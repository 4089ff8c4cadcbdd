#include "kvatool/vcard.h"
#include "namefile/field_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// The head of a line: up to its first ':' outside quotes.
std::string_view head_of(std::string_view line) {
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
    const std::string upper = line.size() <= 11 ? ascii_upper(line) : "";
    if (upper == "BEGIN:VCARD") return CardLine::begin;
    if (upper == "END:VCARD") return CardLine::end;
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
    if (property_name(line) != "AGENT") return false;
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

// Splits at sep where it is not escaped by a backslash; the escapes stay.
std::vector<std::string> split_escaped(std::string_view text, char sep) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.back() += text[i];
            out.back() += text[++i];
        } else if (text[i] == sep) {
            out.emplace_back();
        } else {
            out.back() += text[i];
        }
    }
    return out;
}

// \\ \, \; \n and \N as what they stand for; any other backslash is text.
std::string unescaped(std::string_view text) {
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
    std::string get(std::string_view name) const {
        for (const auto& [n, v] : items)
            if (n == name) return v;
        return "";
    }
    bool has(std::string_view name) const {
        return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.first == name; });
    }
    // Whether one of the TYPE values is type.
    bool type(std::string_view type) const {
        for (const auto& [n, v] : items) {
            if (n != "TYPE") continue;
            for (const std::string& t : split_escaped(v, ','))
                if (ascii_upper(trimmed(t)) == type) return true;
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
        std::string name, value;
        bool has_value = false, quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') { quoted = !quoted; continue; }
            if (!quoted && c == ';') break;
            if (!has_value && c == '=') { has_value = true; continue; }
            (has_value ? value : name) += c;
        }
        if (quoted) return false;
        name = ascii_upper(trimmed(name));
        if (!has_value) {
            // vCard 2.1 names a type or an encoding alone.
            value = name;
            name = value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT" ||
                           value == "B"
                       ? "ENCODING"
                       : "TYPE";
        }
        if (name.empty()) return false;
        params.items.emplace_back(name, caret_decoded(value));
    }
    return true;
}

std::string joined_list(const std::string& raw, const char* with = " ") {
    std::string out;
    for (const std::string& part : split_escaped(raw, ','))
        if (std::string t = trimmed(unescaped(part)); !t.empty()) out += (out.empty() ? "" : with) + t;
    return out;
}

std::vector<std::string> list_of(const std::string& raw) {
    std::vector<std::string> out;
    for (const std::string& part : split_escaped(raw, ','))
        if (std::string t = trimmed(unescaped(part)); !t.empty()) out.push_back(t);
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
    head.name = ascii_upper(text.substr(0, i));
    if (std::size_t dot = head.name.rfind('.'); dot != std::string::npos) head.name.erase(0, dot + 1);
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
          quoted_printable_(ascii_upper(parameters.get("ENCODING")) == "QUOTED-PRINTABLE"),
          charset_(ascii_upper(trimmed(parameters.get("CHARSET")))) {}

    std::string_view raw;  // the value as the line holds it
    const Params& params;

    std::string decoded(std::string_view part) {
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
    std::string text() { return trimmed(unescaped(decoded(raw))); }
    // The first seven parts (all that ADR and N have), decoded; any after
    // them are not.
    std::vector<std::string> parts() {
        std::vector<std::string> out = split_escaped(raw, ';');
        out.resize(7);
        for (std::string& p : out) p = decoded(p);
        return out;
    }

private:
    std::string name_;
    std::function<void(const std::string&)> tell_;
    bool quoted_printable_;
    std::string charset_;
    bool told_charset_ = false;
};

// ---- the properties a card is read from. Each takes its value into the
// contact; one that is there already (or a list that is full) is kept, and
// the value is then not decoded at all.

void take_formatted_name(Contact& c, PropertyValue& value) {
    if (c.formatted_name.empty()) c.formatted_name = value.text();
}

void take_structured_name(Contact& c, PropertyValue& value) {
    if (c.has_structured_name) return;
    std::vector<std::string> n = value.parts();
    c.family = joined_list(n[0]);
    c.given = joined_list(n[1]);
    c.additional = list_of(n[2]);
    c.prefix = joined_list(n[3]);
    c.suffix = joined_list(n[4]);
    c.has_structured_name = true;
}

void take_organization(Contact& c, PropertyValue& value) {
    if (!c.organization.empty()) return;
    for (const std::string& part : split_escaped(value.raw, ';'))
        if (std::string t = trimmed(unescaped(value.decoded(part))); !t.empty()) {
            c.organization = t;
            break;
        }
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
    ContactPhone phone;
    phone.number = value.text();
    phone.preferred = params.preferred();
    phone.voice_or_cell = params.type("VOICE") || params.type("CELL") ||
                          !(params.type("FAX") || params.type("PAGER") || params.type("TEXTPHONE") ||
                            params.type("MODEM") || params.type("BBS") || params.type("VIDEO"));
    c.phones.push_back(std::move(phone));
}

void take_address(Contact& c, PropertyValue& value) {
    if (c.addresses.size() >= MAX_CONTACT_ITEMS) return;
    const Params& params = value.params;
    std::vector<std::string> a = value.parts();
    ContactAddress address;
    address.kind = params.type("HOME")   ? ContactAddress::home
                   : params.type("WORK") ? ContactAddress::work
                   : params.any_type()   ? ContactAddress::other
                                         : ContactAddress::unknown;
    address.label = address.kind == ContactAddress::work ? "work" : "";
    address.preferred = params.preferred();
    address.po_box = joined_list(a[0]);
    address.extended = joined_list(a[1], ", ");
    for (const std::string& s : split_escaped(a[2], ','))
        if (std::string t = trimmed(unescaped(s)); !t.empty()) address.street.push_back(t);
    address.locality = joined_list(a[3]);
    address.region = joined_list(a[4]);
    address.postal_code = joined_list(a[5]);
    address.country = joined_list(a[6]);
    // The label of the address, for one that gives only that.
    if (std::string label = params.get("LABEL"); !label.empty()) {
        std::size_t at = 0;
        while (at <= label.size()) {
            std::size_t nl = label.find('\n', at);
            if (nl == std::string::npos) nl = label.size();
            address.formatted.push_back(trimmed(label.substr(at, nl - at)));
            at = nl + 1;
        }
    }
    c.addresses.push_back(std::move(address));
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

}  // namespace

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
    buffer_.resize(READ_SIZE);
    buffer_.resize(source_(buffer_.data(), buffer_.size()));
    if (buffer_.empty()) {
        ended_ = true;
        return false;
    }
    if (!started_) {
        // A byte order mark before the first line, however few bytes the
        // source hands over at a time.
        started_ = true;
        constexpr std::string_view BOM = "\xEF\xBB\xBF";
        while (buffer_.size() < BOM.size() && BOM.starts_with(buffer_)) {
            char more[BOM.size()];
            const std::size_t got = source_(more, BOM.size() - buffer_.size());
            if (got == 0) break;
            buffer_.append(more, got);
        }
        if (buffer_.starts_with(BOM)) at_ = BOM.size();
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
        // Each byte is looked at once, for the end of the line.
        const std::size_t from = i;
        while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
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
    std::string p;
    bool over = false;
    while (!card_ready_) {
        if (!physical_line(p, over, have_logical_ && (skipping_ || overlong_))) {
            flush();
            tell_untold();
            if (in_card_) {
                notes_ << "kvatool: card " << card_.number << " (line " << card_.line
                       << "): no END:VCARD; read to the end of the file\n";
                in_card_ = false;
                ready_ = std::move(card_);
                card_ready_ = true;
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
        if (trimmed(p).empty()) continue;
        have_logical_ = true;
        logical_line_ = line_;
        const std::string head = ascii_upper(head_of(p));
        std::string name = head.substr(0, head.find(';'));
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
        logical_name_ = name;
        base64_ = head.find("BASE64") != std::string::npos || head.find("ENCODING=B") != std::string::npos ||
                  head.find("VALUE=BINARY") != std::string::npos;
        skipping_ = base64_ || name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
        quoted_printable_ = head.find("QUOTED-PRINTABLE") != std::string::npos;
        overlong_ = over && !skipping_;
        if (skipping_ || overlong_) logical_.clear();
        else logical_ = p;
    }
    if (!card_ready_) return false;
    card_ready_ = false;
    entry = std::move(ready_);
    ready_ = VcardEntry{};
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
        ready_ = std::move(card_);
        card_ready_ = true;
    }
    in_card_ = true;
    depth_ = 0;
    card_ = VcardEntry{};
    card_.number = ++cards_;
    card_.line = line_;
}

void VcardReader::end_card() {
    if (depth_ > 0) {
        --depth_;
    } else if (in_card_) {
        tell_untold();
        in_card_ = false;
        ready_ = std::move(card_);
        card_ready_ = true;
    } else {
        note(line_, "END:VCARD outside a card; skipped");
    }
}

void VcardReader::property(const std::string& text, long line) {
    PropertyHead head;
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
    for (const PropertyRule& rule : PROPERTY_RULES) {
        if (head.name == rule.name) {
            rule.take(c, value);
            return;
        }
    }
    if (const int f = own_field(head.name); f >= 0) {
        if (!c.own_fields) c.own_fields.emplace();
        (*c.own_fields)[static_cast<std::size_t>(f)] = unescaped(value.decoded(value.raw));
    }
}

// ---- writing

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// A parameter value in quotes (RFC 6868 for what quotes cannot hold).
std::string param_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '^') out += "^^";
        else if (c == '\n') out += "^n";
        else if (c == '"') out += "^'";
        else out += c;
    }
    return out + "\"";
}

// One content line, folded: no line longer than 75 bytes, and no UTF-8
// character cut in two.
void add_line(std::string& out, const std::string& line) {
    std::size_t at = 0, room = FOLD_BYTES;
    while (line.size() - at > room) {
        std::size_t cut = at + room;
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line, at, cut - at);
        out += "\r\n ";
        at = cut;
        room = FOLD_BYTES - 1;
    }
    out.append(line, at);
    out += "\r\n";
}

std::string utf8_field(const namefile::NameRecord& r, int f) {
    std::string t = platform::cp437_as_utf8(r[f]);
    namefile::trim_right(t);
    return t;
}

}  // namespace

std::string vcard_of_record(const namefile::NameRecord& r) {
    std::string out;
    add_line(out, "BEGIN:VCARD");
    add_line(out, "VERSION:4.0");
    // FN without the star and its key; N with the family name the key names.
    std::string name = r[namefile::F_NAME];
    namefile::trim_right(name);
    std::string key = namefile::alpha_key_of(name);
    namefile::trim_right(key);
    std::string shown = name.substr(0, name.find(namefile::KEY_MARK));
    namefile::trim_right(shown);
    const std::vector<std::string> w = words_of(shown);
    std::size_t family = w.size();
    for (std::size_t i = w.size(); i-- > 0;) {
        std::string k = w[i].substr(0, namefile::ALPHA_KEY_LENGTH);
        if (namefile::trim_upper(k) > 0 && !key.empty() && k == key) {
            family = i;
            break;
        }
    }
    if (family == w.size() && !w.empty()) family = w.size() - 1;
    // A key that no word shown begins with is the family name itself
    // ("Mr. John Q. *Public Jr." shows "Mr. John Q.").
    std::vector<std::string> words_shown = w;
    const std::size_t star = name.find(namefile::KEY_MARK);
    if (star != std::string::npos && !key.empty() && w.size() > 0) {
        std::string k = w[family].substr(0, namefile::ALPHA_KEY_LENGTH);
        namefile::trim_upper(k);
        if (k != key) {
            std::string star_word = name.substr(star + 1);
            star_word = star_word.substr(0, star_word.find(' '));
            words_shown.push_back(star_word);
            family = words_shown.size() - 1;
        }
    }
    auto utf8 = [](const std::string& cp437) { return platform::cp437_as_utf8(cp437); };
    add_line(out, "FN:" + escaped(utf8(shown)));
    if (!words_shown.empty()) {
        const std::vector<std::string>& ws = words_shown;
        // Short words with a point before the given name are its prefix
        // ("Mr.", "Dr."); after the family name, those and roman numbers
        // are its suffix, other words part of it ("Carrow Smith").
        auto title = [](const std::string& word) {
            return (word.size() <= 5 && word.back() == '.') ||
                   word.find_first_not_of("IVX") == std::string::npos;
        };
        std::size_t first = 0;
        std::string prefix, middle, suffix, family_name = ws[family];
        while (first + 1 < family && title(ws[first])) prefix += (prefix.empty() ? "" : " ") + ws[first++];
        std::string given = first < family ? ws[first] : "";
        for (std::size_t i = first + 1; i < family; ++i)
            middle += (middle.empty() ? "" : ",") + escaped(utf8(ws[i]));
        std::size_t end = family + 1;
        while (end < ws.size() && !title(ws[end])) family_name += " " + ws[end++];
        for (std::size_t i = end; i < ws.size(); ++i) suffix += (suffix.empty() ? "" : " ") + ws[i];
        add_line(out, "N:" + escaped(utf8(family_name)) + ";" + escaped(utf8(given)) + ";" + middle + ";" +
                          escaped(utf8(prefix)) + ";" + escaped(utf8(suffix)));
    } else {
        add_line(out, "N:;;;;");
    }
    std::vector<std::string> lines;
    for (int f = namefile::F_ADD1; f <= namefile::F_ADD3; ++f)
        if (std::string t = utf8_field(r, f); !t.empty()) lines.push_back(t);
    if (!lines.empty()) {
        std::string street, locality, region, postal;
        std::vector<std::string> street_lines = lines;
        if (lines.size() >= 2) {
            const std::string last = lines.back();
            street_lines.pop_back();
            const std::size_t comma = last.rfind(", ");
            if (comma == std::string::npos) {
                locality = last;
            } else {
                locality = last.substr(0, comma);
                std::vector<std::string> rest = words_of(last.substr(comma + 2));
                if (!rest.empty() && rest.back().find_first_of("0123456789") != std::string::npos) {
                    postal = rest.back();
                    rest.pop_back();
                }
                for (const std::string& part : rest) region += (region.empty() ? "" : " ") + part;
            }
        }
        for (const std::string& s : street_lines) street += (street.empty() ? "" : "\n") + s;
        std::string label;
        for (const std::string& l : lines) label += (label.empty() ? "" : "\n") + l;
        add_line(out, "ADR;TYPE=home;LABEL=" + param_quoted(label) + ":;;" + escaped(street) + ";" +
                          escaped(locality) + ";" + escaped(region) + ";" + escaped(postal) + ";");
    }
    if (std::string phone = utf8_field(r, namefile::F_PHONE); !phone.empty())
        add_line(out, "TEL;VALUE=text;TYPE=voice:" + escaped(phone));
    for (int f : {namefile::F_MISC1, namefile::F_MISC2}) {
        std::string t = utf8_field(r, f);
        if (std::count(t.begin(), t.end(), '@') == 1 && t.find(' ') == std::string::npos)
            add_line(out, "EMAIL:" + escaped(t));
    }
    if (std::string code = utf8_field(r, namefile::F_CODE); !code.empty())
        add_line(out, "CATEGORIES:" + escaped(code));
    // Every field as it is, so that an import gives the name back whole.
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (std::string t = utf8_field(r, f); !t.empty())
            add_line(out, std::string(OWN_PREFIX) + ascii_upper(FIELD_NAMES[static_cast<std::size_t>(f)]) + ":" +
                              escaped(t));
    add_line(out, "END:VCARD");
    return out;
}

}  // namespace kva::kvatool
