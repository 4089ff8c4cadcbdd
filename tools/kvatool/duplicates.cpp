/*
 * Folds names and addresses to a plain form and compares them in two ways. entry_key joins the
 * folded name and first address line into a text that must match exactly, and entry_keys gathers
 * those keys over a name index. likely_pairs is looser: it groups records by zip key, then within
 * a group accepts names a few letters apart or equal folded addresses. list_duplicates reads the
 * undeleted names, sorts them, passes them to likely_pairs and prints a line for each pair, so the
 * positions in a pair refer to the sorted list.
 */
#include "kvatool/duplicates.h"
#include "namefile/field_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "kvatool/kvatool.h"
#include "kvatool/name_files.h"
#include "platform/shared/device_error.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "text/cp437.h"
#include "text/ascii_case.h"

namespace kva::kvatool {

namespace {

using namefile::NameRecord;

// A CP437 letter or digit in lower case; 0 for a byte that separates words.
char folded_char(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return platform::ascii_lower(static_cast<char>(c));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
    // The capitals of CP437 and their small letters.
    static constexpr std::array<std::pair<unsigned char, unsigned char>, 9> CAPITALS = {
        {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81},
         {0xA5, 0xA4}, {0xE1, 0xE1}}};
    // Must come before the range test below, whose span 0x81 to 0x98 also holds capitals such as
    // 0x90, which has to become 0x82. 0xE1 is paired with itself because it lies outside both
    // ranges and would otherwise separate words.
    for (auto [capital, small] : CAPITALS)
        if (c == capital) return static_cast<char>(small);
    if ((c >= 0x81 && c <= 0x98) || (c >= 0xA0 && c <= 0xA4)) return static_cast<char>(c);
    return 0;
}

struct Abbreviation {
    const char* word;
    const char* as;  // "" leaves the word out
};

// Words are matched after folding, so entries must be in lower case and without punctuation. A
// word is replaced once and not looked up again. "Unit 4" and "#4" both end as "apt 4".
constexpr Abbreviation ADDRESS_WORDS[] = {
    {"street", "st"},  {"str", "st"},    {"avenue", "ave"},    {"av", "ave"},    {"apartment", "apt"},
    {"road", "rd"},    {"drive", "dr"},  {"boulevard", "blvd"}, {"lane", "ln"},  {"court", "ct"},
    {"place", "pl"},   {"suite", "ste"}, {"north", "n"},       {"south", "s"},   {"east", "e"},
    {"west", "w"},     {"highway", "hwy"}, {"parkway", "pkwy"}, {"square", "sq"}, {"terrace", "ter"},
    {"circle", "cir"}, {"unit", "apt"},  {"no", ""},
};
// Kept apart from the address words because "dr" is a title to drop here, but the short form of
// "drive" there.
constexpr Abbreviation NAME_WORDS[] = {
    {"mr", ""}, {"mrs", ""}, {"ms", ""}, {"miss", ""}, {"mx", ""}, {"dr", ""}, {"prof", ""}, {"and", ""},
};

// The edit distance (letters put in, left out or changed) of two texts of
// at most MAX_COMPARED characters, but no more than limit + 1: only the
// band of the table within limit of its diagonal is worked out.
constexpr std::size_t MAX_COMPARED = 62;

std::size_t distance_within(std::string_view a, std::string_view b, std::size_t limit) {
    if (a.size() > b.size()) std::swap(a, b);
    const std::size_t over = limit + 1;
    // Every letter of difference in length costs at least one edit, so a larger gap settles it.
    // The second test keeps the indexes below inside the fixed arrays; longer texts count as too
    // far apart.
    if (b.size() - a.size() > limit || b.size() > MAX_COMPARED) return over;
    std::array<std::size_t, MAX_COMPARED + 1> previous{}, row{};
    for (std::size_t i = 0; i <= a.size(); ++i) previous[i] = std::min(i, over);
    for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t from = j > limit ? j - limit : 0;
        const std::size_t to = std::min(a.size(), j + limit);
        // Cells outside the band must read as too far, since the next row looks one cell beyond
        // its own band. For "jon" and "john" with limit 1, the smallest values of the four rows
        // are 0, 0, 1, 1 and the result is 1.
        row.fill(over);
        if (from == 0) row[0] = std::min(j, over);
        std::size_t best = row[0];
        for (std::size_t i = std::max<std::size_t>(from, 1); i <= to; ++i) {
            const std::size_t change = previous[i - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[i] = std::min({previous[i] + 1, row[i - 1] + 1, change, over});
            best = std::min(best, row[i]);
        }
        // The smallest value of a row never falls in later rows, so the result can no longer come
        // within the limit.
        if (best > limit) return over;
        previous = row;
    }
    return previous[a.size()];
}

// How often each letter stands in a text, the letters in 32 groups: two
// texts whose counts differ by more than a limit (each way) are further
// apart than it, which is quick to see.
using LetterCounts = std::array<std::uint8_t, 32>;

LetterCounts letter_counts(std::string_view text) {
    LetterCounts counts{};
    for (char c : text) {
        // Different characters may share a group, such as '0' and 'p'. That can only hide a
        // difference, so the quick test may let a distant pair through but never rejects a close
        // one.
        std::uint8_t& n = counts[static_cast<unsigned char>(c) % 32];
        if (n < 255) ++n;
    }
    return counts;
}

// One edit raises at most one group and lowers at most one, by one each. "jon" against "john"
// gives more 0 and fewer 1, which passes with limit 1.
bool counts_within(const LetterCounts& a, const LetterCounts& b, std::size_t limit) {
    std::size_t more = 0, fewer = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] > b[k]) more += static_cast<std::size_t>(a[k] - b[k]);
        else fewer += static_cast<std::size_t>(b[k] - a[k]);
    }
    return more <= limit && fewer <= limit;
}

// What a name is compared by: its folded words, joined without blanks,
// and sorted (so that "Smith, John" meets "John Smith").
struct NameForm {
    std::string joined;
    std::string sorted_words;
    LetterCounts counts{};
};

// "Smith, John" gives joined "smithjohn" and sorted_words "john smith "; "John Smith" gives
// "johnsmith" and the same sorted_words.
NameForm name_form(const std::string& name) {
    const std::string f = folded(name, Folding::name);
    std::vector<std::string> words;
    NameForm form;
    for (std::size_t at = 0; at < f.size();) {
        std::size_t end = f.find(' ', at);
        if (end == std::string::npos) end = f.size();
        words.push_back(f.substr(at, end - at));
        form.joined += words.back();
        at = end + 1;
    }
    std::sort(words.begin(), words.end());
    for (const std::string& w : words) form.sorted_words += w + ' ';
    form.counts = letter_counts(form.joined);
    return form;
}

bool close_names(const NameForm& a, const NameForm& b) {
    // A name made only of titles folds to nothing; without this test, two such names would count
    // as equal.
    if (a.joined.empty() || b.joined.empty()) return false;
    if (a.joined == b.joined || a.sorted_words == b.sorted_words) return true;
    // A slip of a letter or two: one in a short name, two in a longer one.
    const std::size_t limit = std::min(a.joined.size(), b.joined.size()) < 8 ? 1 : 2;
    // The cheap count test runs first, so that the distance table is worked out only for pairs
    // that could still pass.
    return counts_within(a.counts, b.counts, limit) && distance_within(a.joined, b.joined, limit) <= limit;
}

std::string as_stored(const std::string& field) {
    std::string text = field;
    namefile::trim_right(text);
    return platform::cp437_as_utf8(text);
}

}  // namespace

// Builds one word at a time and passes it through the table when a separator or the end is
// reached. As an address, "12 North Main St. #4" becomes "12 n main st apt 4".
std::string folded(std::string_view cp437, Folding how) {
    std::string out, word;
    const auto end_word = [&] {
        if (word.empty()) return;
        const auto& table = how == Folding::address ? std::span<const Abbreviation>(ADDRESS_WORDS)
                                                     : std::span<const Abbreviation>(NAME_WORDS);
        for (const Abbreviation& a : table) {
            if (word == a.word) {
                word = a.as;
                break;
            }
        }
        if (!word.empty()) out += (out.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char ch : cp437) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'') continue;  // O'Brien is OBrien
        if (c == '#' && how == Folding::address) {
            // Ends the word before the sign first, so that "Main#4" gives "main apt 4" and not one
            // run of letters.
            end_word();
            word = "apt";
            end_word();
            continue;
        }
        const char f = folded_char(c);
        if (f == 0) end_word();
        else word += f;
    }
    end_word();
    return out;
}

std::string entry_key(const NameRecord& r) {
    std::string name = folded(r[namefile::F_NAME], Folding::name);
    if (name.empty()) return "";
    // Folded text holds no line feed, so name and address cannot run into each other. Word order
    // counts here, unlike in close_names: "Smith, John" and "John Smith" give different keys.
    return name + '\n' + folded(r[namefile::F_ADD1], Folding::address);
}

std::unordered_set<std::string> entry_keys(const namefile::NameIndex& n) {
    std::unordered_set<std::string> keys;
    NameRecord r;
    for (int p = 1; p <= n.entry_count; ++p) {
        if (namefile::is_deleted(n.at(p))) continue;
        namefile::read_name(n, p, r);
        // Slots that hold something other than a name are passed over, as are deleted ones above.
        if (namefile::slot_content(r) != namefile::SlotContent::name) continue;
        if (std::string key = entry_key(r); !key.empty()) keys.insert(std::move(key));
    }
    return keys;
}

std::vector<LikelyPair> likely_pairs(const std::vector<NameRecord>& names) {
    // Only names that share a zip key are compared: a group each.
    std::map<std::string, std::vector<std::size_t>> by_zip;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string zip = namefile::zip_key_of(names[i][namefile::F_ADD2], names[i][namefile::F_ADD3]);
        // A record without a zip key joins no group and so is never paired, even with an identical
        // name. Each other record is in exactly one group, so no pair can arise twice.
        if (zip != namefile::NO_ZIP_KEY) by_zip[zip].push_back(i);
    }
    std::vector<NameForm> forms(names.size());
    std::vector<std::string> addresses(names.size());
    for (const auto& [zip, group] : by_zip) {
        // A record alone in its group has nothing to be compared with, so its forms are left empty
        // and never read.
        if (group.size() < 2) continue;
        for (std::size_t i : group) {
            forms[i] = name_form(names[i][namefile::F_NAME]);
            addresses[i] = folded(names[i][namefile::F_ADD1], Folding::address);
        }
    }
    std::vector<LikelyPair> pairs;
    for (const auto& [zip, group] : by_zip) {
        for (std::size_t x = 0; x < group.size(); ++x) {
            for (std::size_t y = x + 1; y < group.size(); ++y) {
                const std::size_t a = group[x], b = group[y];
                const bool names_close = close_names(forms[a], forms[b]);
                // Two blank addresses are equal as texts but say nothing about a shared household.
                const bool address = !addresses[a].empty() && addresses[a] == addresses[b];
                if (names_close || address) pairs.push_back({std::min(a, b), std::max(a, b), names_close, address});
            }
        }
    }
    // Pairs were found in order of zip key; this puts them in order of their positions in names.
    std::sort(pairs.begin(), pairs.end(),
              [](const LikelyPair& p, const LikelyPair& q) { return std::pair(p.first, p.second) < std::pair(q.first, q.second); });
    return pairs;
}

int list_duplicates(const std::string& name_file, std::ostream& out, std::ostream& err) {
    const std::string name_path = resolve_name_file(name_file, err);
    auto file = open_for_reading(name_path, err);
    if (!file) return EXIT_FAILED;
    const namefile::NameIndex& n = file->names;
    std::vector<NameRecord> names;
    try {
        NameRecord r;
        for (int p = 1; p <= n.entry_count; ++p) {
            if (namefile::is_deleted(n.at(p))) continue;
            namefile::read_name(n, p, r);
            if (namefile::slot_content(r) == namefile::SlotContent::name) names.push_back(r);
        }
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << harmless(name_path) << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }
    // In the file's alphabetical order, names of one key by their spelling,
    // so that the list is the same on every run.
    std::stable_sort(names.begin(), names.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::pair(a[namefile::F_ALPHA_KEY], a[namefile::F_NAME]) <
               std::pair(b[namefile::F_ALPHA_KEY], b[namefile::F_NAME]);
    });
    const std::vector<LikelyPair> pairs = likely_pairs(names);
    std::string text;
    for (const LikelyPair& p : pairs) {
        text += as_stored(names[p.first][namefile::F_NAME]) + '\t' + as_stored(names[p.second][namefile::F_NAME]) +
                '\t' +
                (p.close_names && p.same_address ? "close names, same address"
                 : p.close_names                 ? "close names"
                                                 : "same address") +
                '\n';
    }
    // Only the list goes to out; the count goes to err, so the output can be piped on without it.
    out << text;
    out.flush();
    err << "kvatool: " << pairs.size() << (pairs.size() == 1 ? " likely pair" : " likely pairs") << " among "
        << names.size() << (names.size() == 1 ? " name" : " names") << " of " << harmless(name_path) << "\n";
    // Tested after the flush, so that a failed write is reported in the exit status.
    return out ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kva::kvatool
