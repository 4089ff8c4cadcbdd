#include "kvatool/contact.h"
#include "namefile/field_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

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

// Text in code page 437, and whether any of it was lost on the way.
struct Converted {
    std::string text;
    bool replaced = false, invalid = false;
};

class FieldNotes {
public:
    FieldNotes(const std::string& where, std::ostream& err) : where_(where), err_(err) {}
    // The text in code page 437, blanks around it dropped unless kept.
    std::string cp437(std::string_view utf8, int field, bool keep_leading = false) {
        Cp437Text t = cp437_for_import(utf8);
        if (t.replaced) replaced_[static_cast<std::size_t>(field)] = true;
        if (t.invalid_utf8) invalid_[static_cast<std::size_t>(field)] = true;
        if (!keep_leading) return trimmed(t.text);
        namefile::trim_right(t.text);
        return t.text;
    }
    std::ostream& note(int field) { return err_ << where_ << FIELD_NAMES[static_cast<std::size_t>(field)] << ": "; }
    std::ostream& note() { return err_ << where_; }
    // The notes on lost characters, for the fields that keep text. The
    // address lines share the flags of ADD1, MISC 2 those of MISC 1: each
    // group is told once.
    void tell_lost(const namefile::NameRecord& r) {
        for (int f = 0; f < CSV_FIELDS; ++f) {
            const int group = f == namefile::F_ADD2 || f == namefile::F_ADD3 ? namefile::F_ADD1
                              : f == namefile::F_MISC2                         ? namefile::F_MISC1
                                                                               : f;
            auto fi = static_cast<std::size_t>(group);
            if (r[f].empty()) continue;
            if (group != f && !r[group].empty()) continue;
            if (invalid_[fi])
                note(f) << "not valid UTF-8, those bytes became \"?\" (is the file saved in another encoding?)\n";
            if (replaced_[fi]) note(f) << "characters that code page 437 lacks became \"?\"\n";
        }
    }

private:
    const std::string& where_;
    std::ostream& err_;
    std::array<bool, CSV_FIELDS> replaced_{}, invalid_{};
};

// Text of a field as a note quotes it: at most QUOTED_CHARACTERS, then "...".
std::string shown(const std::string& cp437) {
    if (cp437.size() <= QUOTED_CHARACTERS) return harmless(platform::cp437_as_utf8(cp437));
    return harmless(platform::cp437_as_utf8(cp437.substr(0, QUOTED_CHARACTERS))) + "...";
}

// Cuts text to width, telling what is left out.
void fit(std::string& text, int field, FieldNotes& notes) {
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    namefile::trim_right(text);
    if (text.size() <= width) return;
    std::string rest = trimmed(text.substr(width));
    text.resize(width);
    namefile::trim_right(text);
    notes.note(field) << "cut to " << width << " characters; \"" << shown(rest) << "\" is left out\n";
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        if (!w.empty()) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The parts of a name in code page 437.
struct NameParts {
    std::string prefix, given, family, suffix;
    std::vector<std::string> middle;
    std::string in_order() const {
        std::vector<std::string> all = {prefix, given};
        all.insert(all.end(), middle.begin(), middle.end());
        all.push_back(family);
        all.push_back(suffix);
        return joined(all);
    }
};

// The text shown, with the star key after it where its last word is not
// the key word.
std::string with_key(const std::string& shown_name, const std::string& key_word) {
    if (key_word.empty()) return shown_name;
    const std::string star = ascii_upper(key_word.substr(0, namefile::ALPHA_KEY_LENGTH));
    if (namefile::alpha_key_of(shown_name) == namefile::alpha_key_of(std::string(1, namefile::KEY_MARK) + star))
        return shown_name;
    return shown_name + " " + namefile::KEY_MARK + star;
}

// NAME from the parts, shortened step by step until it fits.
std::string fitted_name(const std::string& shown_name, NameParts parts, FieldNotes& notes) {
    std::string key_word;
    for (char c : parts.family)
        if (c != ' ') key_word += c;
    std::string name = with_key(shown_name, key_word);
    if (name.size() <= LINE_WIDTH) return name;
    const std::string whole = name;
    auto attempt = [&] {
        name = with_key(parts.in_order(), key_word);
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
    if (!fits) name.resize(LINE_WIDTH);
    namefile::trim_right(name);
    notes.note(namefile::F_NAME) << "\"" << shown(whole) << "\" is longer than " << LINE_WIDTH
                                 << " characters; shortened to \"" << shown(name) << "\"\n";
    return name;
}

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

// The address on ADD1 to ADD3: the street lines, then the city line, then
// the country when it is not the home country.
void lay_out_address(const ContactAddress& a, const std::string& home, namefile::NameRecord& r, FieldNotes& notes) {
    auto cp = [&](std::string_view t) { return notes.cp437(t, namefile::F_ADD1); };
    std::vector<std::string> lines;
    std::size_t left_out = 0;  // lines past MAX_ADDRESS_LINES
    // A line with text, while there is room for it.
    auto add = [&](std::string_view utf8) {
        if (lines.size() >= MAX_ADDRESS_LINES) {
            if (!trimmed(utf8).empty()) ++left_out;
            return false;
        }
        std::string t = cp(utf8);
        if (t.empty()) return false;
        lines.push_back(std::move(t));
        return true;
    };
    std::size_t street_count = 0;
    std::string city;
    if (a.po_box.empty() && a.extended.empty() && a.street.empty() && a.locality.empty() && a.region.empty() &&
        a.postal_code.empty() && a.country.empty()) {
        // The last two lines (the place, the country) are kept whatever
        // the number of lines before them.
        std::size_t with_text = 0, at = 0;
        for (const std::string& l : a.formatted) with_text += trimmed(l).empty() ? 0u : 1u;
        std::string_view last;  // the last line taken, in UTF-8
        for (const std::string& l : a.formatted) {
            if (trimmed(l).empty()) continue;
            if (at < MAX_ADDRESS_LINES - 2 || at + 2 >= with_text) {
                if (add(l)) last = l;
            } else {
                ++left_out;
            }
            ++at;
        }
        if (lines.size() > 1 && country_code(last) == home) lines.pop_back();
        street_count = lines.empty() ? 0 : lines.size() - 1;
    } else {
        if (std::string box = cp(a.po_box); !box.empty()) {
            std::string low = country_form(box);
            lines.push_back(low.starts_with("pobox") || low.starts_with("postfach") || low.starts_with("bp") ||
                                    low.starts_with("apartado")
                                ? box
                                : "PO Box " + box);
        }
        add(a.extended);
        for (const std::string& s : a.street) {
            std::size_t at = 0;
            while (at <= s.size()) {
                std::size_t nl = s.find('\n', at);
                if (nl == std::string::npos) nl = s.size();
                add(std::string_view(s).substr(at, nl - at));
                at = nl + 1;
            }
        }
        street_count = lines.size();
        std::string locality = cp(a.locality), region = cp(a.region), postal = cp(a.postal_code);
        std::string tail = (region.empty() ? "" : (locality.empty() ? "" : ", ") + region) +
                           (postal.empty() ? "" : (locality.empty() && region.empty() ? "" : " ") + postal);
        if (locality.size() + tail.size() > LINE_WIDTH && !locality.empty()) {
            // The post code stays at the end of the line, for the zip key.
            if (tail.size() + 1 > LINE_WIDTH && !region.empty()) {
                notes.note(namefile::F_ADD1) << "the region \"" << shown(region) << "\" is left out to fit "
                                             << LINE_WIDTH << " characters\n";
                tail = postal.empty() ? "" : " " + postal;
            }
            if (locality.size() + tail.size() > LINE_WIDTH) {
                std::size_t keep = tail.size() < LINE_WIDTH ? LINE_WIDTH - tail.size() : 1;
                std::string cut = locality.substr(0, keep);
                namefile::trim_right(cut);
                notes.note(namefile::F_ADD1) << "the place \"" << shown(locality) << "\" is cut to \""
                                             << shown(cut) << "\"\n";
                locality = cut;
            }
        }
        city = locality + tail;
        if (!city.empty()) lines.push_back(city);
        if (std::string country = cp(a.country); !country.empty() && country_code(a.country) != home)
            lines.push_back(country);
    }
    if (left_out > 0)
        notes.note(namefile::F_ADD1) << "more than " << MAX_ADDRESS_LINES << " address lines; the " << left_out
                                     << " after them " << (left_out == 1 ? "is" : "are") << " left out\n";
    // Too many lines: two street lines next to each other are joined, the
    // shortest pair that fits in a line, else the shortest pair; should
    // there be no two street lines, the two first lines.
    int joins = 0;
    while (lines.size() > 3) {
        std::size_t best = 0;
        if (street_count >= 2) {
            auto joined_size = [&](std::size_t i) { return lines[i].size() + 2 + lines[i + 1].size(); };
            auto better = [&](std::size_t i, std::size_t than) {
                const bool fits = joined_size(i) <= LINE_WIDTH, fits_than = joined_size(than) <= LINE_WIDTH;
                return fits != fits_than ? fits : joined_size(i) < joined_size(than);
            };
            for (std::size_t i = 1; i + 1 < street_count; ++i)
                if (better(i, best)) best = i;
            --street_count;
        }
        if (++joins <= JOINS_TOLD)
            notes.note(namefile::F_ADD1) << "more than 3 address lines: \"" << shown(lines[best]) << "\" and \""
                                         << shown(lines[best + 1]) << "\" are joined on one\n";
        lines[best] += ", " + lines[best + 1];
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    if (joins > JOINS_TOLD)
        notes.note(namefile::F_ADD1) << "and " << joins - JOINS_TOLD << " more joins of two address lines\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int f = namefile::F_ADD1 + static_cast<int>(i);
        r[f] = lines[i];
        fit(r[f], f, notes);
    }
}

std::string phone_number(const std::string& written) {
    std::string n = trimmed(written);
    if (n.size() >= 4 && country_form(n.substr(0, 4)) == "tel") n.erase(0, 4);
    std::size_t semi = n.find(';');
    if (semi != std::string::npos) {
        std::string rest = n.substr(semi + 1);
        n.resize(semi);
        if (rest.starts_with("ext=")) n += " ext. " + rest.substr(4, rest.find(';') - 4);
    }
    return n;
}

// Blank, or a whole number from 1 to 9999 in at most 4 digits.
bool code_number(const std::string& code) {
    if (code.empty() || code.size() > 4 || code.find_first_not_of("0123456789") != std::string::npos) return false;
    return code.find_first_not_of('0') != std::string::npos;
}

}  // namespace

bool ContactAddress::blank() const {
    auto empty = [](const std::string& t) { return trimmed(t).empty(); };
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
            r[f] = notes.cp437((*c.own_fields)[static_cast<std::size_t>(f)], f, true);
            fit(r[f], f, notes);
        }
        bool any = false;
        for (int f = 0; f < CSV_FIELDS; ++f) any = any || !r[f].empty();
        if (!any) {
            notes.note() << "no text for any field; not imported\n";
            return false;
        }
    } else {
        const int N = namefile::F_NAME;
        NameParts parts{notes.cp437(c.prefix, N), notes.cp437(c.given, N), notes.cp437(c.family, N),
                        notes.cp437(c.suffix, N), {}};
        for (const std::string& m : c.additional)
            if (std::string t = notes.cp437(m, N); !t.empty()) parts.middle.push_back(t);
        const std::string fn = notes.cp437(c.formatted_name, N);
        const std::string org = notes.cp437(c.organization, namefile::F_MISC1);
        const bool structured = c.has_structured_name && (!parts.family.empty() || !parts.given.empty());
        bool name_from_org = false;
        if (structured) {
            r[N] = fitted_name(fn.empty() ? parts.in_order() : fn, parts, notes);
        } else if (!fn.empty()) {
            std::vector<std::string> words = words_of(fn);
            NameParts from_fn;
            from_fn.family = words.back();
            if (words.size() > 1) from_fn.given = words.front();
            for (std::size_t i = 1; i + 1 < words.size(); ++i) from_fn.middle.push_back(words[i]);
            parts = from_fn;
            r[N] = fitted_name(fn, from_fn, notes);
        } else if (!org.empty()) {
            r[N] = notes.cp437(c.organization, N);
            fit(r[N], N, notes);
            name_from_org = true;
        } else {
            notes.note() << "no name and no organisation"
                         << (c.email.empty() ? "" : " (only the e-mail " + harmless(c.email) + ")") << "; not imported\n";
            return false;
        }
        if (!parts.given.empty() && !name_from_org) {
            r[namefile::F_DEAR] = "Dear " + parts.given;
        } else if (!structured && !fn.empty()) {
            std::vector<std::string> words = words_of(fn);
            r[namefile::F_DEAR] = "Dear " + words.front();
        }
        fit(r[namefile::F_DEAR], namefile::F_DEAR, notes);

        const std::size_t a = chosen_address(c.addresses);
        if (a < c.addresses.size()) {
            const ContactAddress& address = c.addresses[a];
            if (address.kind == ContactAddress::work) {
                bool other_home = false;
                for (const ContactAddress& o : c.addresses) other_home = other_home || o.kind == ContactAddress::home;
                if (!other_home)
                    notes.note() << "no home address; the "
                                 << (address.label.empty() ? std::string("work") : harmless(address.label))
                                 << " address is taken\n";
            }
            lay_out_address(address, home, r, notes);
        }

        const ContactPhone* phone = nullptr;
        for (const ContactPhone& p : c.phones)
            if (!trimmed(p.number).empty() && p.preferred) {
                phone = &p;
                break;
            }
        for (const ContactPhone& p : c.phones)
            if (!phone && !trimmed(p.number).empty() && p.voice_or_cell) phone = &p;
        for (const ContactPhone& p : c.phones)
            if (!phone && !trimmed(p.number).empty()) phone = &p;
        if (phone) {
            r[namefile::F_PHONE] = notes.cp437(phone_number(phone->number), namefile::F_PHONE);
            fit(r[namefile::F_PHONE], namefile::F_PHONE, notes);
        }

        // MISC 1 and 2: the organisation and the first line of the note,
        // the e-mail taking the place of one that is blank.
        std::vector<std::string> misc;
        if (!org.empty() && !name_from_org) misc.push_back(org);
        std::string note_line = c.note.substr(0, c.note.find_first_of("\r\n"));
        if (std::string t = notes.cp437(note_line, namefile::F_MISC1); !t.empty()) misc.push_back(t);
        if (std::string t = notes.cp437(c.email, namefile::F_MISC1); !t.empty()) misc.push_back(t);
        for (std::size_t i = 0; i < misc.size() && i < 2; ++i) {
            const int f = namefile::F_MISC1 + static_cast<int>(i);
            r[f] = misc[i];
            fit(r[f], f, notes);
        }
        for (const std::string& category : c.categories)
            if (std::string t = trimmed(category); code_number(t)) {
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
