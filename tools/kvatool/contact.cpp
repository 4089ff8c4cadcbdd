#include "kvatool/contact.h"
#include "namefile/field_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "kvatool/plain_text.h"
#include "kvatool/text_convert.h"
#include "namefile/sort_keys.h"
#include "text/cp437.h"
#include "platform/shared/home_country.h"

namespace kva::kvatool {

namespace {

using namefile::FIELD_WIDTHS;
using platform::country_code;
using platform::country_form;

constexpr std::size_t LINE_WIDTH = 30;
// The most lines read from one address (its street lines, or the lines it
// is written in); the rest are left out with one note.
constexpr std::size_t MAX_ADDRESS_LINES = 64;
// The joins of address lines told one by one; the rest in one note.
constexpr int JOINS_TOLD = 4;
constexpr std::size_t QUOTED_CHARACTERS = 64;
// The texts of one field told as written in Latin letters; the rest are not.
constexpr std::size_t WRITTEN_TOLD = 4;

// Text of a field as a note quotes it: at most QUOTED_CHARACTERS, then "...".
std::string shown(std::string_view cp437) {
    if (cp437.size() <= QUOTED_CHARACTERS) return harmless(platform::cp437_as_utf8(cp437));
    return harmless(platform::cp437_as_utf8(cp437.substr(0, QUOTED_CHARACTERS))) + "...";
}

// UTF-8 text as a note quotes it: at most QUOTED_CHARACTERS, then "...".
std::string quoted_utf8(std::string_view utf8) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < utf8.size() && count < QUOTED_CHARACTERS; ++count)
        do ++at;
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80);
    return harmless(utf8.substr(0, at)) + (at < utf8.size() ? "..." : "");
}

// Text in code page 437, and whether any of it was lost on the way.
struct Converted {
    std::string text;
    bool replaced = false, invalid = false;
};

// The text without the blanks and line ends at its start (unless kept)
// and the blanks at its end, as a field keeps it.
std::string_view field_trimmed(std::string_view text, bool keep_leading) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (keep_leading) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text;
    }
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return text;
}

// Whether text is empty or holds only blanks and line ends.
bool blank_text(std::string_view text) { return find_none(text, BLANKS_AND_LINE_ENDS) == std::string_view::npos; }

class FieldNotes {
public:
    FieldNotes(const std::string& where, std::ostream& err) : where_(where), err_(err) {}
    // Into to (its room kept): the text in code page 437, the blanks
    // around it dropped, or only those after it when the leading are kept.
    void cp437_into(std::string& to, std::string_view utf8, int field, bool keep_leading = false) {
        if (utf8.empty()) {
            to.clear();
            return;
        }
        // Most texts are taken as they are, with nothing to tell (appended:
        // cheaper than assign, which allows for overlap).
        to.clear();
        if (append_same_in_cp437(utf8, to, keep_leading ? Blanks::trailing_dropped : Blanks::dropped)) return;
        cp437_for_import(utf8, converted_);
        const Cp437Text& t = converted_;
        if (t.replaced) replaced_[static_cast<std::size_t>(field)] = true;
        if (t.invalid_utf8) invalid_[static_cast<std::size_t>(field)] = true;
        if (t.transliterated) remember_written(group_of(field), trimmed(utf8), trimmed(t.text));
        any_lost_ = any_lost_ || t.replaced || t.invalid_utf8 || t.transliterated;
        to.assign(field_trimmed(t.text, keep_leading));
    }
    // The same as a view: of utf8 itself when it is taken as it is (it
    // then lives as long as utf8), else of room, converted into.
    std::string_view cp437_view(std::string& room, std::string_view utf8, int field) {
        if (same_in_cp437(utf8)) return field_trimmed(utf8, false);
        cp437_into(room, utf8, field);
        return room;
    }
    std::ostream& note(int field) { return err_ << where_ << FIELD_NAMES[static_cast<std::size_t>(field)] << ": "; }
    std::ostream& note() { return err_ << where_; }
    // The notes on lost characters, for the fields that keep text. The
    // address lines share the flags of ADD1, MISC 2 those of MISC 1: each
    // group is told once.
    void tell_lost(const namefile::NameRecord& r) {
        if (!any_lost_) return;
        for (int f = 0; f < CSV_FIELDS; ++f) {
            const int group = group_of(f);
            auto fi = static_cast<std::size_t>(group);
            if (r[f].empty()) continue;
            if (group != f && !r[group].empty()) continue;
            for (const Written& w : written_[fi])
                note(f) << "\"" << quoted_utf8(w.from) << "\" is written \"" << shown(w.to) << "\"\n";
            if (invalid_[fi])
                note(f) << "not valid UTF-8, those bytes became \"?\" (is the file saved in another encoding?)\n";
            if (replaced_[fi]) note(f) << "characters that code page 437 lacks became \"?\"\n";
        }
    }

private:
    // A text written in Latin letters: as it came (UTF-8), and as it is kept.
    struct Written {
        std::string from, to;
    };
    static int group_of(int f) {
        return f == namefile::F_ADD2 || f == namefile::F_ADD3 ? namefile::F_ADD1
               : f == namefile::F_MISC2                         ? namefile::F_MISC1
                                                                : f;
    }
    // Each text once: one that is part of another told (a given name of
    // the whole name) is not told again.
    void remember_written(int group, std::string from, std::string to) {
        // Only the start of a long text is quoted: more than that is not kept.
        if (from.size() > 4 * QUOTED_CHARACTERS + 4) from.resize(4 * QUOTED_CHARACTERS + 4);
        std::vector<Written>& list = written_[static_cast<std::size_t>(group)];
        for (const Written& w : list)
            if (w.from.find(from) != std::string::npos) return;
        std::erase_if(list, [&](const Written& w) { return from.find(w.from) != std::string::npos; });
        if (list.size() < WRITTEN_TOLD) list.push_back({std::move(from), std::move(to)});
    }

    const std::string& where_;
    std::ostream& err_;
    Cp437Text converted_;  // the text of a conversion, before it is trimmed
    bool any_lost_ = false;  // a flag below is set, or a text is remembered
    std::array<bool, CSV_FIELDS> replaced_{}, invalid_{};
    std::array<std::vector<Written>, CSV_FIELDS> written_;
};


// Cuts text to width, telling what is left out.
void fit(std::string& text, int field, FieldNotes& notes) {
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    if (!text.empty() && text.back() == ' ') namefile::trim_right(text);
    if (text.size() <= width) return;
    std::string rest = trimmed(text.substr(width));
    text.resize(width);
    namefile::trim_right(text);
    notes.note(field) << "cut to " << width << " characters; \"" << shown(rest) << "\" is left out\n";
}

// The last line of an address cut to width as last_line_cut does, told;
// one that ends in no postal code is cut as any other.
void fit_last_line(std::string& text, int field, FieldNotes& notes) {
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    namefile::trim_right(text);
    std::optional<LastLineCut> cut = last_line_cut(text, width);
    if (!cut) return fit(text, field, notes);
    if (cut->kept_place.empty())
        notes.note(field) << "the place \"" << shown(cut->place) << "\" is left out to keep the postal code \""
                          << shown(cut->code) << "\"\n";
    else
        notes.note(field) << "the place \"" << shown(cut->place) << "\" is cut to \"" << shown(cut->kept_place)
                          << "\" to keep the postal code \"" << shown(cut->code) << "\"\n";
    text = std::move(cut->line);
}

// The words, the blank ones left out, with a blank between each two,
// appended to out.
void append_joined(std::string& out, std::initializer_list<const std::string*> words) {
    for (const std::string* w : words) {
        if (w->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *w;
    }
}

// The parts of a name in code page 437.
struct NameParts {
    std::string prefix, given, family, suffix;
    std::vector<std::string> middle;
    // The name in the order it is spoken, into out.
    void in_order_into(std::string& out) const {
        out.clear();
        append_joined(out, {&prefix, &given});
        for (const std::string& m : middle) append_joined(out, {&m});
        append_joined(out, {&family, &suffix});
    }
    std::string in_order() const {
        std::string out;
        in_order_into(out);
        return out;
    }
};

// What a contact is laid out in, kept from one contact to the next so
// that a run of them reuses the room of its texts.
struct LayoutRoom {
    NameParts parts;
    std::string formatted_name, organization, email, key_word, name_in_order;
    std::vector<std::string> street;  // the address lines
    std::string locality, region, postal;  // the place parts, when converted
    std::string phone;                     // a phone number with its extension
    // The country of the last address laid out and its code: most
    // contacts of a file name the same country.
    std::string country, country_code;
};

// Into name: the text shown, with the star key after it where its last
// word is not the key word. (name is not shown_name's own text.)
void with_key_into(std::string& name, std::string_view shown_name, std::string_view key_word) {
    name.clear();  // then appended: cheaper than assign
    name.append(shown_name);
    if (key_word.empty()) return;
    // The key of "*STAR": the word has no blanks, so it is the word itself
    // in upper case, blanks after it.
    if (namefile::alpha_key_chars(shown_name) == namefile::star_key_chars(key_word)) return;
    const std::size_t star_size = std::min(key_word.size(), static_cast<std::size_t>(namefile::ALPHA_KEY_LENGTH));
    (name += ' ') += namefile::KEY_MARK;
    for (std::size_t i = 0; i < star_size; ++i) name += ascii_upper(key_word[i]);
}

std::string with_key(std::string_view shown_name, std::string_view key_word) {
    std::string name;
    with_key_into(name, shown_name, key_word);
    return name;
}

// Into name: NAME from the parts, shortened step by step until it fits.
// key_room is room for the key word. (name is not shown_name's own text.)
void fitted_name_into(std::string& name, std::string_view shown_name, const NameParts& name_parts,
                      std::string& key_room, FieldNotes& notes) {
    // The family name without its blanks: mostly it has none, and is
    // looked at where it is.
    std::string_view key_word = name_parts.family;
    if (key_word.find(' ') != std::string_view::npos) {
        std::erase(key_room.assign(key_word), ' ');
        key_word = key_room;
    }
    with_key_into(name, shown_name, key_word);
    if (name.size() <= LINE_WIDTH) return;
    const std::string whole = name;
    NameParts parts = name_parts;  // shortened step by step
    auto attempt = [&] {
        with_key_into(name, parts.in_order(), key_word);
        return name.size() <= LINE_WIDTH;
    };
    bool fits = false;
    for (std::string& m : parts.middle)
        if (m.size() > 2) m = m.substr(0, 1) + ".";
    fits = attempt();
    if (!fits && !parts.prefix.empty()) {
        parts.prefix.clear();
        fits = attempt();
    }
    if (!fits && !parts.suffix.empty()) {
        parts.suffix.clear();
        fits = attempt();
    }
    if (!fits && !parts.middle.empty()) {
        parts.middle.clear();
        fits = attempt();
    }
    if (!fits && parts.given.size() > 2) {
        parts.given = parts.given.substr(0, 1) + ".";
        fits = attempt();
    }
    if (!fits) {
        // The key stays whole: the words before it are cut instead, and the
        // key is written after them when they no longer end in it.
        const std::string star =
            key_word.empty() ? std::string()
                             : std::string(1, namefile::KEY_MARK) + ascii_upper(key_word.substr(0, namefile::ALPHA_KEY_LENGTH));
        std::string before = parts.in_order();
        const std::size_t room = star.empty() ? LINE_WIDTH : LINE_WIDTH - star.size() - 1;
        if (before.size() > room) before.resize(room);
        namefile::trim_right(before);
        name = with_key(before, key_word);
    }
    namefile::trim_right(name);
    notes.note(namefile::F_NAME) << "\"" << shown(whole) << "\" is longer than " << LINE_WIDTH
                                 << " characters; shortened to \"" << shown(name) << "\"\n";
}

// Returns an index, or addresses.size() when each address is blank, which the caller must test.
// The first preferred address wins at once, even behind a home address seen earlier; otherwise the
// first home address, then the first with any text.
std::size_t chosen_address(const std::vector<ContactAddress>& addresses) {
    std::size_t first = addresses.size(), home = addresses.size();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].blank()) continue;
        if (addresses[i].preferred) return i;
        if (first == addresses.size()) first = i;
        if (home == addresses.size() && addresses[i].kind == ContactAddress::home) home = i;
    }
    return home != addresses.size() ? home : first;
}

// The countries whose addresses give the postal code before the town
// ("10115 Berlin"); the others write "Town, Region Code".
bool code_before_town(std::string_view country) {
    static constexpr std::string_view CODE_FIRST[] = {
        "AD", "AT", "BA", "BE", "BG", "CH", "CZ", "DE", "DK", "EE", "ES", "FI", "FO", "FR", "GL", "GR", "HR",
        "HU", "IS", "IT", "LI", "LT", "LU", "LV", "MC", "ME", "MK", "MX", "NL", "NO", "PL", "PT", "RO", "RS",
        "SE", "SI", "SK", "SM", "TR", "VA"};
    static_assert(std::is_sorted(std::begin(CODE_FIRST), std::end(CODE_FIRST)));
    if (country.size() != 2) return false;
    // The list is in order: looked up by halves.
    return std::binary_search(std::begin(CODE_FIRST), std::end(CODE_FIRST), country,
                              [](std::string_view a, std::string_view b) {
                                  return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1];
                              });
}

bool holds_digit(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each line of a text to take, the blank ones left out.
template <typename Take>
void for_each_text_line(std::string_view text, Take&& take) {
    // The next CR and the next LF, each looked for (by memchr) only once
    // the line before has passed it.
    std::size_t at = 0, cr = text.find('\r'), lf = text.find('\n');
    while (at <= text.size()) {
        if (cr < at) cr = text.find('\r', at);
        if (lf < at) lf = text.find('\n', at);
        const std::size_t nl = std::min({cr, lf, text.size()});
        std::string_view line = text.substr(at, nl - at);
        if (find_none(line, BLANKS_AND_LINE_ENDS) != std::string_view::npos) take(line);
        at = nl + 1;
    }
}

// The zip key of a place line that begins with its postal code and ends in
// words without a digit ("10115 Berlin"), from that code; "" for another.
std::string leading_code_key(const std::string& place) {
    const std::vector<std::string> words = words_of(place);
    if (words.size() < 2 || !holds_digit(words.front()) || holds_digit(words.back())) return "";
    return namefile::zip_key_of("", words.front());
}

// Into line: the place line of an address from its parts, in the order
// of its country, fitted to a line: the region goes first, then the place
// is shortened; the postal code is never cut.
void place_of_parts_into(std::string& line, std::string_view locality, std::string_view region,
                         std::string_view postal, bool code_first, int field, FieldNotes& notes) {
    // Where the code comes first the region follows the town ("00144 Roma
    // RM"), unless it only names the town again ("10115 Berlin", Berlin).
    if (code_first && platform::ascii_equal_ignoring_case(region, locality)) region = {};
    // "Postal Town Region" where the code comes first, else "Town, Region
    // Postal"; the parts that are blank are left out with their separator.
    auto compose = [&] {
        line.clear();
        auto add = [&line](std::string_view separator, std::string_view part) {
            if (part.empty()) return;
            if (!line.empty()) line += separator;
            line += part;
        };
        if (code_first) {
            add(" ", postal);
            add(" ", locality);
            add(" ", region);
        } else {
            add("", locality);
            add(", ", region);
            add(" ", postal);
        }
    };
    compose();
    if (line.size() <= LINE_WIDTH) return;
    // The room the place has beside the code (and the region).
    auto room = [&] {
        const std::size_t others = (postal.empty() ? 0 : postal.size() + 1) + (region.empty() ? 0 : region.size() + 2);
        return others < LINE_WIDTH ? LINE_WIDTH - others : 0;
    };
    if (!region.empty() && (!locality.empty() || !postal.empty()) && (code_first || locality.empty() || room() < 1)) {
        notes.note(field) << "the region \"" << shown(region) << "\" is left out to fit " << LINE_WIDTH
                          << " characters\n";
        region = {};
        compose();
        if (line.size() <= LINE_WIDTH) return;
    }
    if (locality.empty()) return;  // cut as any line, with a note
    if (postal.size() + 2 > LINE_WIDTH) {
        notes.note(field) << "the place \"" << shown(locality) << "\" is left out to keep the postal code \""
                          << shown(postal) << "\"\n";
        line.assign(postal);  // cut, with a note, only should it be longer than a line
        return;
    }
    const std::string_view cut = namefile::without_trailing_blanks(locality.substr(0, room()));
    notes.note(field) << "the place \"" << shown(locality) << "\" is cut to \"" << shown(cut) << "\"\n";
    locality = cut;
    compose();
}

// The address on ADD1 to ADD3: the street lines, then the place line, then
// the country when it is not the home country. An address may come as its
// lines alone, or with all of it in one part split by line breaks: its last
// line is then the place, after it a country on a line of its own.
void lay_out_address(const ContactAddress& a, const std::string& home, namefile::NameRecord& r, FieldNotes& notes,
                     LayoutRoom& room) {
    auto cp = [&](std::string& to, std::string_view t) { notes.cp437_into(to, t, namefile::F_ADD1); };
    std::vector<std::string>& street = room.street;
    street.clear();
    std::string place, country, zip_key;
    bool place_is_written = false;  // the place line came as text, not from its parts
    bool place_of_its_parts = false;  // the place line is laid out from the parts below
    // Views of the contact's texts, or of the room they are converted in.
    struct {
        std::string_view locality, region, postal;
        bool code_first = false;
    } parts;
    std::size_t left_out = 0;       // lines past MAX_ADDRESS_LINES
    // A line with text, while there is room for it.
    auto add = [&](std::string_view utf8) {
        if (street.size() >= MAX_ADDRESS_LINES) {
            if (!blank_text(utf8)) ++left_out;
            return false;
        }
        cp(street.emplace_back(), utf8);
        if (!street.back().empty()) return true;
        street.pop_back();
        return false;
    };
    // The last lines taken as text: the home country is left out, another
    // country kept on the last line, and the line before it is the place.
    std::string_view last;  // the last line taken, in UTF-8
    auto split_off_place = [&] {
        if (street.size() > 1 && !last.empty() && !holds_digit(last)) {  // "1015 CS" is no country
            const std::string code = country_code(last);
            if (code == home) {
                street.pop_back();
            } else if (!code.empty()) {
                country = std::move(street.back());
                street.pop_back();
            }
        }
        if (street.size() > 1 || (!country.empty() && !street.empty())) {
            place = std::move(street.back());
            street.pop_back();
            place_is_written = true;
        }
    };
    const bool no_place_parts = a.locality.empty() && a.region.empty() && a.postal_code.empty() && a.country.empty();
    if (no_place_parts && a.po_box.empty() && a.extended.empty() && a.street.empty()) {
        // The last two lines (the place, the country) are kept whatever
        // the number of lines before them.
        std::size_t with_text = 0, at = 0;
        for (const std::string& l : a.formatted) with_text += blank_text(l) ? 0u : 1u;
        for (const std::string& l : a.formatted) {
            if (blank_text(l)) continue;
            if (at < MAX_ADDRESS_LINES - 2 || at + 2 >= with_text) {
                if (add(l)) last = l;
            } else {
                ++left_out;
            }
            ++at;
        }
        split_off_place();
    } else {
        bool first_box_line = true;
        for_each_text_line(a.po_box, [&](std::string_view l) {
            std::string box;
            cp(box, l);
            if (box.empty()) return;
            std::string low = country_form(box);
            const bool named = low.starts_with("pobox") || low.starts_with("postfach") || low.starts_with("bp") ||
                               low.starts_with("apartado");
            if (add(first_box_line && !named ? "PO Box " + std::string(l) : std::string(l))) last = l;
            first_box_line = false;
        });
        auto take_line = [&](std::string_view l) {
            if (add(l)) last = l;
        };
        for_each_text_line(a.extended, take_line);
        for (const std::string& s : a.street) for_each_text_line(s, take_line);
        if (no_place_parts) {
            split_off_place();
        } else {
            if (room.country != a.country) {
                room.country = a.country;
                room.country_code = country_code(a.country);
            }
            const std::string& code = room.country_code;
            parts.locality = notes.cp437_view(room.locality, a.locality, namefile::F_ADD1);
            parts.region = notes.cp437_view(room.region, a.region, namefile::F_ADD1);
            parts.postal = notes.cp437_view(room.postal, a.postal_code, namefile::F_ADD1);
            parts.code_first = code_before_town(code.empty() ? home : code);
            // Laid out once its line is known.
            place_of_its_parts = !parts.locality.empty() || !parts.region.empty() || !parts.postal.empty();
            if (!parts.postal.empty()) namefile::zip_key_into("", parts.postal, zip_key);
            cp(country, a.country);
            if (code == home) country.clear();
        }
    }
    if (left_out > 0)
        notes.note(namefile::F_ADD1) << "more than " << MAX_ADDRESS_LINES << " address lines; the " << left_out
                                     << " after them " << (left_out == 1 ? "is" : "are") << " left out\n";
    // Too many lines: two street lines next to each other are joined, the
    // shortest pair that fits in a line, else the shortest pair. (With the
    // place and the country on a line each, more than three lines means at
    // least two street lines.) Each join is told for the field it lands on.
    struct Join {
        std::size_t line;
        std::string text;
    };
    std::vector<Join> joins_told;
    int joins = 0;
    const bool has_place = place_is_written || place_of_its_parts;
    auto line_count = [&] { return street.size() + (has_place ? 1 : 0) + (country.empty() ? 0 : 1); };
    while (line_count() > 3 && street.size() >= 2) {
        auto joined_size = [&](std::size_t i) { return street[i].size() + 2 + street[i + 1].size(); };
        auto better = [&](std::size_t i, std::size_t than) {
            const bool fits = joined_size(i) <= LINE_WIDTH, fits_than = joined_size(than) <= LINE_WIDTH;
            return fits != fits_than ? fits : joined_size(i) < joined_size(than);
        };
        std::size_t best = 0;
        for (std::size_t i = 1; i + 1 < street.size(); ++i)
            if (better(i, best)) best = i;
        for (Join& j : joins_told)
            if (j.line > best) --j.line;
        if (++joins <= JOINS_TOLD)
            joins_told.push_back({best, "more than 3 address lines: \"" + shown(street[best]) + "\" and \"" +
                                            shown(street[best + 1]) + "\" are joined on one"});
        (street[best] += ", ") += street[best + 1];
        street.erase(street.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    for (const Join& j : joins_told) notes.note(namefile::F_ADD1 + static_cast<int>(j.line)) << j.text << "\n";
    if (joins > JOINS_TOLD)
        notes.note(namefile::F_ADD1) << "and " << joins - JOINS_TOLD << " more joins of two address lines\n";
    int f = namefile::F_ADD1;
    for (std::string& line : street) {
        r[f] = std::move(line);
        fit(r[f], f, notes);
        ++f;
    }
    if (place_is_written) {
        r[f] = std::move(place);
        fit_last_line(r[f], f, notes);
        const std::vector<std::string> words = words_of(r[f]);
        zip_key = !words.empty() && holds_digit(words.back()) ? namefile::zip_key_of("", r[f]) : leading_code_key(r[f]);
        ++f;
    } else if (place_of_its_parts) {
        place_of_parts_into(r[f], parts.locality, parts.region, parts.postal, parts.code_first, f, notes);
        fit(r[f], f, notes);
        ++f;
    }
    if (!country.empty()) {
        r[f] = std::move(country);
        fit(r[f], f, notes);
    }
    if (!zip_key.empty() && f > namefile::F_ADD1) r[namefile::F_ZIP_KEY] = zip_key;
}

// The number of a phone as written, without a "tel:" before it and the
// parameters after it but for an extension (";ext=12": " ext. 12"). A view
// of written, or of room when an extension is added.
std::string_view phone_number(std::string_view written, std::string& room) {
    std::string_view n = field_trimmed(written, false);
    // The first four read as "tel" only where one of them is a letter (or a
    // byte past ASCII), which most numbers have none of.
    auto lettered = [](char c) {
        const char lower = ascii_lower(c);
        return (lower >= 'a' && lower <= 'z') || static_cast<unsigned char>(c) >= 0x80;
    };
    if (n.size() >= 4 && std::any_of(n.begin(), n.begin() + 4, lettered) && country_form(n.substr(0, 4)) == "tel")
        n.remove_prefix(4);
    const std::size_t semi = n.find(';');
    if (semi == std::string_view::npos) return n;
    const std::string_view rest = n.substr(semi + 1);
    n = n.substr(0, semi);
    if (!rest.starts_with("ext=")) return n;
    room.assign(n).append(" ext. ").append(rest.substr(4, rest.find(';') - 4));
    return room;
}

}  // namespace

std::optional<LastLineCut> last_line_cut(const std::string& line, std::size_t width) {
    if (line.size() <= width) return std::nullopt;
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || !holds_digit(words.back())) return std::nullopt;
    LastLineCut cut;
    cut.code = words.back();
    // A code in two groups, the second of three characters ("SW1A 2AA").
    if (const std::size_t n = words.size(); n >= 3 && words[n - 1].size() == 3 && words[n - 2].size() >= 2 &&
                                            words[n - 2].size() <= 4 && holds_digit(words[n - 2]))
        cut.code = words[n - 2] + " " + cut.code;
    if (cut.code.size() > width) return std::nullopt;
    cut.place = line.substr(0, line.rfind(cut.code));
    namefile::trim_right(cut.place);
    auto shortened = [](std::string text, std::size_t room) {
        if (text.size() > room) text.resize(room);
        while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
        return text;
    };
    // "Town, Region": the town is shortened, the region kept where it can be.
    const std::size_t room = cut.code.size() + 1 < width ? width - cut.code.size() - 1 : 0;
    const std::size_t comma = cut.place.rfind(", ");
    if (comma != std::string::npos && comma > 0 && cut.place.size() - comma < room) {
        const std::string region = cut.place.substr(comma);
        cut.kept_place = shortened(cut.place.substr(0, comma), room - region.size());
        if (!cut.kept_place.empty()) cut.kept_place += region;
    }
    if (cut.kept_place.empty()) cut.kept_place = shortened(cut.place, room);
    cut.line = cut.kept_place.empty() ? cut.code : cut.kept_place + " " + cut.code;
    return cut;
}

void Contact::clear() {
    formatted_name.clear();
    family.clear();
    given.clear();
    prefix.clear();
    suffix.clear();
    organization.clear();
    note.clear();
    email.clear();
    additional.clear();
    has_structured_name = false;
    if (!addresses.empty() && street_room.capacity() == 0) {
        street_room.swap(addresses.front().street);
        street_room.clear();
    }
    addresses.clear();
    phones.clear();
    categories.clear();
    own_fields.reset();
}

ContactAddress& Contact::add_address() {
    ContactAddress& address = addresses.emplace_back();
    address.street.swap(street_room);
    return address;
}

bool ContactAddress::blank() const {
    auto empty = [](const std::string& t) { return blank_text(t); };
    bool b = empty(po_box) && empty(extended) && empty(locality) && empty(region) && empty(postal_code) &&
             empty(country);
    for (const std::string& s : street) b = b && empty(s);
    for (const std::string& s : formatted) b = b && empty(s);
    return b;
}

bool record_of_contact(const Contact& c, const std::string& home, const std::string& where,
                       namefile::NameRecord& r, std::ostream& err) {
    r.clear();
    FieldNotes notes(where, err);
    if (c.own_fields) {
        for (int f = 0; f < CSV_FIELDS; ++f) {
            notes.cp437_into(r[f], (*c.own_fields)[static_cast<std::size_t>(f)], f, true);
            fit(r[f], f, notes);
        }
        bool any = false;
        for (int f = 0; f < CSV_FIELDS; ++f) any = any || !r[f].empty();
        if (!any) {
            notes.note() << "no text for any field; not imported\n";
            return false;
        }
    } else {
        // The texts worked on keep their room from one contact to the next.
        thread_local LayoutRoom room;
        const int N = namefile::F_NAME;
        NameParts& parts = room.parts;
        notes.cp437_into(parts.prefix, c.prefix, N);
        notes.cp437_into(parts.given, c.given, N);
        notes.cp437_into(parts.family, c.family, N);
        notes.cp437_into(parts.suffix, c.suffix, N);
        parts.middle.clear();
        for (const std::string& m : c.additional) {
            notes.cp437_into(parts.middle.emplace_back(), m, N);
            if (parts.middle.back().empty()) parts.middle.pop_back();
        }
        // Views of the contact's texts where they are taken as they are.
        const std::string_view fn = notes.cp437_view(room.formatted_name, c.formatted_name, N);
        const std::string_view org = notes.cp437_view(room.organization, c.organization, namefile::F_MISC1);
        const bool structured = c.has_structured_name && (!parts.family.empty() || !parts.given.empty());
        bool name_from_org = false;
        if (structured) {
            if (fn.empty()) parts.in_order_into(room.name_in_order);
            fitted_name_into(r[N], fn.empty() ? room.name_in_order : fn, parts, room.key_word, notes);
        } else if (!fn.empty()) {
            std::vector<std::string> words = words_of(fn);
            NameParts from_fn;
            from_fn.family = words.back();
            if (words.size() > 1) from_fn.given = words.front();
            for (std::size_t i = 1; i + 1 < words.size(); ++i) from_fn.middle.push_back(words[i]);
            parts = from_fn;
            fitted_name_into(r[N], fn, from_fn, room.key_word, notes);
        } else if (!org.empty()) {
            notes.cp437_into(r[N], c.organization, N);
            fit(r[N], N, notes);
            name_from_org = true;
        } else {
            notes.note() << "no name and no organisation"
                         << (c.email.empty() ? "" : " (only the e-mail " + harmless(c.email) + ")") << "; not imported\n";
            return false;
        }
        if (!parts.given.empty() && !name_from_org) {
            (r[namefile::F_DEAR] += "Dear ") += parts.given;  // the record is cleared above
        } else if (!structured && !fn.empty()) {
            std::vector<std::string> words = words_of(fn);
            r[namefile::F_DEAR] = "Dear " + words.front();
        }
        fit(r[namefile::F_DEAR], namefile::F_DEAR, notes);

        const std::size_t a = chosen_address(c.addresses);
        if (a < c.addresses.size()) {
            const ContactAddress& address = c.addresses[a];
            if (address.kind == ContactAddress::work || address.kind == ContactAddress::other) {
                bool other_home = false;
                for (const ContactAddress& o : c.addresses) other_home = other_home || o.kind == ContactAddress::home;
                const char* kind = address.kind == ContactAddress::work ? "work" : "other";
                if (!other_home)
                    notes.note() << "no home address; the "
                                 << (address.label.empty() ? std::string(kind) : harmless(address.label))
                                 << " address is taken\n";
            }
            lay_out_address(address, home, r, notes, room);
        }

        const ContactPhone* phone = nullptr;
        for (const ContactPhone& p : c.phones)
            if (!blank_text(p.number) && p.preferred) {
                phone = &p;
                break;
            }
        for (const ContactPhone& p : c.phones)
            if (!phone && !blank_text(p.number) && p.voice_or_cell) phone = &p;
        for (const ContactPhone& p : c.phones)
            if (!phone && !blank_text(p.number)) phone = &p;
        if (phone) {
            notes.cp437_into(r[namefile::F_PHONE], phone_number(phone->number, room.phone), namefile::F_PHONE);
            fit(r[namefile::F_PHONE], namefile::F_PHONE, notes);
        }

        // MISC 1 and 2: the organisation and the first line of the note,
        // the e-mail taking the place of one that is blank. A cut e-mail
        // would be an address that reaches no one: one too long is left out.
        const int misc_end = namefile::F_MISC2 + 1;
        int misc = namefile::F_MISC1;  // the next of them to fill
        if (!org.empty() && !name_from_org) r[misc++].assign(org);
        const std::string_view note_line = std::string_view(c.note).substr(0, find_any(c.note, "\r\n"));
        notes.cp437_into(r[misc], note_line, namefile::F_MISC1);
        if (!r[misc].empty()) ++misc;
        const std::string_view email = notes.cp437_view(room.email, c.email, namefile::F_MISC1);
        if (!email.empty() && misc < misc_end) {
            const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(misc)]);
            if (email.size() <= width)
                r[misc++].assign(email);
            else
                notes.note(misc) << "the e-mail \"" << shown(email) << "\" is longer than " << width
                                 << " characters; left out\n";
        }
        for (int f = namefile::F_MISC1; f < misc; ++f) fit(r[f], f, notes);
        for (const std::string& category : c.categories)
            if (std::string t = trimmed(category); namefile::code_number(t)) {
                r[namefile::F_CODE] = t;
                break;
            }
    }
    notes.tell_lost(r);
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    return true;
}

}  // namespace kva::kvatool
