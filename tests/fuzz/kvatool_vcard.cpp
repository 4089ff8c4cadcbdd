// A vCard file given to kvatool import, into a new name file. Every card
// must end up in the file, reopened, or be reported ("not imported", or
// among the cards a full file left out); a card that gives a name (FN, N
// or ORG with text) must never be the one reported as without a name; the
// count the tool prints must be the cards imported. The cards are the
// BEGIN:VCARD lines, found here apart from the reader: the reader must give
// one card for each, from its line, whatever the lines before it hold (an
// unterminated card, a soft line break, a fold). The notes of the import
// and of the reader, and the text the cards hold, grow at most with the
// bytes of the text. The text is
// also read handed over in small pieces, as a pipe gives it (the first a
// single byte): it must read exactly as the whole text does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "fuzz/contact_reading.h"
#include "fuzz/fuzz_support.h"
#include "kvatool/kvatool.h"
#include "kvatool/name_files.h"
#include "kvatool/vcard.h"
#include "namefile/index_io.h"
#include "text/ascii_case.h"

namespace {

using namespace kva;

constexpr const char* TARGET = "kvatool_vcard";

using Reading = fuzz::Reading<kvatool::VcardEntry>;

Reading read(const std::string& text, bool in_pieces) {
    return fuzz::read_entries<kvatool::VcardReader, kvatool::VcardEntry>(text, in_pieces);
}

// Whether a line is the AGENT property with nothing after its colon: its
// value is the card on the lines after it. The name may have a group
// ("item1.") and parameters; the colon is the first outside quotes.
bool agent_line(std::string_view line) {
    std::size_t i = 0;
    auto name_char = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    };
    while (i < line.size() && name_char(line[i])) ++i;
    if (i == 0 || i == line.size() || (line[i] != ';' && line[i] != ':')) return false;
    std::string name = platform::ascii_upper(line.substr(0, i));
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    if (name != "AGENT") return false;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) break;
    }
    if (i == line.size()) return false;
    return line.find_first_not_of(" \t", i + 1) == std::string_view::npos;
}

// The lines (from 1) that begin cards: BEGIN:VCARD from the first column,
// in any letter case, blanks after it allowed, and not right after an
// AGENT line. A line ends at a run of CR and LF, which counts as the lines
// its LFs end (its CRs where it has no LF); a byte order mark before the
// first is not part of it.
std::vector<long> card_lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<long> out;
    long next = 1;
    bool after_agent = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        long lfs = 0, crs = 0;
        for (at = end; at < text.size() && (text[at] == '\r' || text[at] == '\n'); ++at)
            ++(text[at] == '\n' ? lfs : crs);
        const long number = next;
        next += lfs > 0 ? lfs : crs;
        const std::size_t last = line.find_last_not_of(" \t");
        const std::string_view kept = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
        if (kept.size() == 11 && platform::ascii_upper(kept) == "BEGIN:VCARD" && !after_agent) out.push_back(number);
        after_agent = agent_line(line);
    }
    return out;
}

// The most bytes of notes a text of size bytes may give: each of its lines
// may have a note of its own, and a card a few on what did not fit.
std::size_t notes_bound(std::size_t size) { return 64 * size + 4096; }

bool has_text(const std::string& t) { return t.find_first_not_of(" \t\r\n") != std::string::npos; }

// Whether the card gives a name by any of the three properties.
bool named(const kvatool::Contact& c) {
    if (c.own_fields) return false;  // its fields are taken as they are
    return has_text(c.formatted_name) || has_text(c.family) || has_text(c.given) || has_text(c.organization);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!kvatool::looks_like_vcard(text.substr(0, 4096))) return 0;  // read as CSV; another target's
    static const std::string vcf_path = fuzz::scratch_path("cards.vcf");
    static const std::string name_path = fuzz::scratch_path("NAMES");
    fuzz::write_file(vcf_path, text);
    std::remove(name_path.c_str());

    const Reading whole = read(text, false), pieces = read(text, true);
    const std::vector<long> begins = card_lines(text);
    if (whole.entries.size() != begins.size())
        fuzz::broken(TARGET, std::to_string(begins.size()) + " BEGIN:VCARD lines, " +
                                 std::to_string(whole.entries.size()) + " cards read");
    for (std::size_t i = 0; i < begins.size(); ++i)
        if (whole.entries[i].line != begins[i] || whole.entries[i].number != static_cast<long>(i) + 1)
            fuzz::broken(TARGET, "card " + std::to_string(i + 1) + " is not the one of line " +
                                     std::to_string(begins[i]));
    if (whole.notes.size() > notes_bound(size)) fuzz::broken(TARGET, "the reader's notes outgrow the text");
    // What the cards hold comes from the text: a byte of it gives at most
    // a few (a charset's letter three bytes of UTF-8, a comma ", ").
    std::size_t held_bytes = 0;
    for (const kvatool::VcardEntry& card : whole.entries) held_bytes += fuzz::held(card.contact);
    if (held_bytes > 8 * size) fuzz::broken(TARGET, "the cards hold more text than the file");
    if (whole.notes != pieces.notes) fuzz::broken(TARGET, "in pieces the notes differ");
    if (whole.entries.size() != pieces.entries.size()) fuzz::broken(TARGET, "in pieces another count of cards");
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
        const kvatool::Contact &a = whole.entries[i].contact, &b = pieces.entries[i].contact;
        if (whole.entries[i].line != pieces.entries[i].line || a.formatted_name != b.formatted_name ||
            a.family != b.family || a.note != b.note || a.addresses.size() != b.addresses.size() ||
            a.phones.size() != b.phones.size())
            fuzz::broken(TARGET, "in pieces card " + std::to_string(i + 1) + " reads otherwise");
    }

    std::ostringstream out, err;
    kvatool::import_csv(vcf_path, name_path, {}, out, err);
    if (err.str().size() > notes_bound(size) + vcf_path.size() + name_path.size())
        fuzz::broken(TARGET, "the import's notes outgrow the text");
    static const std::regex left_out(R"(^kvatool: card (\d+) \(line \d+\): .*not imported$)");
    static const std::regex full(R"(^kvatool: line (\d+): .* from this line on .* not imported$)");
    static const std::regex imported(R"(^kvatool: (\d+) names? imported into .* \((\d+) in the file\)$)");
    std::set<long> reported;
    long full_from = -1;
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, left_out)) reported.insert(std::stol(m[1]));
        else if (std::regex_match(line, m, full)) full_from = std::stol(m[1]);
    }
    long expected = 0;
    for (const kvatool::VcardEntry& card : whole.entries) {
        if (full_from >= 0 && card.line >= full_from) continue;
        if (reported.count(card.number)) {
            if (named(card.contact))
                fuzz::broken(TARGET, "card " + std::to_string(card.number) + " has a name but is not imported");
            continue;
        }
        ++expected;
    }
    std::smatch m;
    const std::string said = out.str().substr(0, out.str().find('\n'));
    const long in_file = fuzz::names_in(TARGET, name_path);
    if (std::regex_match(said, m, imported)) {
        if (std::stol(m[1]) != expected)
            fuzz::broken(TARGET, "told " + m[1].str() + " names imported, " + std::to_string(expected) +
                                     " cards were not reported");
        if (std::stol(m[2]) != in_file) fuzz::broken(TARGET, "the count in the file is not the one told");
        if (in_file != expected) fuzz::broken(TARGET, "the file holds another count of names than imported");
    } else {
        if (err.str().empty()) fuzz::broken(TARGET, "the import neither imported nor said why");
        if (in_file != 0) fuzz::broken(TARGET, "a failed import into a new file left names in it");
    }
    return 0;
}
