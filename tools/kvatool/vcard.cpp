#include "kvatool/vcard.h"
#include "namefile/field_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "kvatool/export_fields.h"
#include "kvatool/plain_text.h"
#include "kvatool/sha1.h"
#include "kvatool/text_convert.h"
#include "namefile/sort_keys.h"
#include "platform/disk/side_files.h"
#include "text/cp437.h"

namespace kva::kvatool {

// What a property is, told by its name (without its group, in any letter
// case) once for each property.
enum class PropertyKind : std::uint8_t {
    other,      // a name vCard does not give a property
    known,      // a name vCard gives a property the reader has no use for
    extension,  // an X- name
    own,        // an X-KORVELLA- name of a field
    fn, n, org, note, email, tel, adr, categories, uid,
    photo, logo, sound, key,  // passed over whatever their size
    agent, begin, end,
};

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr std::size_t FOLD_BYTES = 75;
constexpr std::string_view OWN_PREFIX = "X-KORVELLA-";
constexpr std::size_t NONE = std::string_view::npos;

// size bytes of text from from, which the caller knows lie in it (no
// check, unlike substr, which the compiler leaves a call).
std::string_view slice(std::string_view text, std::size_t from, std::size_t size) {
    return std::string_view(text.data() + from, size);
}

// The bytes a name is made of: letters, digits, '-', '_' and '.'.
constexpr std::array<bool, 256> NAME_CHARS = [] {
    std::array<bool, 256> is{};
    for (int c = 0; c < 256; ++c)
        is[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                          c == '-' || c == '_' || c == '.';
    return is;
}();
bool name_char(char c) { return NAME_CHARS[static_cast<unsigned char>(c)]; }

// Each byte in capitals (ASCII letters only).
constexpr std::array<char, 256> UPPER = [] {
    std::array<char, 256> to{};
    for (int c = 0; c < 256; ++c)
        to[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return to;
}();
char upper(char c) { return UPPER[static_cast<unsigned char>(c)]; }

std::string upper_copy(std::string_view t) {
    std::string out(t);
    for (char& c : out) c = upper(c);
    return out;
}

// Calls part(view) for each piece of text between seps that are not
// escaped by a backslash; the escapes stay. Nothing is copied.
template <class Part>
void for_each_part(std::string_view text, char sep, Part&& part) {
    if (text.find('\\') == std::string_view::npos) {
        // Most texts have no escape: each part ends at the next sep.
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(sep, from)) != std::string_view::npos; from = at + 1)
            part(slice(text, from, at - from));
        part(slice(text, from, text.size() - from));
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == sep) {
            part(slice(text, from, i - from));
            from = i + 1;
        }
    }
    part(text.substr(std::min(from, text.size())));
}

// The view without the blanks and line ends at either end, for one that
// may have some (trimmed_view looks first).
[[gnu::noinline]] std::string_view trimmed_ends(std::string_view t) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = t.size();
    while (b < e && blank(t[b])) ++b;
    while (e > b && blank(t[e - 1])) --e;
    return slice(t, b, e - b);
}

// The view without the blanks and line ends at either end.
inline std::string_view trimmed_view(std::string_view t) {
    // Every blank is a control byte or the space: most texts begin and end
    // with neither, which two looks tell where the call is made.
    if (t.empty() || (t.front() > ' ' && t.back() > ' ')) return t;
    return trimmed_ends(t);
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The same where word is in capitals already (a name the reader knows).
bool same_as_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != word[i]) return false;
    return true;
}

// Whether any of the eight bytes of word is c: x has a zero byte where word
// has c, and subtracting one from each byte of x sets the top bit of a zero
// byte that the top bit of x does not hold.
bool has_byte(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t ONES = 0x0101010101010101u, TOPS = 0x8080808080808080u;
    const std::uint64_t x = word ^ (ONES * c);
    return ((x - ONES) & ~x & TOPS) != 0;
}

// What the parameters of a head say of its encoding, in any letter case:
// BASE64, ENCODING=B or VALUE=BINARY, and QUOTED-PRINTABLE, each anywhere
// in them. Each of them holds a B or a Q: only at those bytes, rare in
// other parameters, are the words looked for around them.
struct EncodingWords {
    bool base64 = false, quoted_printable = false;
};
EncodingWords encoding_words(std::string_view params) {
    EncodingWords words;
    for (std::size_t block = 0; block < params.size(); block += 8) {
        const std::size_t block_end = std::min(block + 8, params.size());
        if (block_end - block == 8) {
            // Eight bytes at a time: most hold no B or Q (the bit 0x20 set
            // in each byte makes B b and Q q, and no other byte b or q).
            std::uint64_t word;
            std::memcpy(&word, params.data() + block, 8);
            word |= 0x2020202020202020u;
            if (!has_byte(word, 'b') && !has_byte(word, 'q')) continue;
        }
        for (std::size_t i = block; i < block_end; ++i) {
            const char c = upper(params[i]);
            if (c != 'B' && c != 'Q') continue;
            // Whether the word is at i, or ends right before it.
            auto at = [&](std::string_view what) { return same_letters(params.substr(i, what.size()), what); };
            auto before = [&](std::string_view what) {
                return i >= what.size() && same_letters(params.substr(i - what.size(), what.size()), what);
            };
            if (c == 'Q')
                words.quoted_printable = words.quoted_printable || at("QUOTED-PRINTABLE");
            else
                words.base64 =
                    words.base64 || at("BASE64") || before("ENCODING=") || (before("VALUE=") && at("BINARY"));
        }
    }
    return words;
}

// The head of a line: up to its first ':' outside quotes.
// The bytes before from, where the caller knows there is neither a quote
// nor a colon (a name), are not looked at.
std::string_view head_of(std::string_view line, std::size_t from = 0) {
    // Most heads hold no quote: the first colon ends them.
    const std::size_t colon = line.find(':', from);
    if (line.substr(0, colon).find('"', from) == std::string_view::npos)
        return colon == std::string_view::npos ? line : slice(line, 0, colon);
    bool quoted = false;
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) return line.substr(0, i);
    }
    return line;
}

// The name a line begins with: the letters, digits, '-', '_' and '.' from
// its first column. It begins a property when ';' or ':' follows.
struct LineName {
    std::size_t end = 0;    // where the name ends in the line
    std::string_view name;  // without its group ("item1.")
    bool begins_property = false;
};

LineName line_name(std::string_view line) {
    LineName n;
    std::size_t from = 0;  // after the last dot, which ends the group
    for (; n.end < line.size() && name_char(line[n.end]); ++n.end)
        if (line[n.end] == '.') from = n.end + 1;
    n.name = slice(line, from, n.end - from);
    n.begins_property = n.end > 0 && n.end < line.size() && (line[n.end] == ';' || line[n.end] == ':');
    return n;
}

// The lines that begin and end a card: BEGIN:VCARD or END:VCARD from the
// first column, in any letter case, blanks after it allowed.
enum class CardLine { none, begin, end };

CardLine card_line(std::string_view line) {
    // Most lines begin with another letter, or are shorter: told at once.
    if (line.size() < 9 || (upper(line[0]) != 'B' && upper(line[0]) != 'E')) return CardLine::none;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (same_letters(line, "BEGIN:VCARD")) return CardLine::begin;
    if (same_letters(line, "END:VCARD")) return CardLine::end;
    return CardLine::none;
}

// The field an X-KORVELLA- name gives (in any letter case); -1 for none.
int own_field(std::string_view name) {
    if (name.size() <= OWN_PREFIX.size() || !same_letters(name.substr(0, OWN_PREFIX.size()), OWN_PREFIX)) return -1;
    const std::string_view rest = name.substr(OWN_PREFIX.size());
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (same_letters(rest, FIELD_NAMES[static_cast<std::size_t>(f)])) return f;
    return -1;
}

// The names vCard gives properties, in the order of their first letters.
struct KnownName {
    std::string_view name;
    PropertyKind kind;
};
using K = PropertyKind;
constexpr KnownName KNOWN_NAMES[] = {
    {"ADR", K::adr}, {"AGENT", K::agent}, {"ANNIVERSARY", K::known},
    {"BDAY", K::known}, {"BEGIN", K::begin},
    {"CALADRURI", K::known}, {"CALURI", K::known}, {"CATEGORIES", K::categories}, {"CLASS", K::known},
    {"CLIENTPIDMAP", K::known},
    {"EMAIL", K::email}, {"END", K::end},
    {"FBURL", K::known}, {"FN", K::fn},
    {"GENDER", K::known}, {"GEO", K::known},
    {"IMPP", K::known},
    {"KEY", K::key}, {"KIND", K::known},
    {"LABEL", K::known}, {"LANG", K::known}, {"LOGO", K::logo},
    {"MAILER", K::known}, {"MEMBER", K::known},
    {"N", K::n}, {"NAME", K::known}, {"NICKNAME", K::known}, {"NOTE", K::note},
    {"ORG", K::org},
    {"PHOTO", K::photo}, {"PRODID", K::known}, {"PROFILE", K::known},
    {"RELATED", K::known}, {"REV", K::known}, {"ROLE", K::known},
    {"SORT-STRING", K::known}, {"SOUND", K::sound}, {"SOURCE", K::known},
    {"TEL", K::tel}, {"TITLE", K::known}, {"TZ", K::known},
    {"UID", K::uid}, {"URL", K::known},
    {"VERSION", K::known},
    {"XML", K::known},
};
// Where the names of each first letter begin in KNOWN_NAMES, 'A' to 'Z',
// and where they end.
constexpr std::array<std::uint8_t, 27> KNOWN_FROM = [] {
    std::array<std::uint8_t, 27> from{};
    std::size_t k = 0;
    for (std::size_t letter = 0; letter < 26; ++letter) {
        from[letter] = static_cast<std::uint8_t>(k);
        while (k < std::size(KNOWN_NAMES) && KNOWN_NAMES[k].name[0] == static_cast<char>('A' + letter)) ++k;
    }
    from[26] = static_cast<std::uint8_t>(k);
    return from;
}();
static_assert(KNOWN_FROM[26] == std::size(KNOWN_NAMES), "KNOWN_NAMES must be in the order of their first letters");

// The kind of a property by its name: only the few names of its first
// letter are compared.
PropertyKind kind_of(std::string_view name) {
    if (name.empty()) return K::other;
    const char first = upper(name[0]);
    if (first == 'X' && name.size() > 1 && name[1] == '-') return own_field(name) >= 0 ? K::own : K::extension;
    if (first < 'A' || first > 'Z') return K::other;
    const auto letter = static_cast<std::size_t>(first - 'A');
    for (std::size_t k = KNOWN_FROM[letter]; k < KNOWN_FROM[letter + 1]; ++k)
        if (same_as_word(name, KNOWN_NAMES[k].name)) return KNOWN_NAMES[k].kind;
    return K::other;
}

bool passed_over(PropertyKind kind) {
    return kind == K::photo || kind == K::logo || kind == K::sound || kind == K::key;
}

// The line "AGENT:" (with parameters or a group, blanks after the colon):
// vCard 2.1 writes the agent's card on the lines after it.
bool opens_agent(std::string_view line, const LineName& name) {
    if (!name.begins_property || name.name.size() != 5 || !same_letters(name.name, "AGENT")) return false;
    const std::string_view head = head_of(line);
    return head.size() < line.size() && trimmed_view(line.substr(head.size() + 1)).empty();
}

// Whether a line after a quoted-printable soft line break begins a property
// of its own rather than going on with the text: a name vCard gives a
// property, or an X- name.
bool begins_known_property(const LineName& name) {
    return name.begins_property && kind_of(name.name) != K::other;
}

// out becomes text, in the room it has (a plain append, cheaper than
// assign for the short texts of a card).
void set_text(std::string& out, std::string_view text) {
    out.clear();
    if (!text.empty()) out.append(text.data(), text.size());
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

// out becomes text with its escapes undone and its blanks at either end
// left out; most texts have no escape and are copied once.
void assign_unescaped_trimmed(std::string& out, std::string_view text) {
    if (text.find('\\') == std::string_view::npos) set_text(out, trimmed_view(text));
    else out = trimmed(unescaped(text));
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
        // "=41" becomes "A". An '=' without two hex digits after it stays as text. The result is
        // raw bytes in the property's charset, so it has to be decoded before any charset
        // conversion.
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

bool ascii(std::string_view text) {
    // Eight bytes at a time: none has its top bit set.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

bool valid_utf8(std::string_view text) {
    if (ascii(text)) return true;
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
    // A UTF-8 character takes at most four bytes, hence the factor. Should the room still run out,
    // iconv reports an error that is neither of the two handled below, and the loop ends with what
    // fitted.
    std::string in(text), out(text.size() * 4 + 16, '\0');
    char* from = in.data();
    std::size_t from_left = in.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    while (from_left > 0) {
        // iconv moves both pointers and both counts as it goes. After an error they stand at the
        // byte that stopped it, so the loop can step over that byte and carry on with the rest.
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
    // to_left is the unused tail of the buffer; cutting it off leaves just the converted bytes.
    out.resize(out.size() - to_left);
    return out;
}

// RFC 6868: ^n a line break, ^^ a caret, ^' a double quote.
std::string caret_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size()) {
            // Pairs are taken from left to right, so "^^n" gives a caret and an n, not a line
            // break. A caret before any other character stays as it is.
            const char n = text[i + 1];
            if (n == 'n' || n == 'N') { out += '\n'; ++i; continue; }
            if (n == '^') { out += '^'; ++i; continue; }
            if (n == '\'') { out += '"'; ++i; continue; }
        }
        out += text[i];
    }
    return out;
}

// The TYPE values the reader tells apart, as bits.
enum TypeWord : unsigned {
    T_HOME = 1u << 0, T_WORK = 1u << 1, T_PREF = 1u << 2, T_VOICE = 1u << 3, T_CELL = 1u << 4, T_FAX = 1u << 5,
    T_PAGER = 1u << 6, T_TEXTPHONE = 1u << 7, T_MODEM = 1u << 8, T_BBS = 1u << 9, T_VIDEO = 1u << 10,
};

// The bit of word where it is text, else 0.
unsigned bit_if(std::string_view word, std::string_view text, TypeWord bit) {
    return same_as_word(word, text) ? static_cast<unsigned>(bit) : 0u;
}

unsigned type_word(std::string_view word) {
    // Told by the first letter, which leaves one or two words to compare.
    if (word.empty()) return 0;
    switch (upper(word[0])) {
        case 'B': return bit_if(word, "BBS", T_BBS);
        case 'C': return bit_if(word, "CELL", T_CELL);
        case 'F': return bit_if(word, "FAX", T_FAX);
        case 'H': return bit_if(word, "HOME", T_HOME);
        case 'M': return bit_if(word, "MODEM", T_MODEM);
        case 'P': return bit_if(word, "PREF", T_PREF) | bit_if(word, "PAGER", T_PAGER);
        case 'T': return bit_if(word, "TEXTPHONE", T_TEXTPHONE);
        case 'V': return bit_if(word, "VOICE", T_VOICE) | bit_if(word, "VIDEO", T_VIDEO);
        case 'W': return bit_if(word, "WORK", T_WORK);
        default: return 0;
    }
}

// The parameters of a head, as the reader uses them, each told once as
// the head is read: the first ENCODING, CHARSET and LABEL, and the words
// of every TYPE. A name or value that lost quotes or carets in the middle
// is kept in made (a deque, so that the views of those made before stay
// where they are).
struct Params {
    std::string_view encoding, charset, label;
    bool has_encoding = false, has_charset = false, has_label = false;
    bool any_type = false, has_pref = false;
    unsigned types = 0;  // TypeWord bits
    std::deque<std::string> made;

    void clear() {
        encoding = charset = label = {};
        has_encoding = has_charset = has_label = any_type = has_pref = false;
        types = 0;
        if (!made.empty()) made.clear();
    }
    void add(std::string_view name, std::string_view value) {
        auto first = [&](std::string_view& into, bool& has) {
            if (!has) into = value;
            has = true;
        };
        switch (name.size()) {
            case 4:
                if (same_letters(name, "TYPE")) {
                    any_type = true;
                    // Most hold one short word: no list to split.
                    if (value.size() <= 16 &&
                        std::none_of(value.begin(), value.end(), [](char c) { return c == ',' || c == '\\'; }))
                        types |= type_word(trimmed_view(value));
                    else
                        for_each_part(value, ',', [&](std::string_view t) { types |= type_word(trimmed_view(t)); });
                } else if (same_letters(name, "PREF")) {
                    has_pref = true;
                }
                break;
            case 5: if (same_letters(name, "LABEL")) first(label, has_label); break;
            case 7: if (same_letters(name, "CHARSET")) first(charset, has_charset); break;
            case 8: if (same_letters(name, "ENCODING")) first(encoding, has_encoding); break;
            default: break;
        }
    }
    // Whether one of the TYPE values is that word.
    bool type(TypeWord word) const { return (types & word) != 0; }
    bool preferred() const { return has_pref || type(T_PREF); }
    std::string_view keep(std::string text) { return made.emplace_back(std::move(text)); }
};

// text[from, to) without its double quotes: a view where the quotes are
// only those around it, else a text of its own kept in params.
std::string_view unquoted(std::string_view text, std::size_t from, std::size_t to, Params& params) {
    std::string_view t = text.substr(from, to - from);
    if (t.find('"') == std::string_view::npos) return t;
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"' &&
        t.substr(1, t.size() - 2).find('"') == std::string_view::npos)
        return t.substr(1, t.size() - 2);
    std::string out;
    for (char c : t)
        if (c != '"') out += c;
    return params.keep(std::move(out));
}

// The bytes that end or split a parameter, quote a part of it, or begin
// a caret's escape.
constexpr std::array<bool, 256> PARAM_MARKS = [] {
    std::array<bool, 256> is{};
    is['"'] = is[';'] = is['='] = is['^'] = true;
    return is;
}();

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
        std::size_t equals = NONE;
        bool quoted = false, quotes = false, carets = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (!PARAM_MARKS[static_cast<unsigned char>(c)]) continue;  // most bytes are none of them
            if (c == '^') {
                carets = true;
            } else if (c == '"') {
                quoted = !quoted;
                quotes = true;
            } else if (!quoted && c == ';') {
                break;
            } else if (c == '=' && equals == NONE) {
                equals = i;
            }
        }
        if (quoted) return false;
        const bool has_value = equals != NONE;
        const std::size_t name_end = has_value ? equals : i;
        // Most parameters hold no quote: their name and value are views.
        std::string_view name = trimmed_view(quotes ? unquoted(text, from, name_end, params)
                                                    : std::string_view(text.data() + from, name_end - from));
        std::string_view value;
        if (has_value)
            value = quotes ? unquoted(text, equals + 1, i, params)
                           : std::string_view(text.data() + equals + 1, i - equals - 1);
        if (!has_value) {
            // vCard 2.1 names a type or an encoding alone.
            value = name;
            name = same_letters(value, "QUOTED-PRINTABLE") || same_letters(value, "BASE64") ||
                           same_letters(value, "8BIT") || same_letters(value, "7BIT") || same_letters(value, "B")
                       ? "ENCODING"
                       : "TYPE";
        }
        if (name.empty()) return false;
        if (carets && value.find('^') != std::string_view::npos) value = params.keep(caret_decoded(value));
        params.add(name, value);
    }
    return true;
}

// The parts of a list joined into out (which it replaces).
void join_list_into(std::string& out, std::string_view raw, const char* with = " ") {
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c == ',' || c == '\\'; })) {
        set_text(out, trimmed_view(raw));
        return;
    }
    out.clear();
    for_each_part(raw, ',', [&](std::string_view part) {
        if (std::string t = trimmed(unescaped(part)); !t.empty()) (out += (out.empty() ? "" : with)) += t;
    });
}

// Calls take(text) for each part of a list that is not blank, its escapes
// undone.
template <class Take>
void for_each_list_item(std::string_view raw, Take&& take) {
    for_each_part(raw, ',', [&](std::string_view part) {
        if (part.find('\\') == std::string_view::npos) {
            if (const std::string_view t = trimmed_view(part); !t.empty()) take(t);
        } else if (std::string t = trimmed(unescaped(part)); !t.empty()) {
            take(std::string_view(t));
        }
    });
}

// The first seven parts of a value that holds no backslash (all that ADR
// and N have), found in one pass: each part, and which of them hold a ','
// (a list to split); a part the value does not reach is empty.
struct PlainParts {
    std::array<std::string_view, 7> part;
    unsigned listed = 0;  // bit i: part i holds a ','
};

// The bytes plain_parts stops at.
constexpr std::array<bool, 256> PART_MARKS = [] {
    std::array<bool, 256> is{};
    is[','] = is[';'] = true;
    return is;
}();

PlainParts plain_parts(std::string_view raw) {
    PlainParts out;
    std::size_t n = 0, from = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!PART_MARKS[static_cast<unsigned char>(raw[i])]) continue;  // most bytes are text
        if (raw[i] == ',') {
            out.listed |= 1u << n;
            continue;
        }
        out.part[n] = slice(raw, from, i - from);
        from = i + 1;
        if (++n == out.part.size()) return out;
    }
    out.part[n] = slice(raw, from, raw.size() - from);
    return out;
}

// out becomes part i: trimmed, or its list joined where it holds one.
void take_part(std::string& out, const PlainParts& parts, std::size_t i, const char* with = " ") {
    if (parts.listed & (1u << i)) join_list_into(out, parts.part[i], with);
    else set_text(out, trimmed_view(parts.part[i]));
}

// Calls take(text) for each item of part i that is not blank.
template <class Take>
void for_each_item_of_part(const PlainParts& parts, std::size_t i, Take&& take) {
    if (parts.listed & (1u << i)) for_each_list_item(parts.part[i], take);
    else if (const std::string_view t = trimmed_view(parts.part[i]); !t.empty()) take(t);
}

// The head of a property line: its name (without a group), its
// parameters, and where its value begins (after the colon).
struct PropertyHead {
    std::string_view name;
    Params params;
    std::size_t value_at = 0;
};

// False for a line whose head does not read. known is the name the text
// begins with and head_size the length of its head, where they are known
// already (else they are looked for).
bool head_of_property(std::string_view text, PropertyHead& head, const LineName* known = nullptr,
                      std::size_t head_size = NONE) {
    head.params.clear();
    const LineName name = known ? *known : line_name(text);
    const std::size_t all = head_size != NONE ? head_size : head_of(text, name.end).size();
    // (Most heads hold no parameter: nothing to parse.)
    if (!name.begins_property || all == text.size() ||
        (all > name.end && !parse_params(slice(text, name.end, all - name.end), head.params)))
        return false;
    head.name = name.name;
    head.value_at = all + 1;
    return true;
}

bool utf8_charset(std::string_view charset) {
    return same_letters(charset, "UTF-8") || same_letters(charset, "UTF8") || same_letters(charset, "US-ASCII");
}

// The value of a property, decoded part by part as its parameters tell:
// quoted-printable undone, then its charset made UTF-8 (text that is not
// UTF-8 and names none is taken as Windows-1252, as older address books
// write it). A charset that is not known is read as UTF-8, and
// unknown_charset() tells it once for the property.
class PropertyValue {
public:
    PropertyValue(std::string_view value, const Params& parameters)
        : raw(value),
          params(parameters),
          quoted_printable_(parameters.has_encoding &&
                            same_letters(trimmed_view(parameters.encoding), "QUOTED-PRINTABLE")) {
        if (parameters.has_charset) {
            const std::string_view charset = trimmed_view(parameters.charset);
            charset_given_ = !charset.empty();
            if (charset_given_ && !utf8_charset(charset)) foreign_charset_ = upper_copy(charset);
        }
        // Most values are UTF-8 as they stand: then every part of them is.
        if (quoted_printable_) return;
        as_written_ = charset_given_ ? foreign_charset_.empty() : valid_utf8(raw);
    }

    std::string_view raw;  // the value as the line holds it
    const Params& params;

    // The part decoded: the part itself where decoding leaves it as it is,
    // else a view of room.
    std::string_view decoded(std::string_view part, std::string& room) {
        if (as_written_) return part;
        room = quoted_printable_ ? quoted_printable_decoded(part) : std::string(part);
        if (!foreign_charset_.empty()) {
            if (auto t = converted(room, foreign_charset_)) room = std::move(*t);
            else unknown_charset_ = true;
        } else if (!charset_given_ && !valid_utf8(room)) {
            if (auto t = converted(room, "WINDOWS-1252")) room = std::move(*t);
        }
        return room;
    }
    // The whole value as one text, into out.
    void text_into(std::string& out) { assign_unescaped_trimmed(out, decoded(raw, whole_)); }
    // The first seven parts (all that ADR and N have), decoded; any after
    // them are not. They stay valid while the value lives.
    std::array<std::string_view, 7> parts() {
        std::array<std::string_view, 7> out;
        std::size_t n = 0;
        if (!as_written_) decoded_parts_.resize(out.size());  // once: the views stay valid
        for_each_part(raw, ';', [&](std::string_view p) {
            if (n >= out.size()) return;
            out[n] = as_written_ ? p : decoded(p, decoded_parts_[n]);
            ++n;
        });
        return out;
    }
    // Whether the value is its text as written, escapes apart, and holds
    // no escape: then its parts are views of it, split in one pass.
    bool plain() const { return as_written_ && raw.find('\\') == std::string_view::npos; }
    // The charset it names, where iconv does not know it ("" for none).
    std::string_view unknown_charset() const { return unknown_charset_ ? foreign_charset_ : std::string_view(); }

private:
    bool quoted_printable_;
    bool charset_given_ = false;
    std::string foreign_charset_;  // in capitals; "" for none or a name of UTF-8
    bool as_written_ = false;      // decoding leaves the value as it is
    bool unknown_charset_ = false;
    std::string whole_;
    std::vector<std::string> decoded_parts_;  // only for a value that decoding changes
};

// ---- the properties a card is read from. Each takes its value into the
// contact; one that is there already (or a list that is full) is kept, and
// the value is then not decoded at all.

void take_formatted_name(Contact& c, PropertyValue& value) {
    if (c.formatted_name.empty()) value.text_into(c.formatted_name);
}

void take_structured_name(Contact& c, PropertyValue& value) {
    if (c.has_structured_name) return;
    c.has_structured_name = true;
    c.additional.clear();
    if (value.plain()) {
        // Most names: the parts straight from the value, in one pass.
        const PlainParts n = plain_parts(value.raw);
        take_part(c.family, n, 0);
        take_part(c.given, n, 1);
        for_each_item_of_part(n, 2, [&](std::string_view t) { c.additional.emplace_back(t); });
        take_part(c.prefix, n, 3);
        take_part(c.suffix, n, 4);
        return;
    }
    const std::array<std::string_view, 7> n = value.parts();
    join_list_into(c.family, n[0]);
    join_list_into(c.given, n[1]);
    for_each_list_item(n[2], [&](std::string_view t) { c.additional.emplace_back(t); });
    join_list_into(c.prefix, n[3]);
    join_list_into(c.suffix, n[4]);
}

void take_organization(Contact& c, PropertyValue& value) {
    if (!c.organization.empty()) return;
    std::string room;
    for_each_part(value.raw, ';', [&](std::string_view part) {
        if (!c.organization.empty()) return;
        assign_unescaped_trimmed(c.organization, value.decoded(part, room));
    });
}

void take_note(Contact& c, PropertyValue& value) {
    if (c.note.empty()) value.text_into(c.note);
}

void take_email(Contact& c, PropertyValue& value) {
    if (c.email.empty() || value.params.preferred()) value.text_into(c.email);
}

void take_phone(Contact& c, PropertyValue& value) {
    if (c.phones.size() >= MAX_CONTACT_ITEMS) return;
    const Params& params = value.params;
    ContactPhone& phone = c.phones.emplace_back();
    value.text_into(phone.number);
    phone.preferred = params.preferred();
    phone.voice_or_cell = params.type(T_VOICE) || params.type(T_CELL) ||
                          !(params.types & (T_FAX | T_PAGER | T_TEXTPHONE | T_MODEM | T_BBS | T_VIDEO));
}

void take_address(Contact& c, PropertyValue& value) {
    if (c.addresses.size() >= MAX_CONTACT_ITEMS) return;
    const Params& params = value.params;
    ContactAddress& address = c.add_address();
    address.kind = params.type(T_HOME)   ? ContactAddress::home
                   : params.type(T_WORK) ? ContactAddress::work
                   : params.any_type     ? ContactAddress::other
                                         : ContactAddress::unknown;
    if (address.kind == ContactAddress::work) address.label = "work";
    address.preferred = params.preferred();
    auto street = [&](std::string_view t) { address.street.emplace_back(t); };
    if (value.plain()) {
        // Most addresses: the parts straight from the value, in one pass.
        const PlainParts a = plain_parts(value.raw);
        take_part(address.po_box, a, 0);
        take_part(address.extended, a, 1, ", ");
        for_each_item_of_part(a, 2, street);
        take_part(address.locality, a, 3);
        take_part(address.region, a, 4);
        take_part(address.postal_code, a, 5);
        take_part(address.country, a, 6);
    } else {
        const std::array<std::string_view, 7> a = value.parts();
        join_list_into(address.po_box, a[0]);
        join_list_into(address.extended, a[1], ", ");
        for_each_list_item(a[2], street);
        join_list_into(address.locality, a[3]);
        join_list_into(address.region, a[4]);
        join_list_into(address.postal_code, a[5]);
        join_list_into(address.country, a[6]);
    }
    // The label of the address, for one that gives only that.
    if (const std::string_view label = params.label; !label.empty()) {
        std::size_t at = 0;
        while (at <= label.size()) {
            std::size_t nl = label.find('\n', at);
            if (nl == std::string_view::npos) nl = label.size();
            address.formatted.push_back(trimmed(label.substr(at, nl - at)));
            at = nl + 1;
        }
    }
}

void take_categories(Contact& c, PropertyValue& value) {
    std::string room;
    for_each_list_item(value.decoded(value.raw, room), [&](std::string_view t) {
        if (c.categories.size() < MAX_CONTACT_ITEMS) c.categories.emplace_back(t);
    });
}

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

// The kinds of the properties in STANDARD_GROUPS.
bool standard_property(PropertyKind kind) {
    return kind == K::fn || kind == K::n || kind == K::adr || kind == K::tel || kind == K::email || kind == K::note ||
           kind == K::categories;
}

// The values of a group's properties as compared: decoded, unescaped and
// trimmed, in sorted order (parameters and order do not count: another
// address book may write them its own way).
std::vector<std::string> group_values(const VcardEntry& card, const StandardGroup& group) {
    std::vector<std::string> out;
    PropertyHead head;
    std::string room;
    const std::string_view standard = card.standard;
    for (std::size_t at = 0, nl; (nl = standard.find('\n', at)) != std::string_view::npos; at = nl + 1) {
        const std::string_view text = standard.substr(at, nl - at);
        if (!head_of_property(text, head)) continue;
        const std::string name = upper_copy(head.name);
        // (A group's second name may be "": no property is named so.)
        if (name.empty() || (name != group.names[0] && name != group.names[1])) continue;
        PropertyValue value(text.substr(head.value_at), head.params);
        out.push_back(name + ":" + trimmed(unescaped(value.decoded(value.raw, room))));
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
    VcardReader reader(TextSource{written}, null_notes);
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
    // substr stops at the end of the text, so a shorter start just compares unequal.
    return ascii_upper(start.substr(0, 11)) == "BEGIN:VCARD";
}

// The stream is kept by reference and must outlive the reader; the source is taken over.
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
    // The property being put together may be a view of the bytes read so
    // far: it is copied before they give way to the next read.
    if (have_logical_) own_logical();
    at_ = 0;
    next_cr_ = next_lf_ = NOT_LOOKED;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(READ_SIZE);
    size_ = source_(buffer_.get(), READ_SIZE);
    if (size_ == 0) {
        ended_ = true;
        return false;
    }
    if (!started_) {
        // A byte order mark before the first line is passed over, however
        // few bytes the source gives at a time.
        started_ = true;
        constexpr std::string_view BOM = "\xEF\xBB\xBF";
        while (size_ < BOM.size() && BOM.starts_with(std::string_view(buffer_.get(), size_))) {
            const std::size_t got = source_(buffer_.get() + size_, BOM.size() - size_);
            if (got == 0) break;
            size_ += got;
        }
        if (std::string_view(buffer_.get(), size_).starts_with(BOM)) at_ = BOM.size();
    }
    return true;
}

// The next physical line into line: a view of the buffer where the line
// lies in it whole, as most do, else of spill_, which the pieces of a line
// that two reads gave are put together in. Either stays valid up to the
// next call. A line is cut at MAX_PROPERTY_BYTES (overlong then says so).
// With skip_fold, folded lines (begun by a blank) are passed over without
// a copy, up to the next line that is not one (passed_folds_ then says so);
// " " stands for a folded line the text ends in.
bool VcardReader::physical_line(std::string_view& line, bool& overlong, bool skip_fold) {
    overlong = false;
    in_spill_ = false;
    passed_folds_ = false;
    // The next CR or LF of the buffer from i (size_ for none). Each is looked
    // for with memchr once per buffer at most, from where it was last found:
    // a file without one of them costs a look at each byte, not one per line.
    auto next_end = [this](std::size_t i) {
        const char* const buffer = buffer_.get();
        auto next = [&](char c, std::size_t& at) {
            if (at < i || at == NOT_LOOKED) {
                const void* found = std::memchr(buffer + i, c, size_ - i);
                at = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer) : size_;
            }
            return at;
        };
        return std::min(next('\n', next_lf_), next('\r', next_cr_));
    };
    // Most lines: the line end before them is one LF, CR LF or CR, in the
    // buffer with the byte after it, and they end in the buffer as well (and
    // are no folded line to pass over). Such a line is taken at once.
    if (in_line_end_ && at_ + 2 < size_ && end_lfs_ == 0 && end_crs_ == 0) {
        const char* const data = buffer_.get();
        const std::size_t from = at_ + (data[at_] == '\r' && data[at_ + 1] == '\n' ? 2 : 1);
        const char first = data[from];
        if (first != '\r' && first != '\n' && !(skip_fold && (first == ' ' || first == '\t'))) {
            if (const std::size_t end = next_end(from); end < size_) {
                line_ = ++next_line_;
                at_ = end;
                overlong = end - from > MAX_PROPERTY_BYTES;
                line = std::string_view(data + from, std::min(end - from, MAX_PROPERTY_BYTES));
                return true;  // in_line_end_ stays: the line end after it is next
            }
        }
    }
    bool any = false, skipped = false;
    for (;;) {
        if (at_ >= size_) {
            if (ended_ || !refill()) {
                if (in_line_end_) end_of_line_end();
                if (!any) return false;
                break;
            }
            continue;
        }
        const char* const data = buffer_.get();
        const std::size_t size = size_;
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
        // The line ends at the next CR or LF.
        const std::size_t from = i;
        i = next_end(i);
        at_ = i;
        if (i < size && skipped) {
            // A folded line passed over ends here; the lines after it are
            // looked at in this call, so that a photo's thousands of folded
            // lines cost a look for their ends only.
            in_line_end_ = true;
            passed_folds_ = true;
            any = false;
            in_spill_ = false;
            continue;
        }
        if (i < size && !in_spill_) {
            // The line lies in the buffer whole.
            if (!skipped) {
                overlong = i - from > MAX_PROPERTY_BYTES;
                line = std::string_view(data + from, std::min(i - from, MAX_PROPERTY_BYTES));
            }
            in_line_end_ = true;
            break;
        }
        // The line goes on in the next read: its pieces are put together.
        if (!in_spill_) {
            in_spill_ = true;
            spill_.clear();
        }
        if (!skipped) {
            const std::size_t room = MAX_PROPERTY_BYTES - std::min(spill_.size(), MAX_PROPERTY_BYTES);
            if (i - from > room) overlong = true;
            spill_.append(data + from, std::min(i - from, room));
        }
        if (i < size) {
            in_line_end_ = true;
            break;
        }
    }
    if (skipped) line = " ";
    else if (in_spill_) line = spill_;
    return true;
}

// The property put together so far is copied into unfolded_, where the
// lines folded after it are added.
void VcardReader::own_logical() {
    if (logical_owned_) return;
    unfolded_.assign(logical_view_);
    logical_owned_ = true;
}

// The property put together so far is let go (it is passed over or too
// long); the start of its name is kept for the notes.
void VcardReader::drop_logical() {
    dropped_name_.assign(logical_name());
    unfolded_.clear();
    logical_owned_ = true;
    dropped_ = true;
}

// The start of the property's name, as notes quote it: a part of its first
// line, which begins the property's text.
std::string_view VcardReader::logical_name() const {
    return dropped_ ? std::string_view(dropped_name_) : logical().substr(name_at_, name_shown_);
}

void VcardReader::note(long line, const std::string& text) {
    if (told_ >= NOTES_TOLD) {
        ++untold_;
        untold_line_ = line;
        return;
    }
    ++told_;
    notes_ << "kvatool: line " << line;
    if (in_card_) notes_ << " (card " << card_->number << ")";
    notes_ << ": " << text << "\n";
}

// How many notes were not told, for the card that ends or the lines
// outside a card before the one that begins.
void VcardReader::tell_untold() {
    if (untold_ > 0) {
        if (in_card_) notes_ << "kvatool: card " << card_->number << " (line " << card_->line << "): ";
        else notes_ << "kvatool: line " << untold_line_ << ": ";
        notes_ << "and " << untold_ << " more " << (untold_ == 1 ? "line" : "lines") << " with notes as those"
               << (in_card_ ? " of this card" : " outside a card") << "; not told\n";
    }
    told_ = untold_ = 0;
}

bool VcardReader::next(VcardEntry& entry) {
    // The card is read straight into the caller's entry, in the room of the
    // card it held before.
    card_ = &entry;
    card_ready_ = false;
    if (begin_waiting_) {
        // The BEGIN:VCARD that ended the card handed out last begins this one.
        begin_waiting_ = false;
        start_card(waiting_line_);
    }
    auto flush = [&] {
        if (!have_logical_) return;
        have_logical_ = false;
        if (skipping_) return;
        if (overlong_) {
            note(logical_line_, "a property longer than " + std::to_string(MAX_PROPERTY_BYTES / 1024) + " KB (" +
                                    harmless(upper_copy(logical_name())) + "); skipped");
            return;
        }
        property(logical(), logical_line_);
    };
    auto soft_break = [&] {
        return have_logical_ && quoted_printable_ && !skipping_ && !overlong_ && !logical().empty() &&
               logical().back() == '=';
    };
    auto drop_last = [&] {
        if (logical_owned_) unfolded_.pop_back();
        else logical_view_.remove_suffix(1);
    };
    // A soft line break before a line that is not text: the text ends at it.
    auto end_soft_break = [&](const std::string& before) {
        drop_last();
        note(logical_line_, harmless(upper_copy(logical_name())) +
                                ": the quoted-printable text ends in a soft line break (\"=\") before " + before +
                                "; it ends there");
    };
    // A line goes on the property, unless that makes it too long.
    auto add_line = [&](std::string_view line, bool over) {
        if (over || logical().size() + line.size() > MAX_PROPERTY_BYTES) {
            overlong_ = true;
            drop_logical();
        } else {
            own_logical();
            unfolded_.append(line);
        }
    };
    std::string_view p;
    bool over = false;
    while (!card_ready_) {
        if (!physical_line(p, over, have_logical_ && (skipping_ || overlong_))) {
            flush();
            tell_untold();
            if (in_card_) {
                notes_ << "kvatool: card " << card_->number << " (line " << card_->line
                       << "): no END:VCARD; read to the end of the file\n";
                in_card_ = false;
                hand_over_card();
            }
            break;
        }
        const LineName name = line_name(p);
        // (A folded line passed over is not "AGENT:".)
        const bool agent_value = after_agent_ && !passed_folds_;
        after_agent_ = !over && opens_agent(p, name);
        if (const CardLine card = over ? CardLine::none : card_line(p); card != CardLine::none) {
            if (soft_break()) end_soft_break(upper_copy(trimmed_view(p)));
            flush();
            if (card == CardLine::begin) begin_card(agent_value);
            else end_card();
            continue;
        }
        if (have_logical_) {
            if (!p.empty() && (p[0] == ' ' || p[0] == '\t')) {
                // A folded line goes on the one before it.
                if (skipping_ || overlong_) continue;
                // (The cap counts the blank that folds it as well.)
                if (over || logical().size() + p.size() > MAX_PROPERTY_BYTES) {
                    overlong_ = true;
                    drop_logical();
                } else {
                    own_logical();
                    unfolded_.append(p.substr(1));
                }
                continue;
            }
            if (soft_break()) {
                if (begins_known_property(name)) {
                    end_soft_break("the property " + harmless(upper_copy(name.name).substr(0, 40)));
                } else {
                    // A soft line break of quoted-printable text.
                    drop_last();
                    add_line(p, over);
                    continue;
                }
            }
            // The lines of a base64 block of vCard 2.1 up to the blank line.
            if (base64_ && !p.empty() && !name.begins_property) continue;
            flush();
        }
        if (trimmed_view(p).empty()) continue;
        have_logical_ = true;
        logical_line_ = line_;
        // The name as the head tells it (up to its first ';'): the one the
        // line begins with where a ';' or ':' follows that, and then a
        // colon right after the name ends the head at once.
        const bool colon_after_name = name.begins_property && p[name.end] == ':';
        const std::string_view head = colon_after_name ? slice(p, 0, name.end) : head_of(p, name.end);
        // (A ';' right after the name is the head's first.)
        const std::size_t semi = colon_after_name ? NONE : name.begins_property ? name.end : head.find(';');
        std::string_view head_name = name.name;
        if (!name.begins_property) {
            head_name = head.substr(0, semi);
            if (std::size_t dot = head_name.rfind('.'); dot != std::string_view::npos) head_name.remove_prefix(dot + 1);
        }
        name_at_ = static_cast<std::size_t>(head_name.data() - p.data());
        name_shown_ = std::min(head_name.size(), std::size_t{40});  // what notes quote of it
        const PropertyKind kind = kind_of(head_name);
        // The line's own name and head stand for those of the property
        // unfolded, whose first line it is, where the line begins a
        // property and holds its colon.
        kind_known_ = name.begins_property;
        kind_ = kind;
        name_end_ = name.end;
        name_size_ = name.name.size();
        head_size_ = head.size() < p.size() ? head.size() : NONE;
        const EncodingWords encoding =
            encoding_words(semi == std::string_view::npos ? std::string_view() : slice(head, semi, head.size() - semi));
        base64_ = encoding.base64;
        skipping_ = base64_ || passed_over(kind);
        quoted_printable_ = encoding.quoted_printable;
        overlong_ = over && !skipping_;
        dropped_ = false;
        logical_view_ = p;
        logical_owned_ = false;
        if (skipping_ || overlong_) {
            drop_logical();
        } else if (in_spill_) {
            own_logical();  // spill_ takes the next line that two reads give
        }
    }
    if (!card_ready_) return false;
    card_ready_ = false;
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
        notes_ << "kvatool: card " << card_->number << " (line " << card_->line
               << "): no END:VCARD; read up to the BEGIN:VCARD of line " << line_ << "\n";
        // The entry holds the card that ends here: the next call begins the
        // new one in the entry it is given.
        hand_over_card();
        begin_waiting_ = true;
        waiting_line_ = line_;
        return;
    }
    start_card(line_);
}

void VcardReader::start_card(long line) {
    in_card_ = true;
    depth_ = 0;
    // The card is read into the room of the one the entry held.
    VcardEntry& card = *card_;
    card.contact.clear();
    card.uid.clear();
    card.own_given.fill(false);
    card.standard.clear();
    card.standard.reserve(512);  // room for the lines of most cards at once
    card.number = ++cards_;
    card.line = line;
}

// The card read whole is the one next hands out.
void VcardReader::hand_over_card() { card_ready_ = true; }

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

void VcardReader::property(std::string_view text, long line) {
    // One head for every property: its parameters keep their room.
    thread_local PropertyHead head;
    LineName known;
    if (kind_known_) {
        known.end = name_end_;
        known.name = slice(text, name_end_ - name_size_, name_size_);
        known.begins_property = true;
    }
    if (!head_of_property(text, head, kind_known_ ? &known : nullptr, head_size_)) {
        note(line, "\"" + harmless(text.substr(0, 40)) + (text.size() > 40 ? "..." : "") +
                       "\" is not a property that can be read; skipped");
        return;
    }
    if (depth_ > 0) return;  // a line of an agent's card
    if (!in_card_) {
        note(line, "\"" + harmless(text.substr(0, 40)) + "\" is outside a card; skipped");
        return;
    }
    const PropertyKind kind = kind_known_ ? kind_ : kind_of(head.name);
    VcardEntry& card = *card_;
    Contact& c = card.contact;
    if (standard_property(kind)) (card.standard += text) += '\n';
    void (*take)(Contact&, PropertyValue&) = nullptr;
    switch (kind) {
        case K::fn: take = take_formatted_name; break;
        case K::n: take = take_structured_name; break;
        case K::org: take = take_organization; break;
        case K::note: take = take_note; break;
        case K::email: take = take_email; break;
        case K::tel: take = take_phone; break;
        case K::adr: take = take_address; break;
        case K::categories: take = take_categories; break;
        case K::uid: case K::own: break;
        default: return;  // a property the import has no use for
    }
    PropertyValue value(slice(text, head.value_at, text.size() - head.value_at), head.params);
    if (take) {
        take(c, value);
    } else if (kind == K::uid) {
        if (card.uid.empty()) value.text_into(card.uid);
    } else if (const int f = own_field(head.name); f >= 0) {
        if (!c.own_fields) c.own_fields.emplace();
        std::string room;
        (*c.own_fields)[static_cast<std::size_t>(f)] = unescaped(value.decoded(value.raw, room));
        card.own_given[static_cast<std::size_t>(f)] = true;
    }
    if (const std::string_view charset = value.unknown_charset(); !charset.empty())
        note(line, upper_copy(head.name) + ": the charset " + harmless(charset) + " is not known; read as UTF-8");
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
    // A field is padded to its width with blanks; a record cut short on
    // disk reads as NULs after its last byte.
    for (;;) {
        t = namefile::without_trailing_blanks(t);
        if (t.empty() || t.back() != '\0') return t;
        t.remove_suffix(1);
    }
}

// How each CP437 byte goes into a value: as it is (printable ASCII),
// escaped, or as its UTF-8 (CP437's control codes are glyphs, as are the
// bytes from 0x7F up).
enum class ByteWay : std::uint8_t { as_is, escaped, utf8 };
constexpr std::array<ByteWay, 256> BYTE_WAYS = [] {
    std::array<ByteWay, 256> ways{};
    for (std::size_t b = 0; b < ways.size(); ++b)
        ways[b] = b == '\\' || b == ',' || b == ';' ? ByteWay::escaped
                  : b >= 0x20 && b < 0x7F            ? ByteWay::as_is
                                                     : ByteWay::utf8;
    return ways;
}();

// Eight bytes of text from at, as one word.
std::uint64_t eight_at(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}
constexpr std::uint64_t EACH_BYTE = 0x0101010101010101;  // a byte's value times this: it in every byte
constexpr std::uint64_t TOPS = 0x80 * EACH_BYTE;

// Tests of eight bytes at once. Subtracting n from every byte of a word
// sets a top bit wherever a byte is below n (or borrows from one that is),
// so that none set means no byte below n; a byte equal to c is a zero
// byte of word ^ c.
std::uint64_t below_each(std::uint64_t word, std::uint64_t n) { return word - n * EACH_BYTE; }
bool any_zero_byte(std::uint64_t word) { return (below_each(word, 1) & ~word & TOPS) != 0; }
bool any_byte_is(std::uint64_t word, unsigned char c) { return any_zero_byte(word ^ (c * EACH_BYTE)); }
// Whether all eight are printable ASCII (0x20 to 0x7E): their UTF-8 is
// themselves.
bool eight_printable_ascii(std::uint64_t word) {
    return ((word | below_each(word, 0x20)) & TOPS) == 0 && !any_byte_is(word, 0x7F);
}
// Whether all eight go into a value as they are: printable ASCII, none of
// the three that are escaped.
bool eight_as_is(std::uint64_t word) {
    return eight_printable_ascii(word) && !any_byte_is(word, '\\') && !any_byte_is(word, ',') &&
           !any_byte_is(word, ';');
}

// Whether text is all printable ASCII; whether it holds no control code
// (0x00 to 0x1F, 0x7F; the bytes from 0x80 up are letters and signs).
// Eight bytes at a time, then the rest.
bool printable_ascii(std::string_view text) {
    for (; text.size() >= 8; text.remove_prefix(8))
        if (!eight_printable_ascii(eight_at(text.data()))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}
bool without_control_codes(std::string_view text) {
    for (; text.size() >= 8; text.remove_prefix(8)) {
        const std::uint64_t word = eight_at(text.data());
        // (~word keeps the bytes from 0x80 up out of the test below 0x20.)
        if ((below_each(word, 0x20) & ~word & TOPS) != 0 || any_byte_is(word, 0x7F)) return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// The UTF-8 of CP437 text at to, which has room for 4 bytes a byte of
// text; the end of what was written.
char* utf8_of_cp437(std::string_view text, char* to) {
    // Plain ASCII eight bytes at a time, the rest a byte at a time.
    while (text.size() >= 8 && eight_printable_ascii(eight_at(text.data()))) {
        std::memcpy(to, text.data(), 8);
        to += 8;
        text.remove_prefix(8);
    }
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && UTF8_OF.length[b] == 1) {
            *to++ = c;
        } else {
            std::memcpy(to, UTF8_OF.bytes[b].data(), 4);
            to += UTF8_OF.length[b];
        }
    }
    return to;
}

// Content lines written into a card: the card is put together in a buffer
// of its own, kept from card to card (its size is its room), then appended
// to the output at once. A line longer than 75 bytes is folded when it
// ends (no UTF-8 character cut in two).
class CardWriter {
public:
    explicit CardWriter(std::string& card) : card_(card) {}
    // ASCII as it is (a property name, a separator).
    [[gnu::always_inline]] void ascii(std::string_view text) {
        if (card_.size() - at_ < text.size()) grow(text.size());
        std::memcpy(card_.data() + at_, text.data(), text.size());
        at_ += text.size();
    }
    // CP437 text as UTF-8, escaped for a value.
    void cp437(std::string_view text) {
        // 3 bytes a character at most, stored 4 or 8 at a time.
        if (card_.size() - at_ < 4 * text.size() + 8) grow(4 * text.size() + 8);
        char* to = card_.data() + at_;
        const char* from = text.data();
        const char* const end = from + text.size();
        // Plain ASCII eight bytes at a time, the rest a byte at a time.
        for (; end - from >= 8 && eight_as_is(eight_at(from)); from += 8, to += 8) std::memcpy(to, from, 8);
        for (; from < end; ++from) {
            const auto b = static_cast<unsigned char>(*from);
            const ByteWay way = BYTE_WAYS[b];
            if (way == ByteWay::as_is) [[likely]] {
                *to++ = *from;
            } else if (way == ByteWay::escaped) {
                to[0] = '\\', to[1] = *from, to += 2;
            } else {
                std::memcpy(to, UTF8_OF.bytes[b].data(), 4);
                to += UTF8_OF.length[b];
            }
        }
        at_ = static_cast<std::size_t>(to - card_.data());
    }
    // Words of CP437 text, a blank between each two, or sep.
    void cp437_words(std::span<const std::string_view> words, std::string_view sep = " ") {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0) ascii(sep);
            cp437(words[i]);
        }
    }
    // A line break inside a value.
    void line_break() { ascii("\\n"); }
    [[gnu::always_inline]] void end_line() {
        if (at_ - start_ > FOLD_BYTES) fold();
        ascii("\r\n");
        start_ = at_;
    }
    // The card written.
    std::string_view text() const { return {card_.data(), at_}; }

private:
    // Room for bytes more.
    [[gnu::noinline]] void grow(std::size_t bytes) { card_.resize(std::max(2 * card_.size(), at_ + bytes)); }
    // The line being written, folded: a CRLF and a blank before each 74
    // bytes after its first 75.
    [[gnu::noinline]] void fold() {
        thread_local std::string line;  // kept from line to line
        line.assign(card_, start_, at_ - start_);
        at_ = start_;
        std::size_t from = 0, width = FOLD_BYTES;
        while (line.size() - from > width) {
            std::size_t cut = from + width;
            while (cut > from && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            ascii(std::string_view(line).substr(from, cut - from));
            ascii("\r\n ");
            from = cut;
            width = FOLD_BYTES - 1;
        }
        ascii(std::string_view(line).substr(from));
    }
    std::string& card_;
    std::size_t at_ = 0;
    std::size_t start_ = 0;  // where the line being written begins
};

// Text a vCard value gives back as it is: printable, no blank at its start,
// and one blank between words (an import trims and splits at blanks).
bool plain_words(std::string_view t) {
    if (t.empty()) return true;
    return t.front() != ' ' && t.find("  ") == std::string_view::npos && without_control_codes(t);
}

// The words of a name after a prefix ("Mr.", "Dr.") or a suffix ("Jr.",
// "III") of it.
bool title_word(std::string_view w) {
    return (w.size() <= 5 && w.back() == '.') || w.find_first_not_of("IVX") == std::string_view::npos;
}

// Whether key is the key a word gives with its accents taken off
// ("García": "GARCI"), as a key typed after the star is spelled.
bool plain_key_is(std::string_view word, std::string_view key) {
    // CP437 0x80 to 0xA5: the accented letters, as the letter they are on.
    static constexpr std::string_view PLAIN = "CueaaaaceeeiiiAAEaAooouuyOU_____aiounN";
    std::array<char, namefile::ALPHA_KEY_LENGTH> plain;
    plain.fill(' ');
    for (std::size_t i = 0; i < plain.size() && i < word.size(); ++i) {
        char c = word[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b - 0x80u < PLAIN.size() && PLAIN[b - 0x80u] != '_') c = PLAIN[b - 0x80u];
        plain[i] = platform::ascii_upper(c);
    }
    return std::string_view(plain.data(), plain.size()) == key;
}

// The namespace of the UUIDs made from names.
constexpr std::array<std::uint8_t, 16> NAME_UID_SPACE = {0xd5, 0xf2, 0x2e, 0x07, 0x0c, 0x40, 0x45, 0xd1,
                                                          0x9d, 0xae, 0x0c, 0x90, 0x77, 0x29, 0x66, 0x53};

// The text a name's UUID is the SHA-1 of: the namespace, the name in UTF-8
// and, after a line feed, its occurrence when not the first; at to, which
// has room for uid_text_bytes of it.
std::size_t uid_text_bytes(std::string_view name) { return NAME_UID_SPACE.size() + 4 * name.size() + 16; }
std::size_t uid_text(std::string_view name, int occurrence, char* to) {
    char* const begin = to;
    to = std::copy(NAME_UID_SPACE.begin(), NAME_UID_SPACE.end(), to);
    to = utf8_of_cp437(name, to);
    if (occurrence > 0) {
        const std::string digits = std::to_string(occurrence);
        *to++ = '\n';
        to = std::copy(digits.begin(), digits.end(), to);
    }
    return static_cast<std::size_t>(to - begin);
}

}  // namespace

void uid_of_name(std::string_view name, int occurrence, std::string& uid) {
    name = without_blanks_after(name);
    // The text on the stack, unless the name is longer than a field.
    std::array<char, 256> stack;
    std::string heap;
    char* text = stack.data();
    if (uid_text_bytes(name) > stack.size()) {
        heap.resize(uid_text_bytes(name));
        text = heap.data();
    }
    Sha1Digest h = sha1(std::string_view(text, uid_text(name, occurrence, text)));
    h[6] = static_cast<std::uint8_t>((h[6] & 0x0F) | 0x50);  // version 5
    h[8] = static_cast<std::uint8_t>((h[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    char out[45] = "urn:uuid:";
    std::size_t n = 9;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[n++] = '-';
        out[n++] = HEX[h[i] >> 4];
        out[n++] = HEX[h[i] & 0x0F];
    }
    uid.assign(out, n);
}

std::string uid_of_name(std::string_view name, int occurrence) {
    std::string uid;
    uid_of_name(name, occurrence, uid);
    return uid;
}

std::string uid_file_of(const std::string& name_file) { return name_file + std::string(platform::UID_FILE_SUFFIX); }

void KeptUids::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string_view uid = std::string_view(line).substr(0, tab);
        const std::string_view name = std::string_view(line).substr(tab + 1);
        // A name in printable ASCII is its own CP437.
        if (printable_ascii(name)) {
            add(name, uid);
        } else if (std::optional<std::string> cp437 = platform::exact_cp437_of(name)) {
            add(*cp437, uid);
        }
    }
}

bool KeptUids::keepable(std::string_view uid) {
    return !uid.empty() && uid.size() <= MAX_UID_BYTES && without_control_codes(uid);
}

bool KeptUids::add(std::string_view name, std::string_view uid) {
    if (!keepable(uid)) return false;
    lines_.emplace_back(without_blanks_after(name), uid);
    of_name_[lines_.back().first].push_back(lines_.size() - 1);
    return true;
}

void KeptUids::uid_for(std::string_view name, int occurrence, std::string& uid) const {
    name = without_blanks_after(name);
    if (!of_name_.empty()) {
        const auto it = of_name_.find(name);
        if (it != of_name_.end() && occurrence >= 0 && static_cast<std::size_t>(occurrence) < it->second.size()) {
            uid = lines_[it->second[static_cast<std::size_t>(occurrence)]].second;
            return;
        }
    }
    uid_of_name(name, occurrence, uid);
}

std::string KeptUids::uid_for(std::string_view name, int occurrence) const {
    std::string uid;
    uid_for(name, occurrence, uid);
    return uid;
}

std::string KeptUids::text() const {
    std::string out;
    for (const auto& [name, uid] : lines_) out += uid + "\t" + platform::cp437_as_utf8(name) + "\n";
    return out;
}

void name_parts(std::string_view name, NameParts& n) {
    thread_local std::string whole;  // kept from name to name
    whole.assign(name);
    const std::string key = namefile::alpha_key_of(whole);
    const std::size_t star = name.find(namefile::KEY_MARK);
    std::vector<std::string_view>& words = n.words;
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
        if (plain_key_is(words[i], key) || namefile::alpha_key_of(std::string(words[i])) == key) {
            family = i;
            break;
        }
    }
    if (family == words.size() && star != std::string_view::npos) {
        family = words.size();
        split(name.substr(star + 1));
    }
    if (family >= words.size()) family = words.empty() ? 0 : words.size() - 1;
    std::size_t first = 0;
    while (first < family && title_word(words[first])) ++first;
    std::size_t end = words.size();
    while (end > family + 1 && title_word(words[end - 1])) --end;
    n.given = first;
    n.family = family;
    n.suffix = end;
}

NameWords name_words(std::string_view name) {
    NameParts parts;
    name_parts(name, parts);
    NameWords n;
    auto join = [](std::span<const std::string_view> words) {
        std::string to;
        for (std::string_view w : words) {
            if (!to.empty()) to += ' ';
            to += w;
        }
        return to;
    };
    n.shown = join(parts.words);
    n.prefix = join(parts.prefix());
    n.given = parts.given_word();
    for (std::string_view w : parts.additional()) n.additional.emplace_back(w);
    n.family = join(parts.family_words());
    n.suffix = join(parts.suffix_words());
    return n;
}

void append_vcard_of_record(std::string& out, const namefile::NameRecord& r, std::string_view uid) {
    using namespace namefile;
    thread_local std::string card;  // the room of the card, kept from card to card
    thread_local NameParts n;       // the words of its name, likewise
    std::array<std::string_view, CSV_FIELDS> field;
    for (int f = 0; f < CSV_FIELDS; ++f) field[static_cast<std::size_t>(f)] = without_blanks_after(r[f]);
    CardWriter w(card);
    auto property = [&](std::string_view head, std::string_view cp437) {
        w.ascii(head);
        w.cp437(cp437);
        w.end_line();
    };
    w.ascii("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:");
    w.ascii(uid);
    w.end_line();
    const std::string_view name = field[F_NAME];
    name_parts(name, n);
    w.ascii("FN:");
    w.cp437_words(n.words);
    w.end_line();
    w.ascii("N:");
    w.cp437_words(n.family_words());
    w.ascii(";");
    w.cp437(n.given_word());
    w.ascii(";");
    w.cp437_words(n.additional(), ",");
    w.ascii(";");
    w.cp437_words(n.prefix());
    w.ascii(";");
    w.cp437_words(n.suffix_words());
    w.end_line();

    // The address: its last line, when there are two or more, is the
    // place ("Dover, DE 19901": locality, region, postal code).
    std::array<std::string_view, 3> lines{};
    std::size_t count = 0;
    for (int f = F_ADD1; f <= F_ADD3; ++f)
        if (std::string_view t = field[static_cast<std::size_t>(f)]; !t.empty()) lines[count++] = t;
    if (count > 0) {
        std::string_view locality, region, postal;
        std::size_t street_lines = count;
        if (count >= 2) {
            const std::string_view last = lines[count - 1];
            --street_lines;
            const PlaceParts parts = place_parts(last);
            locality = parts.locality;
            region = parts.region;
            postal = parts.postal;
        }
        w.ascii("ADR;TYPE=home:;;");
        for (std::size_t i = 0; i < street_lines; ++i) {
            if (i > 0) w.line_break();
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
    const std::string_view phone = field[F_PHONE];
    if (!phone.empty()) property("TEL;VALUE=text;TYPE=voice:", phone);
    const std::string_view misc[2] = {field[F_MISC1], field[F_MISC2]};
    const bool email[2] = {looks_like_email(misc[0]), looks_like_email(misc[1])};
    for (std::size_t i = 0; i < 2; ++i)
        if (email[i]) property("EMAIL:", misc[i]);
    // The other MISC lines are the note, a line each.
    bool any_note = false;
    for (std::size_t i = 0; i < 2; ++i) {
        if (misc[i].empty() || email[i]) continue;
        if (!any_note) w.ascii("NOTE:");
        else w.line_break();
        w.cp437(misc[i]);
        any_note = true;
    }
    if (any_note) w.end_line();
    const std::string_view code = field[F_CODE];
    if (!code.empty()) property("CATEGORIES:", code);

    // A field of the program's own goes out as X-KORVELLA- wherever an
    // import of the standard properties would not give it back as it is.
    // (An import of such a field takes it as written, and the standard
    // property only when it has been changed since.)
    std::array<bool, CSV_FIELDS> own{};
    const std::string_view given = n.given_word();
    own[F_NAME] = name.empty() || name.find(KEY_MARK) != std::string_view::npos || !plain_words(name) ||
                  (!name.empty() && n.family_words().size() > 1);
    // DEAR is "Dear " and the given name, when there is one.
    constexpr std::string_view DEAR = "Dear ";
    const std::string_view dear = field[F_DEAR];
    const bool dear_of_given = given.empty() ? dear.empty()
                                             : dear.size() == DEAR.size() + given.size() && dear.starts_with(DEAR) &&
                                                   dear.ends_with(given);
    own[F_DEAR] = !dear_of_given || DEAR.size() + given.size() > static_cast<std::size_t>(FIELD_WIDTHS[F_DEAR]) ||
                  !plain_words(given);
    // How the address is laid out on three lines depends on the country
    // of whoever imports it.
    own[F_ADD1] = own[F_ADD2] = own[F_ADD3] = count > 0;
    own[F_PHONE] = !plain_words(phone) || phone.find(';') != std::string_view::npos ||
                   (phone.size() >= 4 && ascii_lower(phone.substr(0, 4)) == "tel:");
    const bool misc_kept = plain_words(misc[0]) && plain_words(misc[1]) &&
                           (misc[1].empty() || (!misc[0].empty() && !email[0] && email[1]));
    own[F_MISC1] = own[F_MISC2] = !misc_kept;
    own[F_CODE] = !code.empty() && !namefile::code_number(code);
    // The names of those properties: X-KORVELLA- and the field's name in
    // upper case.
    static const std::array<std::string, CSV_FIELDS> OWN_HEADS = [] {
        std::array<std::string, CSV_FIELDS> heads;
        for (std::size_t f = 0; f < heads.size(); ++f)
            heads[f] = std::string(OWN_PREFIX) + ascii_upper(FIELD_NAMES[f]) + ":";
        return heads;
    }();
    for (std::size_t f = 0; f < own.size(); ++f)
        if (own[f]) property(OWN_HEADS[f], field[f]);
    w.ascii("END:VCARD");
    w.end_line();
    out += w.text();
}

std::string vcard_of_record(const namefile::NameRecord& record) {
    std::string out;
    append_vcard_of_record(out, record, uid_of_name(without_blanks_after(record[namefile::F_NAME])));
    return out;
}

}  // namespace kva::kvatool
