#pragma once
// Small steps the name-file tests share: opening a file as retrieve does,
// adding and deleting names as the editor does, and reading back what a
// file holds.
#include <set>
#include <string>
#include <vector>

#include "namefile/index_io.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"
#include "namefile/sort_keys.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::test {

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

// The NAME texts (trailing blanks dropped) of the names the index lists,
// in index order; deleted ones left out.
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

// True when no slot is held by two entries, the deleted entries after the
// count included.
inline bool slots_distinct(const Session& s) {
    std::set<int> seen;
    for (int p = 1; p <= namefile::INDEX_POSITIONS; ++p) {
        int slot = s.names.at(p).slot;
        if (slot == 0) continue;
        if (p > s.names.entry_count && s.names.at(p).alpha_key != namefile::DELETED_MARK) continue;
        if (!seen.insert(slot < 0 ? -slot : slot).second) return false;
    }
    return true;
}

}  // namespace kva::test
