#pragma once
// For kvatool's tests: a name of a name file changed in place, through the
// name-file library, as the program's editor would change it.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvatool/name_files.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"

namespace kva::test {

// Changes the name of the name file at path whose NAME field is name (which may
// delete it: NAME "|DEL|"), as the program would.
template <typename Change>
void change_name(const std::string& path, const std::string& name, Change change) {
    std::ostringstream err;
    auto file = kvatool::opened(path, namefile::OPEN_EXISTING, false, false, err);
    ASSERT_TRUE(file) << err.str();
    namefile::NameIndex& n = file->names;
    for (int p = 1; p <= n.entry_count; ++p) {
        namefile::NameRecord r;
        if (namefile::is_deleted(n.at(p)) || !namefile::read_name(n, p, r)) continue;
        std::string t = r[namefile::F_NAME];
        namefile::trim_right(t);
        if (t != name) continue;
        change(r);
        namefile::make_alpha_key(r);
        namefile::make_zip_key(r);
        if (r[namefile::F_NAME] == "|DEL|") {
            r[namefile::F_ALPHA_KEY] = "|DEL|";
            r[namefile::F_ZIP_KEY] = "|DEL| ";
        }
        ASSERT_EQ(namefile::write_name(n, p, r, namefile::NewName::none), namefile::WriteOutcome::written);
        ASSERT_EQ(namefile::store_index(n), namefile::StoreOutcome::stored);
        return;
    }
    FAIL() << "no name " << name;
}

}  // namespace kva::test
