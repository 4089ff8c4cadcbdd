// kvatool sync: a name file and a vdir kept in step both ways.
//
// Every step is one that the next sync recognises when it is all that
// was done: a card is written whole under its name (a temporary renamed
// into place), a name is written through the name-file library, and the
// state is replaced whole last. A sync cut short anywhere leaves each side
// loadable; the next one finds a name and a card that are the same person
// and not in the state, or both changed alike, and pairs them instead of
// doubling them.
#include "kvatool/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvatool/duplicates.h"
#include "kvatool/kvatool.h"
#include "kvatool/plain_text.h"
#include "kvatool/name_files.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "kvatool/vcard.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/name_deletion.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/disk/posix_disk.h"
#include "platform/disk/side_files.h"
#include "platform/shared/device_error.h"
#include "platform/shared/home_country.h"
#include "platform/shared/unique_fd.h"
#include "text/ascii_case.h"
#include "text/cp437.h"

namespace kva::kvatool {

using namefile::NameRecord;

std::uint64_t text_hash(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string sync_state_file_of(const std::string& name_file) { return name_file + std::string(platform::SYNC_STATE_SUFFIX); }

void (*sync_before_write)(int step) = nullptr;

namespace {

// A field of a record without the blanks it is padded with.
std::string_view trimmed_field(const NameRecord& r, int f) { return namefile::without_trailing_blanks(r[f]); }

// The nine fields a user keeps, as they compare.
bool same_fields(const NameRecord& a, const NameRecord& b) {
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (trimmed_field(a, f) != trimmed_field(b, f)) return false;
    return true;
}

std::uint64_t record_hash(const NameRecord& r) {
    std::uint64_t h = text_hash("");
    for (int f = 0; f < CSV_FIELDS; ++f) h = text_hash("\x1f", text_hash(trimmed_field(r, f), h));
    return h;
}

std::uint64_t name_hash(const NameRecord& r) { return text_hash(folded(r[namefile::F_NAME], Folding::name)); }
std::uint64_t address_hash(const NameRecord& r) {
    return text_hash(folded(r[namefile::F_ADD1], Folding::address));
}

// The fields in which two records differ ("add1, phone").
std::string differing_fields(const NameRecord& a, const NameRecord& b) {
    std::string list;
    for (int f = 0; f < CSV_FIELDS; ++f)
        if (trimmed_field(a, f) != trimmed_field(b, f))
            list += (list.empty() ? "" : ", ") + std::string(FIELD_NAMES[static_cast<std::size_t>(f)]);
    return list;
}

std::string shown_name(const NameRecord& r) { return harmless(platform::cp437_as_utf8(trimmed_field(r, 0))); }

void append_hex(std::string& out, std::uint64_t v) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out += DIGITS[(v >> shift) & 0xF];
}

std::string hex(std::uint64_t v) {
    std::string text;
    append_hex(text, v);
    return text;
}

std::optional<std::uint64_t> of_hex(std::string_view t) {
    if (t.size() != 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    return v;
}

// A card file's stamp: it changes whenever the file is written or
// replaced (vdirsyncer and servers replace cards by renaming).
std::string stamp_of(const struct stat& st) {
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// A file name the vdir may hold as a card of ours or of the server's.
bool card_file_name(std::string_view name) {
    return name.size() > 4 && name.size() <= 255 && name[0] != '.' && name.find('/') == std::string_view::npos &&
           platform::ascii_equal_ignoring_case(name.substr(name.size() - 4), ".vcf") &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// ---- the state

struct StateEntry {
    int slot = 0;
    std::string uid;
    std::uint64_t record = 0, name = 0, address = 0;
    std::string card;
    std::uint64_t card_hash = 0;
    std::string stamp;
    bool conflict = false;
};

struct State {
    std::string folder;
    std::vector<StateEntry> entries;
    std::string text;  // as it was read
};

// What reading a file whole, up to a limit, came to.
enum class ReadEnd { whole, failed, too_big };

// Reads the open file fd from where it stands to its end into text, but
// no more than limit bytes: too_big as soon as it holds more, failed
// (errno set) when a read fails.
ReadEnd read_to_limit(int fd, std::size_t limit, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadEnd::failed;
        if (got == 0) return ReadEnd::whole;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > limit) return ReadEnd::too_big;
    }
}

// Reads the state; a line that does not read is told and passed over (its
// name and card are then paired as at a first sync). Nothing there: an
// empty state.
State read_state(const std::string& path, std::ostream& err) {
    State state;
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT)
            err << "kvatool: " << harmless(path) << ": cannot be read: " << system_words(errno)
                << "; this sync pairs names and cards as a first one does\n";
        return state;
    }
    std::string text;
    switch (read_to_limit(fd.get(), MAX_STATE_BYTES, text)) {
        case ReadEnd::whole: break;
        case ReadEnd::failed:
            err << "kvatool: " << harmless(path) << ": cannot be read: " << system_words(errno)
                << "; this sync pairs names and cards as a first one does\n";
            return {};
        case ReadEnd::too_big:
            err << "kvatool: " << harmless(path) << ": not a state file (larger than " << MAX_STATE_BYTES
                << " bytes); this sync pairs names and cards as a first one does\n";
            return {};
    }
    state.text = text;
    std::string_view rest = state.text;
    auto next_line = [&rest](std::string_view& line) {
        if (rest.empty()) return false;
        const std::size_t end = rest.find('\n');
        line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return true;
    };
    std::string_view line;
    if (!next_line(line) || line != STATE_HEADER) {
        err << "kvatool: " << harmless(path)
            << ": not a state file of kvatool sync; this sync pairs names and cards as a first one does\n";
        return state;
    }
    long number = 1, bad = 0, first_bad = 0;
    std::vector<bool> slots(namefile::MAX_NAMES + 1);
    std::unordered_set<std::string_view> cards;
    state.entries.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')));
    while (next_line(line)) {
        ++number;
        std::array<std::string_view, 10> p{};
        std::size_t parts = 0;
        for (std::size_t at = 0; parts < p.size();) {
            const std::size_t tab = line.find('\t', at);
            p[parts++] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
            if (tab == std::string_view::npos) break;
            at = tab + 1;
        }
        if (number == 2 && parts == 2 && p[0] == "folder") {
            state.folder = p[1];
            continue;
        }
        StateEntry e;
        bool ok = parts == 9;
        if (ok) {
            int slot = 0;
            for (char c : p[0]) slot = c >= '0' && c <= '9' && slot <= namefile::MAX_NAMES ? slot * 10 + (c - '0') : INT_MAX;
            ok = !p[0].empty() && slot >= 1 && slot <= namefile::MAX_NAMES;
            e.slot = slot;
            e.uid = p[1];
            auto r = of_hex(p[2]), n = of_hex(p[3]), a = of_hex(p[4]), c = of_hex(p[6]);
            ok = ok && KeptUids::keepable(e.uid) && r && n && a && c && card_file_name(p[5]) &&
                 (p[8] == "-" || p[8] == "conflict") && !slots[static_cast<std::size_t>(e.slot)] && cards.insert(p[5]).second;
            if (ok) slots[static_cast<std::size_t>(e.slot)] = true;
            if (ok) {
                e.record = *r, e.name = *n, e.address = *a, e.card = p[5], e.card_hash = *c, e.stamp = p[7];
                e.conflict = p[8] == "conflict";
            }
        }
        if (!ok) {
            if (bad++ == 0) first_bad = number;
            continue;
        }
        state.entries.push_back(std::move(e));
    }
    if (bad > 0)
        err << "kvatool: " << harmless(path) << ": line " << first_bad << ": does not read"
            << (bad > 1 ? " (and " + std::to_string(bad - 1) + " more)" : std::string())
            << "; the names and cards of such lines are paired as at a first sync\n";
    return state;
}

std::string state_text(const State& state) {
    std::string text = std::string(STATE_HEADER) + "\nfolder\t" + state.folder + "\n";
    text.reserve(state.entries.size() * 200);
    for (const StateEntry& e : state.entries) {
        text += std::to_string(e.slot);
        text += '\t';
        text += e.uid;
        for (std::uint64_t h : {e.record, e.name, e.address}) {
            text += '\t';
            append_hex(text, h);
        }
        text += '\t';
        text += e.card;
        text += '\t';
        append_hex(text, e.card_hash);
        text += '\t';
        text += e.stamp;
        text += e.conflict ? "\tconflict\n" : "\t-\n";
    }
    return text;
}

// ---- the two sides

struct Name {
    int pos = 0, slot = 0;
    NameRecord record;
    std::uint64_t hash = 0;
    bool taken = false;  // paired with a state entry or a card
};

struct Card {
    std::string file, stamp;
    bool read = false, readable = true, gives_name = false;
    std::uint64_t hash = 0;
    std::string uid;
    std::string notes;  // what the contact rules told of it, for a card that becomes a name
    bool taken = false;
    // The record it gives, made only for a card that is read.
    NameRecord& record() {
        if (!record_) record_ = std::make_unique<NameRecord>();
        return *record_;
    }
    const NameRecord& record() const {
        static const NameRecord none;
        return record_ ? *record_ : none;
    }

private:
    std::unique_ptr<NameRecord> record_;
};

// Reads a whole card file (at most MAX_CARD_BYTES); nullopt, with a note,
// when it cannot be.
std::optional<std::string> card_bytes(int dir, const std::string& file, const std::string& shown, std::ostream& err) {
    platform::UniqueFd fd(::openat(dir, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        err << "kvatool: " << shown << "/" << harmless(file) << ": cannot be read: " << system_words(errno)
            << "; left as it is\n";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MAX_CARD_BYTES) {
        err << "kvatool: " << shown << "/" << harmless(file)
            << (S_ISREG(st.st_mode) ? ": larger than " + std::to_string(MAX_CARD_BYTES) + " bytes"
                                    : std::string(": not a regular file"))
            << "; left as it is\n";
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    switch (read_to_limit(fd.get(), MAX_CARD_BYTES, bytes)) {
        case ReadEnd::whole: return bytes;
        case ReadEnd::failed:
            err << "kvatool: " << shown << "/" << harmless(file) << ": cannot be read: " << system_words(errno)
                << "; left as it is\n";
            return std::nullopt;
        case ReadEnd::too_big:  // grown since it was looked at
            err << "kvatool: " << shown << "/" << harmless(file) << ": larger than " << MAX_CARD_BYTES
                << " bytes; left as it is\n";
            return std::nullopt;
    }
    return std::nullopt;
}

// The first card of text, read by the vCard reader (its notes to notes).
bool first_card(const std::string& text, VcardEntry& entry, std::ostream& notes) {
    VcardReader reader(TextSource{text}, notes);
    return reader.next(entry);
}

// The record a card's text gives; false when it gives no name.
bool record_of_text(const std::string& text, const std::string& home, const std::string& where, NameRecord& r,
                    std::string* uid, std::ostream& notes) {
    VcardEntry entry;
    if (!first_card(text, entry, notes)) return false;
    if (uid) *uid = entry.uid;
    r.clear();
    if (!record_of_card(entry, home, where, r, notes)) return false;
    namefile::make_alpha_key(r);
    if (trimmed_field(r, namefile::F_ZIP_KEY).empty()) namefile::make_zip_key(r);
    return true;
}

// Reads the card (its hash, UID and record) once.
void read_card(int dir, Card& card, const std::string& shown, const std::string& home, std::ostream& err) {
    if (card.read) return;
    card.read = true;
    std::optional<std::string> bytes = card_bytes(dir, card.file, shown, err);
    if (!bytes) {
        card.readable = false;
        return;
    }
    card.hash = text_hash(*bytes);
    // The notes of the contact rules are told only for a card that becomes a name.
    std::ostringstream notes;
    card.gives_name =
        record_of_text(*bytes, home, "kvatool: " + shown + "/" + harmless(card.file) + ": ", card.record(), &card.uid, notes);
    card.notes = notes.str();
    if (!card.gives_name)
        err << "kvatool: " << shown << "/" << harmless(card.file) << ": gives no name; left as it is\n";
}

// ---- a card rewritten

struct CardLine {
    std::string text;  // its physical lines with their ends
    std::string name;  // the property's name in capitals, group left off
};

std::vector<CardLine> card_lines(const std::string& card) {
    std::vector<CardLine> lines;
    std::size_t at = 0;
    bool soft_break = false;  // quoted-printable: the line before ended in '='
    while (at < card.size()) {
        std::size_t end = card.find('\n', at);
        end = end == std::string::npos ? card.size() : end + 1;
        std::string physical = card.substr(at, end - at);
        at = end;
        const bool continued =
            !lines.empty() && (soft_break || (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t')));
        std::string bare = physical;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        if (continued) {
            lines.back().text += physical;
        } else {
            CardLine line;
            line.text = physical;
            const std::size_t stop = bare.find_first_of(":;");
            std::string head = platform::ascii_upper(bare.substr(0, stop));
            if (const std::size_t dot = head.find('.'); dot != std::string::npos) head = head.substr(dot + 1);
            line.name = head;
            lines.push_back(std::move(line));
        }
        soft_break = false;
        if (!bare.empty() && bare.back() == '=') {
            // A quoted-printable value ends in "=" where its line goes on.
            const std::string upper = platform::ascii_upper(lines.back().text);
            const std::size_t quoted = upper.find("QUOTED-PRINTABLE");
            soft_break = quoted != std::string::npos && upper.find(':') > upper.find("QUOTED");
        }
    }
    return lines;
}

std::string joined(const std::vector<CardLine>& lines, const std::vector<bool>& left_out, std::size_t also = SIZE_MAX) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!left_out[i] && i != also) text += lines[i].text;
    return text;
}

bool own_field_line(const CardLine& line) { return line.name.starts_with("X-KORVELLA-"); }

}  // namespace

std::string rewritten_card(const std::string& old_card, const NameRecord& record, const std::string& uid,
                           const std::string& home) {
    std::vector<CardLine> lines = card_lines(old_card);
    // Only the first card of the file is looked at; a file of one card is
    // what a vdir holds.
    std::size_t begin = lines.size(), end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (begin == lines.size() && lines[i].name == "BEGIN") begin = i;
        else if (begin != lines.size() && lines[i].name == "END") {
            end = i;
            break;
        }
    }
    std::string fresh;
    append_vcard_of_record(fresh, record, uid);
    if (begin == lines.size() || end == lines.size()) return fresh;

    std::vector<bool> left_out(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        left_out[i] = own_field_line(lines[i]) || lines[i].name == "FN" || lines[i].name == "N";
    // A standard property is one that gives a field when leaving it out
    // changes the record the card gives.
    std::vector<bool> without_own(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) without_own[i] = own_field_line(lines[i]);
    std::ostringstream notes;
    NameRecord base, without;
    if (record_of_text(joined(lines, without_own), home, "", base, nullptr, notes)) {
        for (std::size_t i = begin + 1; i < end; ++i) {
            const std::string& n = lines[i].name;
            if (n != "ADR" && n != "TEL" && n != "EMAIL" && n != "NOTE" && n != "CATEGORIES" && n != "LABEL" &&
                n != "ORG")
                continue;
            if (!record_of_text(joined(lines, without_own, i), home, "", without, nullptr, notes) ||
                !same_fields(base, without))
                left_out[i] = true;
        }
    }
    // The new lines of the name go where its FN was (else after VERSION).
    std::string name_lines;
    bool has_uid = false;
    for (const CardLine& l : card_lines(fresh))
        if (l.name != "BEGIN" && l.name != "VERSION" && l.name != "UID" && l.name != "END") name_lines += l.text;
    std::size_t place = begin + 1;
    bool placed = false;
    for (std::size_t i = begin + 1; i < end; ++i) {
        has_uid = has_uid || lines[i].name == "UID";
        if (lines[i].name == "VERSION") place = i + 1;
        if (lines[i].name == "FN" && !placed) {
            place = i;
            placed = true;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == place) {
            if (!has_uid) text += "UID:" + uid + "\r\n";
            text += name_lines;
        }
        if (!left_out[i]) text += lines[i].text;
    }
    return text;
}

namespace {

// ---- the sync

int write_steps = 0;
void before_write() {
    ++write_steps;
    if (sync_before_write) sync_before_write(write_steps);
}

struct Pair {
    int name = -1;  // in names; -1: none yet
    int card = -1;  // in cards; -1: none yet
    std::string uid;
    int state = -1;  // its entry in the old state
    enum Write { none, to_card, to_name } write = none;
    bool delete_name = false, delete_card = false, conflict = false;
    bool hold = false;  // nothing done: its state is kept as it was
    std::string why;  // for the report of a conflict or a card kept
};

class Report {
public:
    void add(const std::string& what, const std::string& name) { lines_[what].push_back(name); }
    bool empty() const { return lines_.empty(); }
    void tell(std::ostream& out) const {
        static const char* const ORDER[] = {"added to the cards",     "added to the names",   "changed in the cards",
                                            "changed in the names",   "deleted from the cards", "deleted from the names",
                                            "paired",                 "conflict",             "kept"};
        for (const char* what : ORDER) {
            const auto it = lines_.find(what);
            if (it == lines_.end()) continue;
            for (const std::string& n : it->second) out << "  " << what << ": " << n << "\n";
        }
    }
    std::size_t count(const std::string& what) const {
        const auto it = lines_.find(what);
        return it == lines_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<std::string>> lines_;
};

std::string absolute_folder(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

// Why the name file refused to write a name (not for lack of room).
std::string refused_write_words(namefile::WriteOutcome w) {
    return error_words(w == namefile::WriteOutcome::read_only ? platform::ERR_WRITE_PROTECTED : platform::ERR_BAD_FILE_NAME);
}

// A file name for a new card of uid, not yet in the folder.
template <typename Taken>
std::string new_card_file(const std::string& uid, Taken taken) {
    std::string base;
    std::string_view bare = uid;
    if (bare.size() > 9 && platform::ascii_equal_ignoring_case(bare.substr(0, 9), "urn:uuid:")) bare.remove_prefix(9);
    for (char c : bare)
        base += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '@') ? c : '_';
    if (base.empty() || base.size() > 200) base = hex(text_hash(uid));
    std::string file = base + ".vcf";
    for (int n = 2; taken(file); ++n) file = base + "-" + std::to_string(n) + ".vcf";
    return file;
}

}  // namespace

int sync_vdir(const std::string& name_file, const std::string& vdir, const SyncOptions& options, std::ostream& out,
              std::ostream& err) {
    write_steps = 0;
    const std::string name_path = resolve_name_file(name_file, err, true);
    const std::string shown = harmless(name_path), folder_shown = harmless(vdir);
    // The name file, locked for the whole sync (a dry run shares the lock
    // with readers, and still refuses a file KORVELLA holds).
    const PathKind nkind = path_kind(name_path);
    if (nkind.exists && !nkind.regular) {
        err << "kvatool: " << shown << ": " << not_a_file_words(nkind) << "\n";
        return EXIT_FAILED;
    }
    const bool fresh = !nkind.exists || nkind.size == 0;
    if (fresh && options.dry_run && !nkind.exists) {
        err << "kvatool: " << shown << ": no such name file (a sync makes it)\n";
    }
    std::unique_ptr<NameFile> file;
    // An index rebuilt on opening (a write to the file was cut short) is
    // stored by this sync even when it writes no name.
    bool rebuilt = false;
    if (!(fresh && options.dry_run && !nkind.exists)) {
        OpenedFile opening =
            open_name_file(name_path, fresh ? namefile::OPEN_NEW : namefile::OPEN_EXISTING, options.dry_run);
        if (!opening.file) {
            err << "kvatool: " << shown << ": " << opening.failure << "\n";
            return EXIT_FAILED;
        }
        tell_side_troubles(opening, err);
        rebuilt = opening.outcome == namefile::OpenOutcome::rebuilt;
        if (rebuilt) err << "kvatool: " << shown << ": " << INDEX_REBUILT_WORDS << "\n";
        file = std::move(opening.file);
    }
    const PathKind vkind = path_kind(vdir);
    if (vkind.exists && !vkind.folder) {
        err << "kvatool: " << folder_shown << ": not a folder\n";
        return EXIT_FAILED;
    }
    if (!vkind.exists) {
        if (options.dry_run) {
            err << "kvatool: " << folder_shown << ": no such folder (a sync makes it)\n";
        } else if (::mkdir(vdir.c_str(), 0777) != 0) {
            err << "kvatool: " << folder_shown << ": cannot be made: " << system_words(errno) << "\n";
            return EXIT_FAILED;
        }
    }
    platform::UniqueFd dir(::open(vdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() && !(options.dry_run && !vkind.exists)) {
        err << "kvatool: " << folder_shown << ": cannot be opened: " << system_words(errno) << "\n";
        return EXIT_FAILED;
    }

    std::string country_problem;
    const std::string home = platform::home_country_from_environment(country_problem);

    const std::string state_path = sync_state_file_of(name_path);
    State state = read_state(state_path, err);
    const std::string folder = absolute_folder(vdir);
    if (!state.folder.empty() && state.folder != folder && !state.entries.empty()) {
        err << "kvatool: " << harmless(state_path) << ": the last sync was with another folder ("
            << harmless(state.folder) << "); names and cards are paired as at a first sync\n";
        state.entries.clear();
    }

    // The names.
    std::vector<Name> names;
    std::unordered_map<int, int> name_of_slot;
    try {
        if (file) {
            namefile::NameIndex& n = file->names;
            for (int p = 1; p <= n.entry_count; ++p) {
                if (namefile::is_deleted(n.at(p))) continue;
                Name name;
                if (!namefile::read_name(n, p, name.record)) continue;
                if (namefile::slot_content(name.record) != namefile::SlotContent::name) continue;
                name.pos = p;
                name.slot = std::abs(static_cast<int>(n.at(p).slot));
                name.hash = record_hash(name.record);
                name_of_slot[name.slot] = static_cast<int>(names.size());
                names.push_back(std::move(name));
            }
        }
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << shown << ": " << error_words(e.number()) << "\n";
        return EXIT_FAILED;
    }

    // The cards: their names and stamps; a card is read only when its
    // stamp is not the one the state holds.
    std::vector<Card> cards;
    std::unordered_map<std::string, int> card_of_file;
    std::unordered_set<std::string> files_made;  // new cards of this sync
    if (dir.valid()) {
        DIR* d = ::fdopendir(::dup(dir.get()));
        if (!d) {
            err << "kvatool: " << folder_shown << ": cannot be read: " << system_words(errno) << "\n";
            return EXIT_FAILED;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (!card_file_name(entry)) continue;
            struct stat st {};
            if (::fstatat(dir.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (cards.size() == MAX_FOLDER_CARDS) {
                ::closedir(d);
                err << "kvatool: " << folder_shown << ": holds more than " << MAX_FOLDER_CARDS
                    << " cards, more than a sync takes; nothing was changed\n";
                return EXIT_FAILED;
            }
            Card card;
            card.file = entry;
            card.stamp = stamp_of(st);
            cards.push_back(std::move(card));
        }
        ::closedir(d);
        // In the order of their names, so that the report and the names
        // added are the same from run to run.
        std::sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) { return a.file < b.file; });
        for (std::size_t i = 0; i < cards.size(); ++i) card_of_file[cards[i].file] = static_cast<int>(i);
    }

    // A side that holds no one at all, where the last sync left people,
    // is far likelier a folder or file given wrongly (or emptied by
    // mistake) than everyone deleted: nothing is done.
    if (!state.entries.empty() && names.empty() != cards.empty()) {
        err << "kvatool: " << (names.empty() ? shown + " holds no names" : folder_shown + " holds no cards")
            << ", but the last sync left " << state.entries.size() << " there; nothing was changed (to make "
            << (names.empty() ? "the names again from the cards" : "the cards again from the names")
            << ", delete " << harmless(state_path) << " first)\n";
        return EXIT_FAILED;
    }

    // What each pair of the last sync came to.
    std::vector<Pair> pairs;
    std::unordered_map<std::string, std::vector<int>> new_cards_of_uid;  // filled below for cards not in the state
    std::vector<bool> in_state(cards.size());
    for (const StateEntry& e : state.entries)
        if (auto it = card_of_file.find(e.card); it != card_of_file.end()) in_state[static_cast<std::size_t>(it->second)] = true;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (in_state[i]) continue;
        read_card(dir.get(), cards[i], folder_shown, home, err);
        if (cards[i].readable && !cards[i].uid.empty()) new_cards_of_uid[cards[i].uid].push_back(static_cast<int>(i));
    }

    for (std::size_t s = 0; s < state.entries.size(); ++s) {
        const StateEntry& e = state.entries[s];
        Pair pair;
        pair.uid = e.uid;
        pair.state = static_cast<int>(s);
        enum Side { same, changed, gone };
        Side name_side = gone, card_side = gone;
        if (auto it = name_of_slot.find(e.slot); it != name_of_slot.end()) {
            Name& n = names[static_cast<std::size_t>(it->second)];
            // A slot that now holds another person (its old name deleted
            // and the slot given to a new one) is not this pair's.
            if (n.hash == e.record || name_hash(n.record) == e.name || address_hash(n.record) == e.address) {
                n.taken = true;
                pair.name = it->second;
                name_side = n.hash == e.record ? same : changed;
            }
        }
        int c = -1;
        if (auto it = card_of_file.find(e.card); it != card_of_file.end()) c = it->second;
        else if (auto u = new_cards_of_uid.find(e.uid); u != new_cards_of_uid.end()) {
            // The card renamed in the folder: the same card under another name.
            for (int candidate : u->second)
                if (!cards[static_cast<std::size_t>(candidate)].taken) c = candidate;
        }
        if (c >= 0) {
            Card& card = cards[static_cast<std::size_t>(c)];
            card.taken = true;
            pair.card = c;
            if (card.file == e.card && card.stamp == e.stamp && !e.conflict) {
                card_side = same;
            } else {
                read_card(dir.get(), card, folder_shown, home, err);
                if (!card.readable || !card.gives_name) {
                    // A card that cannot be read now is neither rewritten
                    // nor deleted, nor its name: the pair is kept as the
                    // last sync saw it, for a later sync to take up.
                    pair.hold = true;
                    if (pair.name >= 0) names[static_cast<std::size_t>(pair.name)].taken = true;
                    pairs.push_back(std::move(pair));
                    continue;
                }
                card_side = card.hash == e.card_hash && card.file == e.card ? same : changed;
            }
        }
        Card* card = pair.card >= 0 ? &cards[static_cast<std::size_t>(pair.card)] : nullptr;
        Name* name = pair.name >= 0 ? &names[static_cast<std::size_t>(pair.name)] : nullptr;
        if (name_side == gone && card_side == gone) continue;  // gone from both: dropped
        if (name_side == gone) {
            if (card_side == same) {
                pair.delete_card = true;
                read_card(dir.get(), *card, folder_shown, home, err);  // for its name in the report
            } else {
                pair.write = Pair::to_name;  // a card changed after its name was deleted is kept
                pair.why = "the card was changed after the name was deleted; it is a name again";
            }
        } else if (card_side == gone) {
            if (name_side == same) {
                pair.delete_name = true;
            } else {
                pair.write = Pair::to_card;
                pair.why = "the name was changed after its card was deleted; it has a card again";
            }
        } else if (name_side == changed && card_side == same) {
            pair.write = Pair::to_card;
        } else if (name_side == same && card_side == changed) {
            pair.write = card->gives_name ? Pair::to_name : Pair::none;
        } else if (name_side == changed || (e.conflict && card && card->read)) {
            // Both changed (or a conflict not yet settled): alike, or a conflict.
            if (card->read && card->gives_name && !same_fields(name->record, card->record())) pair.conflict = true;
        }
        pairs.push_back(std::move(pair));
    }

    // Names and cards the state does not hold: pairs of the same person
    // (the same UID, the same fields, or the double rule of duplicates),
    // then the rest on their own.
    std::vector<int> loose_names, loose_cards;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].taken) loose_names.push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        Card& c = cards[i];
        if (c.taken) continue;
        read_card(dir.get(), c, folder_shown, home, err);
        if (c.readable && c.gives_name) loose_cards.push_back(static_cast<int>(i));
    }
    KeptUids kept;
    kept.read(uid_file_of(name_path));
    std::vector<std::string> loose_uids;
    {
        std::unordered_map<std::string, int> seen;
        for (int i : loose_names) {
            const std::string& text = names[static_cast<std::size_t>(i)].record[namefile::F_NAME];
            loose_uids.push_back(
                kept.uid_for(text, seen[std::string(trimmed_field(names[static_cast<std::size_t>(i)].record, 0))]++));
        }
    }
    std::vector<int> card_for(loose_names.size(), -1);
    std::unordered_set<int> cards_paired;
    auto pair_up = [&](std::size_t n, int c) {
        if (card_for[n] >= 0 || cards_paired.count(c)) return;
        card_for[n] = c;
        cards_paired.insert(c);
    };
    {
        std::unordered_map<std::string, int> card_of_uid;
        std::unordered_map<std::uint64_t, std::vector<int>> cards_of_hash;
        for (int c : loose_cards) {
            const Card& card = cards[static_cast<std::size_t>(c)];
            if (!card.uid.empty()) card_of_uid.emplace(card.uid, c);
            cards_of_hash[record_hash(card.record())].push_back(c);
        }
        for (std::size_t n = 0; n < loose_names.size(); ++n)
            if (auto it = card_of_uid.find(loose_uids[n]); it != card_of_uid.end()) pair_up(n, it->second);
        for (std::size_t n = 0; n < loose_names.size(); ++n) {
            auto it = cards_of_hash.find(names[static_cast<std::size_t>(loose_names[n])].hash);
            if (it == cards_of_hash.end()) continue;
            for (int c : it->second)
                if (!cards_paired.count(c)) {
                    pair_up(n, c);
                    break;
                }
        }
        std::vector<NameRecord> both;
        std::vector<std::size_t> unpaired_names;
        std::vector<int> unpaired_cards;
        for (std::size_t n = 0; n < loose_names.size(); ++n)
            if (card_for[n] < 0) {
                unpaired_names.push_back(n);
                both.push_back(names[static_cast<std::size_t>(loose_names[n])].record);
            }
        for (int c : loose_cards)
            if (!cards_paired.count(c)) {
                unpaired_cards.push_back(c);
                both.push_back(cards[static_cast<std::size_t>(c)].record());
            }
        for (const LikelyPair& lp : likely_pairs(both)) {
            if (lp.first >= unpaired_names.size() || lp.second < unpaired_names.size()) continue;
            pair_up(unpaired_names[lp.first], unpaired_cards[lp.second - unpaired_names.size()]);
        }
    }
    for (std::size_t n = 0; n < loose_names.size(); ++n) {
        Pair pair;
        pair.name = loose_names[n];
        pair.card = card_for[n];
        if (pair.card >= 0) {
            const Card& card = cards[static_cast<std::size_t>(pair.card)];
            pair.uid = card.uid.empty() || !KeptUids::keepable(card.uid) ? loose_uids[n] : card.uid;
            if (!same_fields(names[static_cast<std::size_t>(pair.name)].record, card.record())) pair.conflict = true;
            pair.why = "paired";
        } else {
            pair.uid = loose_uids[n];
            pair.write = Pair::to_card;
        }
        pairs.push_back(std::move(pair));
    }
    std::vector<int> cards_left;
    for (int c : loose_cards) {
        if (cards_paired.count(c)) continue;
        Pair pair;
        pair.card = c;
        const Card& card = cards[static_cast<std::size_t>(c)];
        pair.uid = KeptUids::keepable(card.uid) ? card.uid : uid_of_name(card.record()[namefile::F_NAME]);
        pair.write = Pair::to_name;
        pairs.push_back(std::move(pair));
    }

    // Conflicts settled as asked.
    for (Pair& p : pairs) {
        if (!p.conflict || options.prefer == Prefer::none) continue;
        p.write = options.prefer == Prefer::file ? Pair::to_card : Pair::to_name;
        p.conflict = false;
        p.why = options.prefer == Prefer::file ? "settled for the name file" : "settled for the card";
    }

    // Room: the names the file can still take.
    int room = namefile::MAX_NAMES;
    if (file) {
        room = std::min(namefile::MAX_NAMES - static_cast<int>(names.size()),
                        namefile::MAX_NAMES + 1 - namefile::new_name_position(file->names));
    }
    long left_for_room = 0;
    {
        int new_names = 0;
        for (Pair& p : pairs) {
            if (p.write != Pair::to_name || p.name >= 0) continue;
            if (new_names < room) {
                ++new_names;
            } else {
                p.write = Pair::none;
                p.card = -1 - p.card;  // marked: left in the folder
                ++left_for_room;
            }
        }
    }

    // The report, and (unless a dry run) the writes: cards first, then the
    // names, then the state.
    Report report;
    int status = EXIT_OK;
    bool failed = false;
    // Cards.
    for (Pair& p : pairs) {
        if (p.card < -1 || failed) continue;
        if (p.delete_card) {
            const Card& card = cards[static_cast<std::size_t>(p.card)];
            report.add("deleted from the cards", shown_name(card.record()) + " (" + harmless(card.file) + ")");
            if (!options.dry_run) before_write();
            if (!options.dry_run && ::unlinkat(dir.get(), card.file.c_str(), 0) != 0 && errno != ENOENT) {
                err << "kvatool: " << folder_shown << "/" << harmless(card.file)
                    << ": cannot be deleted: " << system_words(errno) << "\n";
                failed = true;
            }
            continue;
        }
        if (p.write != Pair::to_card) continue;
        const NameRecord& r = names[static_cast<std::size_t>(p.name)].record;
        const bool had_card = p.card >= 0;
        report.add(had_card ? "changed in the cards" : "added to the cards",
                   shown_name(r) + (p.why.empty() || p.why == "paired" ? "" : " (" + p.why + ")"));
        if (options.dry_run) continue;
        std::string bytes;
        std::string file_name;
        if (had_card) {
            Card& card = cards[static_cast<std::size_t>(p.card)];
            file_name = card.file;
            std::optional<std::string> old = card_bytes(dir.get(), card.file, folder_shown, err);
            if (!old) {
                failed = true;
                continue;
            }
            bytes = rewritten_card(*old, r, p.uid, home);
        } else {
            append_vcard_of_record(bytes, r, p.uid);
            file_name = new_card_file(p.uid, [&](const std::string& name) {
                struct stat st {};
                return files_made.count(name) > 0 || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            });
            files_made.insert(file_name);
            Card card;
            card.file = file_name;
            cards.push_back(std::move(card));
            p.card = static_cast<int>(cards.size()) - 1;
        }
        platform::OutputBar bar{};
        before_write();
        const int failure = platform::replace_entry(dir.get(), file_name, bytes, false, bar);
        if (failure != 0) {
            err << "kvatool: " << folder_shown << "/" << harmless(file_name) << ": cannot be written: "
                << (failure < 0 ? platform::output_bar_words(bar) : system_words(failure)) << "\n";
            failed = true;
            continue;
        }
        Card& card = cards[static_cast<std::size_t>(p.card)];
        struct stat st {};
        if (::fstatat(dir.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) card.stamp = stamp_of(st);
        card.hash = text_hash(bytes);
        card.record() = r;
    }
    // Names.
    bool names_written = false;
    if (!failed) {
        // A dry run into a name file not made yet only tells.
        std::unique_ptr<namefile::NameIndex> none;
        if (!file) none = std::make_unique<namefile::NameIndex>();
        namefile::NameIndex& n = file ? file->names : *none;
        try {
            for (Pair& p : pairs) {
                if (p.card < -1) continue;
                if (p.delete_name) {
                    Name& name = names[static_cast<std::size_t>(p.name)];
                    report.add("deleted from the names", shown_name(name.record));
                    if (options.dry_run) continue;
                    before_write();
                    if (const auto w = namefile::delete_name(n, name.pos, NameRecord{}); w != namefile::WriteOutcome::written) {
                        err << "kvatool: " << shown << ": " << refused_write_words(w) << "\n";
                        failed = true;
                        break;
                    }
                    names_written = true;
                    continue;
                }
                if (p.write != Pair::to_name) continue;
                const NameRecord& r = cards[static_cast<std::size_t>(p.card)].record();
                err << cards[static_cast<std::size_t>(p.card)].notes;
                const bool had_name = p.name >= 0;
                report.add(had_name ? "changed in the names" : "added to the names",
                           shown_name(r) + (p.why.empty() || p.why == "paired" ? "" : " (" + p.why + ")"));
                if (options.dry_run) continue;
                int pos = had_name ? names[static_cast<std::size_t>(p.name)].pos : 0;
                before_write();
                const namefile::WriteOutcome w =
                    namefile::write_name(n, pos, r, had_name ? namefile::NewName::none : namefile::NewName::plain);
                if (w == namefile::WriteOutcome::full) {
                    p.write = Pair::none;
                    p.card = -1 - p.card;
                    ++left_for_room;
                    continue;
                }
                if (w != namefile::WriteOutcome::written) {
                    err << "kvatool: " << shown << ": " << refused_write_words(w) << "\n";
                    failed = true;
                    break;
                }
                names_written = true;
                if (!had_name) {
                    Name name;
                    name.pos = pos;
                    name.slot = std::abs(static_cast<int>(n.at(pos).slot));
                    names.push_back(std::move(name));
                    p.name = static_cast<int>(names.size()) - 1;
                }
                Name& name = names[static_cast<std::size_t>(p.name)];
                name.record = r;
                name.hash = record_hash(r);
            }
            if (file && !options.dry_run && (names_written || fresh || rebuilt)) {
                int first = 1;
                namefile::sort_alpha(n, first);
                before_write();
                if (namefile::store_index(n) != namefile::StoreOutcome::stored) {
                    err << "kvatool: " << shown << ": the index could not be stored\n";
                    failed = true;
                }
            }
        } catch (const platform::DeviceError& e) {
            err << "kvatool: " << shown << ": " << error_words(e.number()) << "\n";
            failed = true;
        }
    }
    for (const Pair& p : pairs) {
        if (p.conflict) {
            const NameRecord& a = names[static_cast<std::size_t>(p.name)].record;
            const NameRecord& b = cards[static_cast<std::size_t>(p.card)].record();
            const std::string fields = differing_fields(a, b);
            report.add("conflict", shown_name(a) + " (" + fields +
                                       (fields.find(',') == std::string::npos ? " differs" : " differ") +
                                       ": the name file keeps its version and the card " +
                                       harmless(cards[static_cast<std::size_t>(p.card)].file) +
                                       " its own; --prefer file or --prefer cards settles it)");
        } else if (p.why == "paired" && p.write == Pair::none && p.name >= 0 && p.card >= 0) {
            report.add("paired", shown_name(names[static_cast<std::size_t>(p.name)].record));
        }
    }

    err << transliteration_note();
    if (options.dry_run) out << "kvatool: dry run: nothing was changed; a sync of " << shown << " with "
                             << folder_shown << " would do this:\n";
    else out << "kvatool: " << shown << " synced with " << folder_shown << ":\n";
    report.tell(out);
    if (report.empty()) out << "  nothing changed on either side\n";
    if (left_for_room > 0) {
        err << "kvatool: " << INDEX_FULL_WORDS << "; " << left_for_room << (left_for_room == 1 ? " card is" : " cards are")
            << " left in " << folder_shown << " and not taken into the names\n";
        status = EXIT_FAILED;
    }
    if (failed) {
        err << "kvatool: the sync stopped; what was done is kept, and the next sync finishes the job\n";
        return EXIT_FAILED;
    }
    if (options.dry_run) return status;

    // The state, replaced whole last (after the UIDs below), when it changed.
    State next;
    next.folder = folder;
    for (const Pair& p : pairs) {
        if (p.hold) {
            next.entries.push_back(state.entries[static_cast<std::size_t>(p.state)]);
            continue;
        }
        if (p.delete_card || p.delete_name || p.name < 0 || p.card < 0) continue;
        const Name& name = names[static_cast<std::size_t>(p.name)];
        const Card& card = cards[static_cast<std::size_t>(p.card)];
        StateEntry e;
        e.slot = name.slot;
        e.uid = p.uid;
        e.record = name.hash;
        const StateEntry* old = p.state >= 0 ? &state.entries[static_cast<std::size_t>(p.state)] : nullptr;
        const bool same_record = old && old->record == name.hash;
        e.name = same_record ? old->name : name_hash(name.record);
        e.address = same_record ? old->address : address_hash(name.record);
        e.card = card.file;
        e.card_hash = card.hash;
        e.stamp = card.stamp;
        e.conflict = p.conflict;
        if (p.write == Pair::none && !card.read && p.state >= 0) {
            e.card_hash = state.entries[static_cast<std::size_t>(p.state)].card_hash;
        }
        next.entries.push_back(std::move(e));
    }
    // The UIDs of the cards, kept where an export finds them, so that an
    // export gives each name the UID of its card: the names whose UID is
    // not their own (uid_of_name), in the order of the sorted file.
    const std::string next_text = state_text(next);
    if (file && next_text != state.text) {
        std::unordered_map<int, std::string> uid_of_slot;
        for (const Pair& p : pairs)
            if (!p.delete_card && !p.delete_name && p.name >= 0 && p.card >= 0)
                uid_of_slot[names[static_cast<std::size_t>(p.name)].slot] = p.uid;
        // The names as this sync left them, from memory: each slot's latest
        // name (a slot freed by a deletion may have gone to a new one).
        std::unordered_map<int, const Name*> name_now;
        for (const Name& name : names) name_now[name.slot] = &name;
        std::vector<std::string> order;
        std::unordered_map<std::string, std::vector<std::string>> uids_of;
        const namefile::NameIndex& n = file->names;
        for (int p = 1; p <= n.entry_count; ++p) {
            if (namefile::is_deleted(n.at(p))) continue;
            const auto found = name_now.find(std::abs(static_cast<int>(n.at(p).slot)));
            if (found == name_now.end()) continue;  // a slot that holds no name
            const std::string text(trimmed_field(found->second->record, namefile::F_NAME));
            std::vector<std::string>& list = uids_of[text];
            if (list.empty()) order.push_back(text);
            const auto it = uid_of_slot.find(found->first);
            list.push_back(it != uid_of_slot.end() ? it->second : kept.uid_for(text, static_cast<int>(list.size())));
        }
        KeptUids all;
        for (const std::string& text : order) {
            const std::vector<std::string>& list = uids_of[text];
            bool own = true;
            for (std::size_t i = 0; i < list.size() && own; ++i) own = list[i] == uid_of_name(text, static_cast<int>(i));
            if (own) continue;
            for (const std::string& uid : list) all.add(text, uid);
        }
        const std::string uid_path = uid_file_of(name_path);
        if (all.text() != kept.text()) {
            before_write();
            platform::OutputBar bar{};
            if (all.empty() ? ::unlink(uid_path.c_str()) != 0 && errno != ENOENT
                            : platform::replace_file(uid_path, all.text(), false, bar) != 0)
                err << "kvatool: " << harmless(uid_path)
                    << ": the UIDs of the cards could not be kept; an export gives those names UIDs of their own\n";
        }
    }

    if (next_text == state.text) return status;  // nothing to keep anew
    platform::OutputBar bar{};
    before_write();
    const int failure = platform::replace_file(state_path, next_text, false, bar);
    if (failure != 0) {
        err << "kvatool: " << harmless(state_path) << ": cannot be written: "
            << (failure < 0 ? platform::output_bar_words(bar) : system_words(failure))
            << "; the next sync pairs the names and cards again\n";
        return EXIT_FAILED;
    }
    return status;
}

}  // namespace kva::kvatool
