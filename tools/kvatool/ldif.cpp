// LDIF read as it comes, and written.
#include "kvatool/ldif.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "kvatool/export_fields.h"
#include "kvatool/plain_text.h"
#include "kvatool/text_convert.h"
#include "kvatool/vcard.h"
#include "namefile/field_text.h"
#include "text/cp437.h"

namespace kva::kvatool {

namespace {

// The most bytes asked of the source in one call; a line may run over several such pieces, since
// physical_line gathers it across refills.
constexpr std::size_t READ_SIZE = 64 * 1024;
// The notes on lines that do not read, for the whole file; one more tells
// how many others there were.
constexpr long LDIF_NOTES_TOLD = 20;
// The most text kept of one entry's attributes; the rest is passed over.
constexpr std::size_t MAX_ENTRY_BYTES = 256 * 1024;
// Counted in bytes without the line end, and including the blank that begins a continuation line.
constexpr std::size_t FOLD_AT = 76;

// A character's position here is its six-bit value, so from_base64 searches the string and
// to_base64 indexes it.
constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of base64 text (blanks inside it allowed); nullopt for text
// that is not base64.
std::optional<std::string> from_base64(std::string_view text) {
    // Four digits give 24 bits, which leave as three bytes; bits and count hold the group not yet
    // full. For "QQ==" both digits are 16, bits is 16 * 64 + 16 = 1040, and the shift by 4 at the
    // end gives 65, the letter A.
    std::string out;
    unsigned bits = 0;
    int count = 0, padding = 0;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t') continue;
        if (ch == '=') {
            ++padding;
            continue;
        }
        const std::size_t v = BASE64.find(ch);
        // Once a "=" has been seen, another digit makes the whole text unreadable; padding may
        // only stand at the end.
        if (v == std::string_view::npos || padding > 0) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // One leftover digit holds six bits, too few for a byte. Missing padding is accepted: "QQ"
    // reads like "QQ==", and empty text gives an empty value, not nullopt.
    if (count == 1 || padding > 2) return std::nullopt;
    if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

// Takes three bytes at a time and always writes four characters for them, with "=" where the last
// group has no byte. The single byte A (65) gives the digits 16 and 16 and so "QQ==".
std::string to_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char comes first because char may be signed: a byte of 0x80 or
        // above would otherwise spread ones over the higher bits.
        unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? BASE64[v & 63] : '=';
    }
    return out;
}

// The attributes read into a contact, by their names in lower case.
constexpr std::string_view KEPT_ATTRIBUTES[] = {
    "cn", "commonname", "sn", "surname", "givenname", "gn", "o", "organizationname", "description", "mail",
    "rfc822mailbox", "telephonenumber", "homephone", "hometelephonenumber", "mobile", "mobiletelephonenumber",
    "cellphone", "facsimiletelephonenumber", "fax", "pager", "street", "streetaddress", "streetaddress2", "l",
    "localityname", "locality", "st", "stateorprovincename", "postalcode", "c", "countryname", "co",
    "friendlycountryname", "postaladdress", "homepostaladdress", "mozillahomestreet", "mozillahomestreet2",
    "mozillahomelocalityname", "mozillahomestate", "mozillahomepostalcode", "mozillahomecountryname",
    "mozillaworkstreet2", "company", "mozillasecondemail", "businesscategory", "objectclass", "changetype"};

// Expects the name in lower case, as next() makes it, and compares it exactly. An attribute that
// contact_of is to read must also stand in the list above, or next() drops it before contact_of
// sees it. "objectclass" and "changetype" are there for next() itself, which decides by them
// whether an entry is imported.
bool kept_attribute(std::string_view name) {
    return std::find(std::begin(KEPT_ATTRIBUTES), std::end(KEPT_ATTRIBUTES), name) != std::end(KEPT_ATTRIBUTES);
}

// The object classes of a person, in lower case.
constexpr std::string_view PERSON_CLASSES[] = {"person", "organizationalperson", "inetorgperson",
                                               "residentialperson", "mozillaabpersonalpha",
                                               "mozillaabpersonobsolete"};

using Attributes = std::vector<std::pair<std::string, std::string>>;  // name in lower case, value (UTF-8)

// Looks up values in one entry's attributes. It holds a reference, not a copy, so the attributes
// must outlive it and stay unchanged while it is used.
class EntryValues {
public:
    explicit EntryValues(const Attributes& a) : a_(a) {}
    // The order of names is the order of preference: a value under the first name wins even when
    // one under a later name stands earlier in the entry. Values that are blank count as absent,
    // and with none left the result is empty.
    std::string first(std::initializer_list<std::string_view> names) const {
        for (std::string_view n : names)
            for (const auto& [name, value] : a_)
                if (name == n && !trimmed(value).empty()) return trimmed(value);
        return "";
    }
    // Unlike first(), this goes through the entry from top to bottom, so the values come in the
    // order the entry has them, whatever the order of names.
    std::vector<std::string> all(std::initializer_list<std::string_view> names) const {
        std::vector<std::string> out;
        for (const auto& [name, value] : a_)
            for (std::string_view n : names)
                if (name == n && !trimmed(value).empty()) out.push_back(trimmed(value));
        return out;
    }

private:
    const Attributes& a_;
};

// The lines of a postal address: "$" between them, "\24" a dollar sign
// and "\5C" a backslash inside them.
std::vector<std::string> postal_lines(std::string_view value) {
    // Begins with one empty line so that lines.back() exists before the first "$" is met.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '$') {
            lines.emplace_back();
        } else if (c == '\\' && i + 2 < value.size()) {
            // The condition above makes sure two characters follow the backslash. "Suite
            // \245$Dover" gives "Suite $5" and "Dover"; a backslash before other characters, or
            // too near the end, is kept as it stands.
            const std::string hex = ascii_lower(value.substr(i + 1, 2));
            if (hex == "24" || hex == "5c") {
                lines.back() += hex == "24" ? '$' : '\\';
                i += 2;
            } else {
                lines.back() += c;
            }
        } else {
            lines.back() += c;
        }
    }
    std::vector<std::string> out;
    // Blank lines are dropped only now, after splitting, so "A$$B" gives two lines; lines beyond
    // MAX_CONTACT_ITEMS are left out without a note.
    for (std::string& l : lines)
        if (std::string t = trimmed(l); !t.empty() && out.size() < MAX_CONTACT_ITEMS) out.push_back(std::move(t));
    return out;
}

// A value can hold line ends when it came in base64, so each is split into lines here. CR LF makes
// an empty piece between its two characters, which is dropped like other blank lines.
void add_lines(std::vector<std::string>& to, const std::vector<std::string>& values) {
    for (const std::string& v : values)
        for (std::string_view rest = v; !rest.empty();) {
            const std::size_t end = rest.find_first_of("\r\n");
            if (std::string t = trimmed(rest.substr(0, end)); !t.empty() && to.size() < MAX_CONTACT_ITEMS)
                to.push_back(std::move(t));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
}

// Turns the attributes of one entry into a contact. Names must already be in lower case and values
// decoded, as next() leaves them. Where an attribute goes by several names, the lists put the
// preferred one first.
Contact contact_of(const Attributes& attributes) {
    const EntryValues e(attributes);
    Contact c;
    c.formatted_name = e.first({"cn", "commonname"});
    c.family = e.first({"sn", "surname"});
    c.given = e.first({"givenname", "gn"});
    c.has_structured_name = !c.family.empty() || !c.given.empty();
    c.organization = e.first({"o", "organizationname", "company"});
    c.email = e.first({"mail", "rfc822mailbox", "mozillasecondemail"});
    for (const std::string& d : e.all({"description"})) {
        // Tested before the text is added, so the note can pass the limit by one description but
        // does not go on growing after that.
        if (c.note.size() > MAX_LDIF_LINE_BYTES) break;
        c.note += (c.note.empty() ? "" : "\n") + d;
    }
    // The home phone first: the terminal address book's one phone.
    for (const std::string& p : e.all({"homephone", "hometelephonenumber", "telephonenumber", "mobile",
                                       "mobiletelephonenumber", "cellphone"}))
        if (c.phones.size() < MAX_CONTACT_ITEMS) c.phones.push_back({p, false, true});
    for (const std::string& p : e.all({"facsimiletelephonenumber", "fax", "pager"}))
        if (c.phones.size() < MAX_CONTACT_ITEMS) c.phones.push_back({p, false, false});

    // Thunderbird's home address, and the standard one (also the terminal
    // address book's, and Thunderbird's work address).
    ContactAddress home;
    home.kind = ContactAddress::home;
    home.label = "home";
    add_lines(home.street, e.all({"mozillahomestreet", "mozillahomestreet2"}));
    home.locality = e.first({"mozillahomelocalityname"});
    home.region = e.first({"mozillahomestate"});
    home.postal_code = e.first({"mozillahomepostalcode"});
    home.country = e.first({"mozillahomecountryname"});
    for (const std::string& v : e.all({"homepostaladdress"}))
        if (home.formatted.empty()) home.formatted = postal_lines(v);
    ContactAddress standard;
    add_lines(standard.street, e.all({"street", "streetaddress", "streetaddress2", "mozillaworkstreet2"}));
    standard.locality = e.first({"l", "localityname", "locality"});
    standard.region = e.first({"st", "stateorprovincename"});
    standard.postal_code = e.first({"postalcode"});
    standard.country = e.first({"c", "countryname", "co", "friendlycountryname"});
    for (const std::string& v : e.all({"postaladdress"}))
        if (standard.formatted.empty()) standard.formatted = postal_lines(v);
    // (kvatool writes the same address both ways.)
    const bool same = !home.blank() && home.street == standard.street && home.locality == standard.locality &&
                      home.postal_code == standard.postal_code;
    // Whether the two addresses are the same had to be settled before this line, as home is moved
    // from here. With both filled alike, as append_ldif_of_record writes them for address books,
    // only the home address is kept.
    if (!home.blank()) c.addresses.push_back(std::move(home));
    if (!standard.blank() && !same) c.addresses.push_back(std::move(standard));
    for (const std::string& category : e.all({"businesscategory"}))
        if (c.categories.size() < MAX_CONTACT_ITEMS) c.categories.push_back(category);
    return c;
}

}  // namespace

// Decides by the first line that is neither blank, nor a comment, nor begun with a blank (as the
// rest of a folded comment is). If start runs out before such a line, the answer is false.
bool looks_like_ldif(std::string_view start) {
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    while (!start.empty()) {
        const std::size_t end = start.find('\n');
        std::string_view line = start.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!trimmed(line).empty() && line.front() != '#' && line.front() != ' ') {
            // Eight characters are enough, as "version:" is the longer of the two beginnings.
            const std::string head = ascii_lower(line.substr(0, 8));
            return head.starts_with("version:") || head.starts_with("dn:");
        }
        if (end == std::string_view::npos) break;
        start.remove_prefix(end + 1);
    }
    return false;
}

bool ldif_name(std::string_view path) {
    // Only the last five characters matter, the length of ".ldif"; the min keeps the subtraction
    // from wrapping round for a shorter path.
    const std::string lower = ascii_lower(path.substr(path.size() - std::min<std::size_t>(path.size(), 5)));
    return lower.ends_with(".ldif") || lower.ends_with(".ldi");
}

// The source is taken over by the reader, but notes is only referred to and must outlive it.
LdifReader::LdifReader(Source source, std::ostream& notes) : source_(std::move(source)), notes_(notes) {}

// Counts against one limit for the whole reader, not for each entry. Notes past it are only
// counted in untold_, which next() reports at the end of the text. Notes about whole entries are
// written by next() directly and do not count here.
void LdifReader::note(long line, const std::string& text) {
    if (told_ >= LDIF_NOTES_TOLD) {
        ++untold_;
        return;
    }
    ++told_;
    notes_ << "kvatool: line " << line << ": " << text << "\n";
}

// A line without its end (LF, CR LF or a lone CR), at most
// MAX_LDIF_LINE_BYTES of it kept; false at the end of the text.
bool LdifReader::physical_line(std::string& line, bool& overlong, bool skip) {
    // The line may begin in one buffer and end in a later one, so everything needed between
    // refills (at_, after_cr_, ended_) is held in the reader. A last line without a line end is
    // still returned, as any is set by its first byte; the call after it returns false.
    line.clear();
    overlong = false;
    bool any = false;
    for (;;) {
        if (at_ >= buffer_.size()) {
            if (ended_) return any;
            // The buffer is made full size for the source to write into, then cut to the number of
            // bytes it delivered; none delivered means the end, for good.
            buffer_.resize(READ_SIZE);
            buffer_.resize(source_(buffer_.data(), buffer_.size()));
            at_ = 0;
            if (buffer_.empty()) {
                ended_ = true;
                return any;
            }
            // Done once, on the first piece only, so that a byte order mark is not taken for part
            // of the first name.
            if (!started_) {
                started_ = true;
                at_ = byte_order_mark_at_start(buffer_, source_);
            }
            continue;
        }
        // A CR has already ended the line before. An LF right after it belongs to the same line
        // end, even if it comes in the next buffer, and must not count as an empty line, which
        // would end an entry early.
        if (after_cr_) {
            after_cr_ = false;
            if (buffer_[at_] == '\n') {
                ++at_;
                continue;
            }
        }
        // The line is counted at its first byte, after the check for the LF of a CR LF, so line_
        // is the number of the line now being read.
        if (!any) {
            any = true;
            ++line_;
        }
        const std::size_t from = at_;
        while (at_ < buffer_.size() && buffer_[at_] != '\n' && buffer_[at_] != '\r') ++at_;
        if (!skip) {
            // The line never grows past the limit, yet reading goes on to its real end, so the
            // next call begins at a new line. A line of exactly the limit is not overlong.
            const std::size_t room = MAX_LDIF_LINE_BYTES - std::min(line.size(), MAX_LDIF_LINE_BYTES);
            if (at_ - from > room) overlong = true;
            line.append(buffer_, from, std::min(at_ - from, room));
        }
        if (at_ < buffer_.size()) {
            after_cr_ = buffer_[at_] == '\r';
            ++at_;
            return true;
        }
    }
}

// A line with the lines folded after it (those that begin with a blank);
// false at the end of the text.
bool LdifReader::logical_line(std::string& line, long& number, bool& overlong) {
    // Whether a line goes on is known only from the one after it, so each call reads one line too
    // far and keeps it in pending_ with its number and its overlong mark. The next call must begin
    // with that one.
    if (have_pending_) {
        line = std::move(pending_);
        overlong = pending_overlong_;
        number = pending_line_;
        have_pending_ = false;
    } else if (!physical_line(line, overlong, false)) {
        return false;
    } else {
        // Taken before the lines folded after it are read, because line_ moves on with them; notes
        // thus name the line where the text begins.
        number = line_;
    }
    std::string more;
    bool more_overlong = false;
    while (physical_line(more, more_overlong, false)) {
        if (more.empty() || more.front() != ' ') {
            pending_ = std::move(more);
            pending_overlong_ = more_overlong;
            pending_line_ = line_;
            have_pending_ = true;
            break;
        }
        // The limit holds for the joined line, too. The blank that marks the continuation is not
        // part of the text, hence the size less one and the append from position 1.
        const std::size_t room = MAX_LDIF_LINE_BYTES - std::min(line.size(), MAX_LDIF_LINE_BYTES);
        if (more.size() - 1 > room || more_overlong) overlong = true;
        line.append(more, 1, std::min(more.size() - 1, room));
    }
    return true;
}

// Fills entry with the next one that can be imported and returns true; false means the end of the
// text. Entries that are changes or not persons are noted and passed over in the loop, so one call
// may read several of them.
bool LdifReader::next(LdifEntry& entry) {
    std::string line;
    long number = 0;
    bool overlong = false;
    for (;;) {
        // Up to the dn of the next entry.
        bool found = have_dn_;
        // Set when the entry before was ended by a dn without a blank line; that dn has already
        // been read and must open this entry, or the entry would be lost.
        if (have_dn_) {
            line = std::move(dn_);
            number = dn_line_;
            have_dn_ = false;
        }
        while (!found && logical_line(line, number, overlong)) {
            if (line.empty() || line.front() == '#') continue;
            const std::string head = ascii_lower(line.substr(0, std::min<std::size_t>(line.size(), 8)));
            // Accepted only before the first entry; later it is treated like other text that does
            // not begin an entry.
            if (head.starts_with("version:") && entries_ == 0) continue;
            if (head.starts_with("dn:")) {
                found = true;
                break;
            }
            // One note stands for the whole block, so a long stretch of foreign text does not use
            // up the notes.
            note(number, "an entry begins with \"dn:\"; the lines up to the next blank line are skipped");
            while (logical_line(line, number, overlong) && !line.empty()) {
            }
        }
        if (!found) {
            if (untold_ > 0)
                notes_ << "kvatool: " << untold_ << (untold_ == 1 ? " more line does" : " more lines do")
                       << " not read and " << (untold_ == 1 ? "is" : "are") << " skipped\n";
            // Set back so that another call at the end of the text does not tell the sum again.
            untold_ = 0;
            return false;
        }
        // Starts afresh, so that nothing stays from an entry passed over or from the caller's last
        // one. The number counts entries passed over as well, so it tells the position in the
        // text, not among the imported names.
        entry = LdifEntry{};
        entry.number = ++entries_;
        entry.line = number;
        Attributes attributes;
        std::size_t kept_bytes = 0;
        bool cut = false;
        while (logical_line(line, number, overlong) && !line.empty()) {
            if (line.front() == '#') continue;
            if (line == "-") continue;  // the end of a change, in a change record
            const std::size_t colon = line.find(':');
            // Options after a semicolon are cut off: "cn;lang-en: Ann" is read as cn. A semicolon
            // inside the value does no harm, as the colon before it is the smaller position.
            // Digits and dots are allowed below because an attribute may be named by its numeric
            // identifier.
            const std::string name = ascii_lower(line.substr(0, std::min(colon, line.find(';'))));
            if (colon == std::string::npos || name.empty() ||
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != std::string::npos) {
                note(number, "not an LDIF line (NAME: VALUE); skipped");
                continue;
            }
            if (name == "dn") {
                // A dn begins an entry even without the blank line before it.
                note(number, "no blank line before this dn; the entry before it ends here");
                dn_ = std::move(line);
                dn_line_ = number;
                have_dn_ = true;
                break;
            }
            // Comes before the check for length, so that a long value which is not read anyway,
            // such as a photo, passes without a note.
            if (!kept_attribute(name)) continue;
            if (overlong) {
                note(number, harmless(name) + ": longer than " + std::to_string(MAX_LDIF_LINE_BYTES / 1024) +
                                 " KB; skipped");
                continue;
            }
            std::string value;
            // What follows the first colon tells the form: another colon means base64, "<" a URL,
            // which is not fetched, and anything else is the plain value.
            std::string_view rest = std::string_view(line).substr(colon + 1);
            if (rest.starts_with(':')) {
                auto bytes = from_base64(rest.substr(1));
                if (!bytes) {
                    note(number, harmless(name) + ": the base64 value does not read; skipped");
                    continue;
                }
                value = std::move(*bytes);
            } else if (rest.starts_with('<')) {
                note(number, harmless(name) + ": a value from a URL is not read; skipped");
                continue;
            } else {
                value = trimmed(rest, " ");
            }
            // (What a value is held in counts, too: many empty ones are no
            // less memory.)
            const std::size_t bytes = name.size() + value.size() + 2 * sizeof(std::string);
            // Where a string object takes 32 bytes, an empty cn counts 2 + 64 = 66, so 3971 of
            // them fit in 256 KB. Reading goes on after the limit, both to reach the entry's end
            // and because a smaller attribute may still fit.
            if (kept_bytes + bytes > MAX_ENTRY_BYTES) {
                cut = true;
                continue;
            }
            kept_bytes += bytes;
            attributes.emplace_back(name, std::move(value));
        }
        const std::string where =
            "kvatool: entry " + std::to_string(entry.number) + " (line " + std::to_string(entry.line) + "): ";
        if (cut) notes_ << where << "more than " << MAX_ENTRY_BYTES / 1024 << " KB of text; the rest is left out\n";
        const EntryValues e(attributes);
        // No changetype, or "add", describes a whole entry and is imported; other changes, such as
        // "delete" or "modify", do not.
        if (std::string change = ascii_lower(e.first({"changetype"})); !change.empty() && change != "add") {
            notes_ << where << "a change (changetype: " << harmless(change) << "), not an entry; not imported\n";
            continue;
        }
        const std::vector<std::string> classes = e.all({"objectclass"});
        // An entry without object classes is taken for a person; otherwise one known class is
        // enough. Only a list that is not empty can leave person false, so classes.front() below
        // exists.
        bool person = classes.empty();
        for (const std::string& c : classes)
            person = person || std::find(std::begin(PERSON_CLASSES), std::end(PERSON_CLASSES), ascii_lower(c)) !=
                                   std::end(PERSON_CLASSES);
        if (!person) {
            notes_ << where << "not a person (objectClass " << harmless(classes.front()) << "); not imported\n";
            continue;
        }
        entry.contact = contact_of(attributes);
        return true;
    }
}

// ---- writing

namespace {

// Whether an LDIF value must be written in base64: it begins with a blank,
// a colon or "<", ends with a blank, or holds a line end, a NUL or a byte
// outside ASCII.
bool needs_base64(std::string_view value) {
    // An empty value is written plainly, and front() and back() below need at least one character.
    if (value.empty()) return false;
    if (value.front() == ' ' || value.front() == ':' || value.front() == '<' || value.back() == ' ') return true;
    for (char c : value)
        if (c == '\0' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// One line "name: value" (or "name:: base64"), folded.
void attribute(std::string& out, std::string_view name, std::string_view utf8) {
    // The whole line is built first, as the name and the "::" count towards its width as well.
    // Text outside ASCII is in base64 by then, so a fold cannot cut a UTF-8 character in two.
    std::string line(name);
    if (needs_base64(utf8)) {
        line += ":: ";
        line += to_base64(utf8);
    } else {
        line += ": ";
        line += utf8;
    }
    std::size_t at = 0;
    // The first line takes 76 bytes, each later one 75 after its blank. A line of 200 bytes is
    // written as 76, 75 and 49; one of exactly 76 is not folded.
    for (std::size_t width = FOLD_AT; line.size() - at > width; width = FOLD_AT - 1) {
        out.append(line, at, width);
        out += "\n ";
        at += width;
    }
    out.append(line, at, std::string::npos);
    out += '\n';
}

// A value as a distinguished name holds it.
std::string rdn_value(std::string_view value) {
    // These characters would otherwise separate or end parts of the name: "Smith, Jr." becomes
    // "Smith\, Jr.". A "#" matters only at the beginning, a blank only at either end.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (std::string_view("\"+,;<>\\=").find(c) != std::string_view::npos || (i == 0 && (c == '#' || c == ' ')) ||
            (i + 1 == value.size() && c == ' '))
            out += '\\';
        out += c;
    }
    return out;
}

// A line of a postal address as postalAddress holds it.
std::string postal_line(std::string_view line) {
    // The reverse of postal_lines: "$" separates lines in the attribute, so one inside a line is
    // written as "\24", and the backslash itself has to be escaped as well.
    std::string out;
    for (char c : line) {
        if (c == '$') out += "\\24";
        else if (c == '\\') out += "\\5C";
        else out += c;
    }
    return out;
}

}  // namespace

// Goes once before the first entry; next() passes over it there.
std::string ldif_header() { return "version: 1\n"; }

// Adds one whole entry to out. occurrence counts the earlier names with the same text, from 0: the
// second "Ann Lee" has occurrence 1 and gets the cn "Ann Lee (2)". base is itself a distinguished
// name and is added without escaping; when empty, the dn is the cn alone.
void append_ldif_of_record(std::string& out, const namefile::NameRecord& r, const std::string& base, int occurrence,
                           LdifFlavour flavour) {
    using namespace namefile;
    // Fields are held in code page 437 and LDIF is UTF-8, so field text is converted before it is
    // written.
    auto utf8 = [&](int f) { return platform::cp437_as_utf8(namefile::without_trailing_blanks(r[f])); };
    const bool books = flavour == LdifFlavour::books;
    const NameWords n = name_words(namefile::without_trailing_blanks(r[F_NAME]));
    // A directory wants a cn and an sn with text: a name left blank gets one.
    const std::string shown = n.shown.empty() ? std::string("(no name)") : platform::cp437_as_utf8(n.shown);
    // A second name of the same text gets a cn of its own, for a dn of its own.
    const std::string own_cn = occurrence == 0 ? shown : shown + " (" + std::to_string(occurrence + 1) + ")";
    attribute(out, "dn", "cn=" + rdn_value(own_cn) + (base.empty() ? "" : "," + base));
    for (const char* c : {"top", "person", "organizationalPerson", "inetOrgPerson"}) attribute(out, "objectClass", c);
    // The name itself first: an import takes the first cn.
    attribute(out, "cn", shown);
    if (occurrence != 0) attribute(out, "cn", own_cn);
    const std::string family = platform::cp437_as_utf8(n.family);
    // A name without a family part repeats the shown name here, so that sn always has text.
    attribute(out, "sn", family.empty() ? shown : family);
    std::string given = platform::cp437_as_utf8(n.given);  // "Smith," of "Smith, Jr."
    while (!given.empty() && (given.back() == ',' || given.back() == ';')) given.pop_back();
    if (!given.empty()) attribute(out, "givenName", given);

    // The address: its last line, when there are two or more, is the
    // place ("Dover, DE 19901": locality, region, postal code).
    std::vector<std::string> lines;
    // Blank fields are skipped, so lines[0] is the first one with text, not necessarily F_ADD1;
    // the loop relies on the three fields being numbered in a row.
    for (int f = F_ADD1; f <= F_ADD3; ++f)
        if (std::string t = trimmed(utf8(f)); !t.empty()) lines.push_back(std::move(t));
    if (!lines.empty()) {
        std::string postal;
        for (const std::string& l : lines) postal += (postal.empty() ? "" : "$") + postal_line(l);
        attribute(out, "postalAddress", postal);
        // With "12 Elm St" and "Dover, DE 19901" one street line is left and the second is the
        // place. A single line is always taken as street, and place stays empty.
        std::size_t street_lines = lines.size();
        PlaceParts place;
        if (lines.size() >= 2) {
            --street_lines;
            place = place_parts(lines.back());
        }
        // Neither lines nor place is changed from here on, so what these views refer to stays
        // valid until the last one is written.
        const std::string_view locality = place.locality, region = place.region, code = place.postal;
        std::string second;
        for (std::size_t i = 1; i < street_lines; ++i) second += (second.empty() ? "" : ", ") + lines[i];
        // The terminal address book reads one street line and a second
        // from streetaddress2; a directory takes a value a line.
        attribute(out, "streetAddress", lines[0]);
        if (books && !second.empty()) attribute(out, "streetaddress2", second);
        for (std::size_t i = 1; !books && i < street_lines; ++i) attribute(out, "streetAddress", lines[i]);
        if (!locality.empty()) {
            attribute(out, "l", locality);
            if (books) attribute(out, "locality", locality);
        }
        if (!region.empty()) attribute(out, "st", region);
        if (!code.empty()) attribute(out, "postalCode", code);
        // The address is written a second time under the names Thunderbird uses for a home
        // address. contact_of finds street, locality and postal code equal in both and keeps one,
        // so a change to one set must be made in the other.
        if (books) {
            attribute(out, "mozillaHomeStreet", lines[0]);
            if (!second.empty()) attribute(out, "mozillaHomeStreet2", second);
            if (!locality.empty()) attribute(out, "mozillaHomeLocalityName", locality);
            if (!region.empty()) attribute(out, "mozillaHomeState", region);
            if (!code.empty()) attribute(out, "mozillaHomePostalCode", code);
        }
    }
    if (const std::string phone = trimmed(utf8(F_PHONE)); !phone.empty()) {
        // The address books take telephoneNumber for a work phone.
        if (!books) attribute(out, "telephoneNumber", phone);
        attribute(out, "homePhone", phone);
    }
    std::string note;
    for (int f : {F_MISC1, F_MISC2}) {
        const std::string m = trimmed(utf8(f));
        // Each of the two fields is judged by itself: one that looks like an address becomes mail,
        // others go into the note. Two notes are joined by a line end, which makes attribute()
        // write the description in base64.
        if (looks_like_email(m)) attribute(out, "mail", m);
        else if (!m.empty()) note += (note.empty() ? "" : "\n") + m;
    }
    if (!note.empty()) attribute(out, "description", note);
    if (const std::string code = trimmed(utf8(F_CODE)); !code.empty()) attribute(out, "businessCategory", code);
    // The blank line ends the entry; without it next() would complain about the following dn.
    out += '\n';
}

}  // namespace kva::kvatool
