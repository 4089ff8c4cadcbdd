#pragma once
// Small steps the name-file tests share: the name file through the
// library alone (LibraryFile), opening a file as retrieve does and adding
// and deleting names as the editor does (on a Session), and reading back
// what a file holds.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editing/name_file.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "platform/shared/device_error.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "support/fake_platform.h"

namespace kva::test {

// The NAME texts (trailing blanks dropped) of the names the index lists,
// in index order; deleted ones left out.
inline std::vector<std::string> names_listed(const namefile::NameIndex& names) {
    std::vector<std::string> out;
    for (int p = 1; p <= names.entry_count; ++p) {
        if (names.at(p).alpha_key == namefile::DELETED_MARK) continue;
        namefile::NameRecord r;
        namefile::read_name(names, p, r);
        std::string name = r[namefile::F_NAME];
        namefile::trim_right(name);
        out.push_back(name);
    }
    return out;
}

// True when no slot is held by two entries, the deleted entries after the
// count included.
inline bool slots_distinct(const namefile::NameIndex& names) {
    std::set<int> seen;
    for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) {
        int slot = names.at(p).slot;
        if (slot == 0) continue;
        if (p > names.entry_count && names.at(p).alpha_key != namefile::DELETED_MARK) continue;
        if (!seen.insert(slot < 0 ? -slot : slot).second) return false;
    }
    return true;
}

// The name file through the library alone, as kvatool and the interactive
// layer call it: an index on a fake disk, each step returning what the
// library says it did (a device failure throws DeviceError).
struct LibraryFile {
    FakeDisk disk;
    namefile::NameIndex names;
    int pos = 1;  // the position the last write gave its name

    namefile::OpenOutcome open(const std::string& name, namefile::OpenMode mode = namefile::OPEN_EXISTING) {
        namefile::clear_index(names);
        names.file_name = name;
        return namefile::open_name_file(disk, names, mode);
    }
    namefile::WriteOutcome write(int at, const namefile::NameRecord& r) {
        pos = at;
        return namefile::write_name(names, pos, r, namefile::NewName::none);
    }
    namefile::WriteOutcome add_record(const namefile::NameRecord& r,
                                      namefile::NewName kind = namefile::NewName::plain) {
        return namefile::write_name(names, pos, r, kind);
    }
    // A new name with the keys given (5 and 6 characters).
    namefile::WriteOutcome add(const std::string& name, const std::string& alpha, const std::string& zip,
                               namefile::NewName kind = namefile::NewName::plain) {
        namefile::NameRecord r;
        r[namefile::F_NAME] = name;
        r[namefile::F_ALPHA_KEY] = alpha;
        r[namefile::F_ZIP_KEY] = zip;
        return add_record(r, kind);
    }
    // A new name as typed on the form, its keys made from its fields.
    namefile::WriteOutcome add_typed(const std::string& name) {
        namefile::NameRecord r;
        r[namefile::F_NAME] = name;
        namefile::make_alpha_key(r);
        namefile::make_zip_key(r);
        return add_record(r);
    }
    // The name at at rewritten as a deleted record, its entry keeping the slot.
    namefile::WriteOutcome delete_at(int at) {
        namefile::NameRecord r = read(at);
        r[namefile::F_NAME] = "|DEL|";
        r[namefile::F_ALPHA_KEY] = "|DEL|";
        r[namefile::F_ZIP_KEY] = "|DEL|";
        return write(at, r);
    }
    namefile::NameRecord read(int at) const {
        namefile::NameRecord r;
        namefile::read_name(names, at, r);
        return r;
    }
    namefile::SortOutcome sort_alpha() {
        int at = 1;
        return namefile::sort_alpha(names, at);
    }
    namefile::StoreOutcome store() { return namefile::store_index(names); }
    std::vector<std::string> listed() const { return names_listed(names); }
    std::multiset<std::string> listed_set() const {
        const std::vector<std::string> l = listed();
        return {l.begin(), l.end()};
    }
};

// The number of the DeviceError f throws, if it throws one.
template <class F>
std::optional<int> device_error_of(F&& f) {
    try {
        f();
    } catch (const platform::DeviceError& e) {
        return e.number();
    }
    return std::nullopt;
}

inline void open_file(Session& s, const std::string& name, namefile::OpenMode mode = namefile::OPEN_EXISTING) {
    editing::clear_index(s);
    s.names.file_name = name;
    editing::open_name_file(s, mode);
}

// Saves a new name with the keys given (5 and 6 characters).
inline void add_name(Session& s, const std::string& name, const std::string& alpha, const std::string& zip,
                     int add_mode = 1) {
    auto& r = s.editor.current_record;
    r.clear();
    r[namefile::F_NAME] = name;
    r[namefile::F_ALPHA_KEY] = alpha;
    r[namefile::F_ZIP_KEY] = zip;
    s.editor.add_mode = add_mode;
    editing::write_current_record(s);
    s.editor.add_mode = 0;
}

// Saves a new name as the editor does, its keys made from its fields.
inline void add_record(Session& s, const namefile::NameRecord& r) {
    s.editor.current_record = r;
    namefile::make_alpha_key(s.editor.current_record);
    namefile::make_zip_key(s.editor.current_record);
    s.editor.add_mode = 1;
    editing::write_current_record(s);
    s.editor.add_mode = 0;
}

// Deletes the name at pos as the editor does: the record rewritten as a
// deleted record, its entry keeping the slot.
inline void delete_at(Session& s, int pos) {
    s.editor.current_pos = pos;
    editing::read_current_record(s);
    auto& r = s.editor.current_record;
    r[namefile::F_NAME] = "|DEL|";
    r[namefile::F_ALPHA_KEY] = "|DEL|";
    r[namefile::F_ZIP_KEY] = "|DEL|";
    s.editor.add_mode = 0;
    editing::write_current_record(s);
}

// The names the index lists, read through the interactive layer as the
// editor reads them.
inline std::vector<std::string> names_listed(Session& s) {
    std::vector<std::string> out;
    for (int p = 1; p <= s.names.entry_count; ++p) {
        if (s.names.at(p).alpha_key == namefile::DELETED_MARK) continue;
        s.editor.current_pos = p;
        editing::read_current_record(s);
        std::string name = s.editor.current_record[namefile::F_NAME];
        namefile::trim_right(name);
        out.push_back(name);
    }
    return out;
}

// The NAME texts (trailing blanks dropped) of the name records the bytes
// of a file hold, deleted ones left out: records 2 to 20 of each block of
// 20 whose first byte is not zero.
inline std::multiset<std::string> names_on_disk(const std::string& bytes) {
    std::multiset<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += 256) {
        if (at / 256 % 20 == 0 || bytes[at] == '\0') continue;
        std::string name = bytes.substr(at, 30);
        namefile::trim_right(name);
        if (name != "|DEL|") out.insert(name);
    }
    return out;
}

inline bool slots_distinct(const Session& s) { return slots_distinct(s.names); }

}  // namespace kva::test
