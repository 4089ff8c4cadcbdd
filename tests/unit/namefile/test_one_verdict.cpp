// One judgement of a stored index: kvatool check and the open of a name
// file say the same of every damaged file the tests make.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvatool/path_file.h"
#include "namefile/index_io.h"
#include "support/kvatool_run.h"
#include "unit/namefile/damaged_files.h"
#include "unit/namefile/hand_bytes.h"

namespace kva::namefile {
namespace {

using test::DamagedFile;
using test::HandFile;
using test::padded_name;

// A common scale for two judges that answer differently: of_open turns an enum into it, of_check
// the words of a printed report.
enum class Verdict { as_stored, sorted, rebuilt, not_a_name_file };

const char* text(Verdict v) {
    switch (v) {
        case Verdict::as_stored: return "taken as stored";
        case Verdict::sorted: return "sorted";
        case Verdict::rebuilt: return "rebuilt";
        case Verdict::not_a_name_file: return "not a name file";
    }
    return "?";
}

Verdict of_open(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::created:
        case OpenOutcome::loaded: return Verdict::as_stored;
        case OpenOutcome::resorted: return Verdict::sorted;
        case OpenOutcome::rebuilt: return Verdict::rebuilt;
        case OpenOutcome::not_a_name_file: return Verdict::not_a_name_file;
    }
    return Verdict::not_a_name_file;
}

// What kvatool check's report says of the stored index (its size aside).
Verdict of_check(const std::string& report) {
    // The order of the questions matters, as one report may hold several of these phrases. Grounds
    // for a rebuild are looked for before grounds for a sort, and the general "intact: no" only
    // after both, so that it does not hide a sort.
    auto says = [&](const char* words) { return report.find(words) != std::string::npos; };
    if (says("  not a name file")) return Verdict::not_a_name_file;
    if (says("stored index: out of date") || says("which holds no name") || says("differ from those of slot"))
        return Verdict::rebuilt;
    if (says("out of alphabetical order") || says("opening keys it anew and sorts")) return Verdict::sorted;
    if (says("stored index intact: no, ")) return Verdict::rebuilt;
    if (says("stored index intact: yes") && says("agrees with the name records: yes")) return Verdict::as_stored;
    // A report with none of the known phrases ends here too, so a change in check's wording shows
    // up as a disagreement on files that open as name files.
    return Verdict::not_a_name_file;
}

// Al Adams at slot 1, Bo Baker at slot 2, listed in the order given.
HandFile stored(std::vector<int> order) {
    HandFile f;
    f.tag(1).size(256);
    // Slots 1 and 2 lie in records 2 and 3, because record 1 is the index.
    f.name(2, padded_name("Al Adams"), "ADAMS", "02118 ").name(3, padded_name("Bo Baker"), "BAKER", "97045 ");
    int i = 1;
    for (int slot : order)
        f.entry(1, i++, static_cast<std::uint8_t>(slot), 0, slot == 1 ? "ADAMS" : "BAKER", slot == 1 ? "02118 " : "97045 ");
    // The end marker takes the entry after the last one listed, entry 3 when both names are given.
    return f.entry(1, i, 0, 0, "|||||", "      ");
}

TEST(OneVerdict, CheckAndOpenSayTheSameOfEveryDamagedFile) {
    std::vector<DamagedFile> files = test::two_names_damaged();
    // Each case built on stored() is a sound file with later writes laid over it. A size of 2 *
    // 256 + 200 ends inside record 3, which is Bo Baker's.
    const std::vector<DamagedFile> more = {
        {"sound", stored({1, 2})},
        {"sound, its last record cut short", stored({1, 2}).size(2 * 256 + 200)},
        {"out of date", stored({1, 2}).bad_mark()},
        {"out of date and cut short", stored({1, 2}).bad_mark().size(2 * 256 + 40)},
        {"out of alphabetical order", stored({2, 1})},
        {"a postal code key not the record's", stored({1, 2}).entry(1, 1, 1, 0, "ADAMS", "99999 ")},
        {"a name key not the record's", stored({1, 2}).entry(1, 2, 2, 0, "BAKEZ", "97045 ")},
        {"a listed record zeroed at its start", stored({1, 2}).put(test::rec(3), std::string(20, '\0'))},
        {"a listed record holding a deletion", stored({1, 2}).name(3, padded_name("|DEL|"), "|DEL|", "|DEL| ")},
        {"a name the index does not list", stored({1, 2}).name(4, padded_name("Cy Cole"), "COLE ", "000000")},
        {"the end marker moved forward", stored({1, 2}).entry(1, 2, 0, 0, "|||||", "      ")},
        {"a name of old under a mark's key",
         stored({1, 2}).name(3, padded_name("Joe |DEL|"), "|DEL|", "000000").entry(1, 2, 2, 0, "|DEL|", "000000")},
        {"no name file's tag", HandFile{}.size(256)},
        {"text", HandFile{}.put(0, std::string(600, 'x'))},
    };
    files.insert(files.end(), more.begin(), more.end());
    for (const DamagedFile& c : files) {
        test::TempDir dir;
        const std::string path = dir.file("NAMES");
        test::write_file(path, c.file.bytes);

        kvatool::PathDisk disk(true, false);
        NameIndex names;
        names.file_name = path;
        const Verdict opened = of_open(open_name_file(disk, names, OPEN_EXISTING));
        // The name file is closed before check is run on the same path, so the two judge it one
        // after the other.
        close_name_file(names);
        const test::Result check = test::kvatool({"check", path});
        // One side is made a std::string so that the words are compared, not two pointers.
        EXPECT_EQ(text(of_check(check.out)), std::string(text(opened))) << c.what << "\n" << check.out << check.err;
        // Check also wants whole records: a sound index in a file of 712 bytes, 200 past a
        // record's end, opens as stored but does not give EXIT_OK.
        EXPECT_EQ(check.status == kvatool::EXIT_OK, opened == Verdict::as_stored && c.file.bytes.size() % 256 == 0)
            << c.what << "\n" << check.out;
        // Sorting or rebuilding on open therefore changes the index in memory only; the file keeps
        // its damage, and check sees the same bytes.
        EXPECT_EQ(test::read_file(path), c.file.bytes) << c.what << ": both only read";
    }
}

}  // namespace
}  // namespace kva::namefile
