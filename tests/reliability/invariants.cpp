/*
 * Checks the program's state at its menu in three widening steps: the index in memory by itself,
 * that index against the bytes of its file, and the index against what a second session loads from
 * the same bytes. MenuChecker runs the steps in that order and then looks at the other files and
 * the printouts, leaving out the disk steps while neither the index nor the files have changed.
 * Files are opened only in a fresh rig holding a copy of the disk, so a check does not alter the
 * session or the disk it judges. The later steps pass over faults an earlier one has told.
 */
#include "reliability/invariants.h"
#include "editing/name_file.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/settings.h"
#include "reliability/harness_files.h"

namespace kva::reliability {

namespace {

using namefile::MAX_NAMES;
using namefile::NameRecord;

// The sign of a slot marks a selected name, so 12 and -12 are both slot 12.
int slot_of(const namefile::IndexEntry& e) { return std::abs(static_cast<int>(e.slot)); }

// Cuts as well as pads: the result has exactly the given width, so a key kept in memory without
// trailing blanks compares equal to the fixed-width field of a record.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is a pair of quotes with nothing between.
std::string quoted(const std::string& name) {
    std::string t = name.substr(0, name.find_last_not_of(' ') + 1);
    return "\"" + t + "\"";
}

// Index positions that hold a slot: the count, and the deleted entries
// after it that keep their free slots.
bool holds_slot(const namefile::NameIndex& n, int p) {
    const auto& e = n.at(p);
    if (e.slot == 0) return false;
    // A live entry beyond the count is not taken as holding its slot; index_problems reports it
    // separately.
    return p <= n.entry_count || namefile::is_deleted(e);
}

// Ordered by the fields alone, and a multiset so that two records with equal fields still count as
// two. The plus sign turns the lambda into the plain function pointer that the set's type names.
std::multiset<NameRecord, bool (*)(const NameRecord&, const NameRecord&)> record_set() {
    return std::multiset<NameRecord, bool (*)(const NameRecord&, const NameRecord&)>(
        +[](const NameRecord& a, const NameRecord& b) { return a.fields < b.fields; });
}

// The names the index lists, read from the disk's bytes of its file.
std::vector<NameRecord> names_of_index(const namefile::NameIndex& n, const std::string& bytes) {
    std::vector<NameRecord> out;
    // The index supplies only the slots and their order; the fields come from the bytes, so two
    // indexes read against the same bytes differ only in the slots they list.
    for (int p = 1; p <= n.entry_count; ++p)
        if (!namefile::is_deleted(n.at(p))) out.push_back(record_at(bytes, slot_of(n.at(p))));
    return out;
}

// A name the fake disk rejects gives an empty key, so that a bad file name in the session does not
// end the check with an exception.
std::string file_key(const std::string& file_name) {
    try {
        return test::FakeDisk::key(file_name);
    } catch (const platform::DeviceError&) {
        return {};
    }
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Accepts every file, which is why its row must stay the last of FILE_KINDS.
bool is_name_file_key(const std::string&, const std::string&) { return true; }

// Compares only the end of the key, so a drive in front of the name makes no difference.
bool is_settings_key(const std::string& key, const std::string&) {
    return key.ends_with(namefile::SETTINGS_FILE);
}

// The settings file is always whole: one settings line of 130 bytes.
std::vector<std::string> settings_file_problems(const std::string& key, const std::string& bytes) {
    // The 130 bytes include the line end, which leaves 128 for the settings themselves.
    if (bytes.size() == 130 && bytes.ends_with("\r\n")) return {};
    return {key + " is not one whole settings line (" + std::to_string(bytes.size()) + " bytes)"};
}

bool is_harness_file(const std::string&, const std::string& bytes) { return is_harness_text(bytes); }
// For kinds whose is_kind has already compared the whole text, so nothing is left to check.
std::vector<std::string> no_problems(const std::string&, const std::string&) { return {}; }

std::vector<std::string> name_file_problems(const std::string& key, const std::string& bytes) {
    if (bytes.empty()) return {};  // created, never given a name
    // The file is opened on a disk that holds nothing else, so no other file can affect the
    // outcome.
    Listing listing = list_file({{key, bytes}}, key);
    if (!listing.opened) return {key + " does not open (message " + std::to_string(listing.message) + ")"};
    return {};
}

}  // namespace

NameRecord record_at(std::string_view bytes, int slot) {
    // Starts as zeros, so a record the file's end cuts short is filled up with zero bytes, and a
    // slot wholly past the end reads as holding no name.
    platform::RecordBytes raw{};
    const std::size_t start = static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES;
    for (std::size_t i = 0; i < raw.size() && start + i < bytes.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(bytes[start + i]);
    return namefile::decode_name_record(raw);
}

bool holds_name(const NameRecord& r) { return namefile::slot_content(r) == namefile::SlotContent::name; }

std::vector<std::string> index_problems(const Session& s) {
    std::vector<std::string> problems;
    const auto& n = s.names;
    if (n.file_state == namefile::NO_FILE) {
        // With no file in memory the index holds nothing (M and F would
        // print what it held).
        int held = 0;
        // Counts over every position, not just up to entry_count, so that slots left behind under
        // a count of 0 are found.
        for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) held += n.at(p).slot != 0;
        if (n.entry_count != 0 || n.name_count != 0 || n.selected_count != 0 || held != 0)
            problems.push_back("no file in memory, yet the index holds " + std::to_string(held) + " slots (count " +
                               std::to_string(n.entry_count) + ", names " + std::to_string(n.name_count) + ")");
        return problems;
    }
    // The count decides below which entries are live, so with a count out of range the other
    // comparisons would mean nothing and only this problem is told.
    if (n.entry_count < 0 || n.entry_count > MAX_NAMES) {
        problems.push_back("entry_count " + std::to_string(n.entry_count) + " out of range");
        return problems;
    }
    // Slot to the first position that holds it. A failed emplace leaves that position in place, so
    // slot 7 at positions 2 and 5 is told as held by 2 and 5.
    std::map<int, int> holder;
    int live = 0, selected = 0;
    for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) {
        const auto& e = n.at(p);
        if (p > n.entry_count && e.slot != 0 && !namefile::is_deleted(e))
            problems.push_back("position " + std::to_string(p) + " beyond the count holds a name (slot " +
                               std::to_string(e.slot) + ")");
        if (!holds_slot(n, p)) continue;
        const int slot = slot_of(e);
        if (slot < 1 || slot > MAX_NAMES) problems.push_back("position " + std::to_string(p) + " holds slot " + std::to_string(slot));
        if (auto [it, fresh] = holder.emplace(slot, p); !fresh)
            problems.push_back("slot " + std::to_string(slot) + " held by positions " + std::to_string(it->second) +
                               " and " + std::to_string(p));
        // Deleted entries keep a slot but are not names. Three entries with slots 4, -9 and a
        // deleted 2 give live 2 and selected 1, which name_count and selected_count must match.
        if (p <= n.entry_count && !namefile::is_deleted(e)) {
            ++live;
            if (e.slot < 0) ++selected;
        } else if (e.slot < 0) {
            problems.push_back("deleted entry at position " + std::to_string(p) + " is selected");
        }
    }
    if (n.name_count != live)
        problems.push_back("name_count " + std::to_string(n.name_count) + " but the index holds " + std::to_string(live) + " names");
    if (n.selected_count != selected)
        problems.push_back("selected_count " + std::to_string(n.selected_count) + " but " + std::to_string(selected) +
                           " names are selected");
    if (s.editor.add_mode != 0) problems.push_back("add_mode " + std::to_string(s.editor.add_mode) + " at the menu");
    return problems;
}

// Goes both ways: first from each entry to its record, noting the slots in held, then from each
// record on disk back to held, to find names the index has lost.
std::vector<std::string> disk_problems(const Session& s, const Files& files) {
    std::vector<std::string> problems;
    const auto& n = s.names;
    if (n.file_state == namefile::NO_FILE) return problems;
    auto it = files.find(file_key(n.file_name));
    if (it == files.end()) return {"the file in memory, " + n.file_name + ", is not on the disk"};
    const std::string& bytes = it->second;
    std::set<int> held;
    for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) {
        if (!holds_slot(n, p)) continue;
        const auto& e = n.at(p);
        const int slot = slot_of(e);
        // Already told by index_problems; such a slot has no record to read.
        if (slot < 1 || slot > MAX_NAMES) continue;
        // Noted before the record is judged, so a name in a deleted entry's slot is told once and
        // not again below as a name without an entry.
        held.insert(slot);
        const NameRecord r = record_at(bytes, slot);
        if (namefile::is_deleted(e)) {
            if (holds_name(r))
                problems.push_back("deleted entry at position " + std::to_string(p) + " has slot " + std::to_string(slot) +
                                   ", which holds the name " + quoted(r[namefile::F_NAME]));
            continue;
        }
        if (!holds_name(r)) {
            problems.push_back("the name at position " + std::to_string(p) + " (slot " + std::to_string(slot) +
                               ") is not on disk");
            continue;
        }
        if (padded(e.alpha_key, 5) != r[namefile::F_ALPHA_KEY] || padded(e.zip_key, 6) != r[namefile::F_ZIP_KEY])
            problems.push_back("position " + std::to_string(p) + " holds keys \"" + e.alpha_key + "\" \"" + e.zip_key +
                               "\", its record \"" + r[namefile::F_ALPHA_KEY] + "\" \"" + r[namefile::F_ZIP_KEY] + "\"");
    }
    for (int slot = 1; slot <= MAX_NAMES; ++slot) {
        const std::size_t start = static_cast<std::size_t>(namefile::record_number_of_slot(slot) - 1) * platform::RECORD_BYTES;
        // The file may be shorter than MAX_NAMES slots; the pass ends at the first slot that would
        // start at or past its end.
        if (start >= bytes.size()) break;
        const NameRecord r = record_at(bytes, slot);
        if (holds_name(r) && !held.count(slot))
            problems.push_back("slot " + std::to_string(slot) + " holds the name " + quoted(r[namefile::F_NAME]) +
                               ", which no entry of the index holds");
    }
    return problems;
}

Listing list_file(const Files& files, const std::string& file_name) {
    test::TestRig fresh;
    fresh.disk.files = files;
    Session& f = fresh.session;
    f.settings.beeps_off = 1;
    f.names.file_name = file_name;
    editing::open_name_file(f, namefile::OPEN_EXISTING);
    Listing out;
    out.message = f.areas.message_showing;
    out.opened = f.names.file_state != namefile::NO_FILE;
    // Read from the fresh rig's own disk, as the opening left it, and not from the files passed
    // in.
    if (out.opened) out.names = names_of_index(f.names, fresh.disk.files[file_key(file_name)]);
    return out;
}

std::vector<std::string> reopen_problems(const Session& s, const Files& files) {
    std::vector<std::string> problems;
    const auto& n = s.names;
    if (n.file_state == namefile::NO_FILE) return problems;
    const std::string key = file_key(n.file_name);
    auto it = files.find(key);
    if (it == files.end()) return problems;  // told by disk_problems
    // Read from the same bytes as the reopened names below, so any difference lies in which slots
    // the two indexes list.
    const std::vector<NameRecord> in_memory = names_of_index(n, it->second);

    test::TestRig fresh;
    fresh.disk.files = files;
    Session& f = fresh.session;
    f.settings.beeps_off = 1;
    f.names.file_name = n.file_name;
    editing::open_name_file(f, namefile::OPEN_EXISTING);
    if (f.names.file_state == namefile::NO_FILE) {
        // A file created and never given a name holds no bytes and is no
        // name file yet; anything else must open.
        if (!it->second.empty() || !in_memory.empty())
            problems.push_back(n.file_name + " does not open afresh (message " + std::to_string(f.areas.message_showing) + ")");
        return problems;
    }
    // Compared without regard to order; the index made by opening need not list the names in the
    // order of the one in memory.
    auto a = record_set(), b = record_set();
    a.insert(in_memory.begin(), in_memory.end());
    const std::vector<NameRecord> reopened = names_of_index(f.names, it->second);
    b.insert(reopened.begin(), reopened.end());
    if (a != b) {
        for (const NameRecord& r : a)
            if (!b.count(r)) problems.push_back("opened afresh, the file lacks " + quoted(r[namefile::F_NAME]));
        for (const NameRecord& r : b)
            if (!a.count(r)) problems.push_back("opened afresh, the file lists " + quoted(r[namefile::F_NAME]) + " as well");
        // Reached when both sides know the same records but in different numbers: one listed twice
        // in memory and once afresh is found by neither loop above.
        if (problems.empty()) problems.push_back("opened afresh, the file lists a name a different number of times");
    }
    // Only a stored file is held to the stricter rule that its index, too, comes back the same;
    // for one out of date the same names are enough.
    if (n.file_state == namefile::FILE_STORED && !it->second.empty()) {
        if (f.names.file_state != namefile::FILE_STORED)
            problems.push_back("stored, yet the file opens as out of date");
        using Entry = std::tuple<int, std::string, std::string>;
        // Compares slots and keys as a multiset, so the order of positions is not tested, and
        // slot_of drops the sign, so a selection in memory is no difference.
        auto entries = [](const namefile::NameIndex& x) {
            std::multiset<Entry> out;
            for (int p = 1; p <= namefile::stored_entry_count(x); ++p)
                out.emplace(slot_of(x.at(p)), padded(x.at(p).alpha_key, 5), padded(x.at(p).zip_key, 6));
            return out;
        };
        if (entries(n) != entries(f.names))
            problems.push_back("stored, yet the index reloaded differs from the one in memory");
    }
    return problems;
}

// The first row whose is_kind accepts a file judges it, so a new kind must go above the name file
// row, which accepts all.
const std::vector<FileKind> FILE_KINDS = {
    {"settings file", is_settings_key, settings_file_problems},
    // The letter and the manual, under their names or renamed: whole as
    // long as they hold their text.
    {"letter or manual", is_harness_file, no_problems},
    {"name file", is_name_file_key, name_file_problems},
};

std::vector<std::string> file_problems(const Files& files, const std::set<std::string>& foreign) {
    std::vector<std::string> problems;
    for (const auto& [key, bytes] : files)
        if (!foreign.count(key))
            for (const FileKind& kind : FILE_KINDS)
            if (kind.is_kind(key, bytes)) {
                append(problems, kind.problems(key, bytes));
                break;
            }
    return problems;
}

namespace {

// What the index in memory holds, as text to compare.
std::string index_digest(const Session& s) {
    // Covers what the disk checks read of the index, so an equal digest and equal files mean they
    // would find the same again. Slots keep their sign here, so merely selecting a name has them
    // run once more.
    const auto& n = s.names;
    std::string t = std::to_string(n.file_state) + " " + n.file_name + " " + std::to_string(n.entry_count);
    for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) {
        const auto& e = n.at(p);
        if (e.slot == 0 && p > n.entry_count) continue;
        t += "|" + std::to_string(p) + ":" + std::to_string(e.slot) + e.alpha_key + "/" + e.zip_key;
    }
    return t;
}

}  // namespace

std::vector<std::string> MenuChecker::problems(Rig& rig) {
    Session& s = rig.session();
    // Runs at every call, since it reads only memory; a fault in the counters, some of which the
    // digest leaves out, is therefore never skipped.
    std::vector<std::string> problems = index_problems(s);
    std::string index = index_digest(s);
    // True at the first call whatever the disk holds, because index_ starts empty and a digest has
    // at least its numbers and blanks.
    if (index != index_ || rig.disk.files != files_) {
        append(problems, disk_problems(s, rig.disk.files));
        append(problems, reopen_problems(s, rig.disk.files));
        // The file in memory was opened afresh just now.
        const std::string in_memory = s.names.file_state != namefile::NO_FILE ? file_key(s.names.file_name) : "";
        Files changed;
        for (const auto& [key, bytes] : rig.disk.files) {
            if (key == in_memory) continue;
            auto was = files_.find(key);
            // New files and files with other bytes; one that was deleted since the last call has
            // nothing to open.
            if (was == files_.end() || was->second != bytes) changed.emplace(key, bytes);
        }
        append(problems, file_problems(changed, rig.foreign_files));
        // Remembered even when problems were found, so a fault on the disk is told at the menu
        // where it appeared and not again at each later one.
        files_ = rig.disk.files;
        index_ = std::move(index);
    }
    // Outside the condition, since a printout may leave both disk and index as they were;
    // printouts_ itself remembers which pieces it has judged.
    append(problems, printouts_.new_problems(rig.printer));
    return problems;
}

}  // namespace kva::reliability
