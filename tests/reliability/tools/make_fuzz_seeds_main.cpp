// Writes the name-file seeds of the fuzz targets (tests/fuzz/make-seeds
// runs it): small name files made by the program's own code on the fake
// platform, sound ones and the damaged kinds a user may bring, each a few
// records long.
//
//   make_fuzz_seeds FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "namefile/index_io.h"
#include "editing/name_file.h"
#include "namefile/sorting.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace {

using namespace kva;

// Each row holds a name and three address lines, in the order save() copies them. There are 25
// rows, so no index passed to save() may go beyond 24. The literal "\xE1" "e" is split because e
// is a hex digit and would otherwise be read as part of the escape.
const char* const PEOPLE[][4] = {
    {"Ann Adams", "1 High Street", "Bath", "BA1 1AA"},      {"Bob *Baker Jr", "2 Low Road", "York", "YO1 7HH"},
    {"Cy Clark", "3 Mill Lane", "", "Leeds LS1 4AP"},        {"Dot Davis", "", "", ""},
    {"Ed Evans", "5 Elm Row", "Flat 2", "OR 97477"},         {"Flo Foster", "6 Oak Ave", "", "Springfield IL 62704"},
    {"Gus Green", "7 Ash Close", "", "75001 Paris"},         {"H\x81go H\x94hn", "8 Stra\xE1" "e", "", "10115 Berlin"},
    {"Ida Irving", "9 Pine St", "", "NY 10001"},             {"Jo Jones", "10 Bay Rd", "", "2000 Sydney"},
    {"Kit King", "11 Cove", "", ""},                         {"Lu Lewis", "12 Dell", "", "CF10 1AA"},
    {"Mo Moore", "13 Glen", "", "EH1 1YZ"},                  {"Ned Nash", "14 Holm", "", "BT1 5GS"},
    {"Olly Owen", "15 Isle", "", "LL55 4UR"},                {"Pat Price", "16 Knoll", "", "PL1 1AA"},
    {"Quin Quinn", "17 Lea", "", "D02 X285"},                {"Rae Roberts", "18 Mead", "", "SW1A 1AA"},
    {"Sam Smith", "19 Nook", "", "M1 1AE"},                  {"Tam Turner", "20 Oast", "", "B1 1AA"},
    {"Uma Upton", "21 Pike", "", "L1 8JQ"},                  {"Val Vance", "22 Quay", "", "S1 2HE"},
    {"Wyn Walker", "23 Rise", "", "NE1 7RU"},                {"Yan Young", "24 Shaw", "", "G1 1XQ"},
    {"Zed Zimmer", "25 Tor", "", "AB10 1XG"},
};

void save(Session& s, const char* const person[4], int i) {
    namefile::NameRecord r;
    r[namefile::F_NAME] = person[0];
    r[namefile::F_ADD1] = person[1];
    r[namefile::F_ADD2] = person[2];
    r[namefile::F_ADD3] = person[3];
    r[namefile::F_DEAR] = std::string("Dear ") + person[0];
    // Index 0 gives 555-0110 and index 24 gives 555-0134, so the number keeps its length over the
    // whole table.
    r[namefile::F_PHONE] = "555-01" + std::to_string(10 + i);
    // Every third person gets no code, so the seeds hold both empty and filled code fields. Index
    // 1 gives 38 and index 2 gives 75.
    r[namefile::F_CODE] = i % 3 == 0 ? "" : std::to_string(i * 37 % 9999 + 1);
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    test::add_record(s, r);
}

// The session reference is bound to a member of rig, so rig has to stay declared before it.
struct Maker {
    test::TestRig rig;
    Session& s = rig.session;
    explicit Maker(int names) {
        test::open_file(s, "A:NAMES", namefile::OPEN_NEW);
        for (int i = 0; i < names; ++i) save(s, PEOPLE[i], i);
        editing::sort_alpha(s);
    }
    // The index is stored first, so the returned bytes include it. The result is a copy of the
    // fake disk's file, which outlives a temporary Maker.
    std::string store() {
        editing::store_index(s);
        return rig.disk.files["A:NAMES"];
    }
};

void write(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    write(folder, "three.nam", Maker(3).store());
    const std::string full = Maker(25).store();
    write(folder, "twenty-five.nam", full);
    // The cut falls after 5220 bytes, which is twenty blocks of 256 bytes and 100 bytes of the
    // next, so the file ends inside a block.
    write(folder, "cut-short.nam", full.substr(0, 20 * 256 + 100));
    write(folder, "not-a-name-file.txt", "Dear friends,\r\nthis is a letter, not a name file.\r\n");
    write(folder, "empty.nam", "");
    {
        Maker m(0);
        write(folder, "no-names.nam", m.store());
    }
    {
        // Three names deleted, one of them last: their entries keep their
        // slots before the end marker.
        Maker m(25);
        for (int victim : {2, 10, 25}) test::delete_at(m.s, victim);
        editing::sort_alpha(m.s);
        kva::namefile::count_names(m.s.names);
        write(folder, "deleted.nam", m.store());
    }
    {
        // Names saved after the store: the file is marked out of date.
        Maker m(20);
        m.store();
        // Counting goes on from 20, so the late names are new people with their own phone numbers.
        for (int i = 20; i < 25; ++i) save(m.s, PEOPLE[i], i);
        // The bytes are taken straight from the fake disk, because m.store() would store the index
        // again and undo the state this seed is for.
        write(folder, "out-of-date.nam", m.rig.disk.files["A:NAMES"]);
    }
    return 0;
}
