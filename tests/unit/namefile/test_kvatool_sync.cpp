// kvatool sync: a name file and a folder of vCards kept in step both ways.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/name_files.h"
#include "kvatool/sync.h"
#include "kvatool/vcard.h"
#include "namefile/index_io.h"
#include "namefile/field_text.h"
#include "namefile/sort_keys.h"
#include "support/held_by_child.h"
#include "support/kvatool_run.h"
#include "support/sync_cut.h"
#include "support/name_file_change.h"

namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::kvatool;
using test::read_file;
using test::Result;
using test::crlf;
using test::TempDir;
using test::write_file;

// Gives a test a name file and a card folder in a directory of its own, and the steps of a sync
// scenario: make_names() fills the name file by an import, sync() runs the tool, change_name()
// edits a record between runs, and rows(), folder() and card_of() read both sides back. The
// helpers look up names and cards at each call, so a test may point the two at another directory
// midway, as the tests with a TempDir for each round do.
class Sync : public ::testing::Test {
protected:
    // The last argument overwrites a value already set, so the country of the machine running the
    // tests does not reach them. TearDown() removes the variable instead of putting back what was
    // there before.
    void SetUp() override { ::setenv("KORVELLA_COUNTRY", "US", 1); }
    void TearDown() override { ::unsetenv("KORVELLA_COUNTRY"); }

    // Must stay declared before names and cards: members are initialized in order of declaration,
    // and both paths are made from this directory.
    TempDir dir;
    std::string names = dir.file("CLUB");
    std::string cards = dir.file("cards");

    // The rows must follow the header's eight columns and each end in a newline. The CSV goes to
    // dir even when names points elsewhere. A failed ASSERT here returns from this helper alone;
    // the test that called it goes on. The import adds to a file that already exists.
    void make_names(const std::string& csv_rows) {
        write_file(dir.file("in.csv"), "name,add1,add2,add3,phone,misc1,misc2,code\n" + csv_rows);
        Result r = kvatool({"import", dir.file("in.csv"), names});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
    }
    // Options go before the two paths. The result is handed back unchecked, since some tests want
    // the sync to fail.
    Result sync(std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"sync"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(names);
        args.push_back(cards);
        return kvatool(args);
    }
    // The names of the file as CSV rows (header left off), sorted.
    std::string rows() {
        // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in
        // a function that returns a string.
        Result r = kvatool({"export", names});
        EXPECT_EQ(r.status, EXIT_OK) << r.err;
        // Skips past the first line end, which closes the header. Lines are split at the newline
        // alone, so each keeps the carriage return the export wrote, and expected rows end in
        // \r\n.
        std::istringstream in(r.out.substr(r.out.find('\n') + 1));
        // Sorting frees the comparisons from the order of records in the file, and a multiset
        // keeps equal rows apart, so a person doubled by a sync still shows as two rows.
        std::multiset<std::string> sorted;
        for (std::string line; std::getline(in, line);) sorted.insert(line);
        std::string all;
        for (const std::string& line : sorted) all += line + "\n";
        return all;
    }
    long row_count() {
        // Each row ends in one newline, put there by rows(), so counting newlines counts names.
        const std::string all = rows();
        return std::count(all.begin(), all.end(), '\n');
    }
    // The card files of the folder and their bytes.
    std::map<std::string, std::string> folder() {
        // A folder not yet made gives an empty map; the iterator would throw on it. Whatever lies
        // in the folder is taken, not just .vcf files, so comparing two of these maps also shows a
        // stray file left behind.
        std::map<std::string, std::string> files;
        if (!fs::exists(cards)) return files;
        for (const auto& e : fs::directory_iterator(cards)) files[e.path().filename().string()] = read_file(e.path().string());
        return files;
    }
    // The card of the folder whose FN is fn ("" when none).
    std::string card_of(const std::string& fn) {
        // The line ends on both sides make the match cover the whole FN line: "Ann Smith" does not
        // find "Ann Smithson". With several matches the first by file name wins. The result is a
        // bare file name, to be joined to cards by the caller.
        for (const auto& [file, bytes] : folder())
            if (bytes.find("\r\nFN:" + fn + "\r\n") != std::string::npos) return file;
        return "";
    }
    // Changes the name whose NAME field is name with change, as the
    // program would.
    template <typename Change>
    void change_name(const std::string& name, Change change) {
        test::change_name(names, name, change);
    }
};

// In the order of make_names()'s header: name, add1, an empty add2, add3, phone, misc1, an empty
// misc2, code. Exported rows have one column more, the greeting between add3 and phone, so Ann
// comes back as ...,"Dover, DE 19901",,555-1234,... with an empty field before her phone.
const std::string ANN = "Ann *Smith,1 Elm St,,\"Dover, DE 19901\",555-1234,ann@example.org,,12\n";
// Bob has an address and nothing else, so he covers a name with empty phone, mail and code. In the
// cards both people are looked up without the star: "Bob *Jones" has the FN "Bob Jones".
const std::string BOB = "Bob *Jones,2 Oak Ave,,\"Newark, DE 19711\",,,,\n";

// adr starts at the street, as in "9 Pine Rd;Salem;OR;97301;": the two semicolons put before it
// leave the first two parts of the ADR value empty. The lines in more go in just ahead of
// END:VCARD.
std::string card(const std::string& uid, const std::string& fn, const std::string& n, const std::string& adr,
                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"BEGIN:VCARD", "VERSION:3.0", "UID:" + uid, "FN:" + fn, "N:" + n,
                                      "ADR;TYPE=home:;;" + adr};
    lines.insert(lines.end(), more.begin(), more.end());
    lines.push_back("END:VCARD");
    return crlf(lines);
}

TEST_F(Sync, FirstSyncIntoAnEmptyFolderMakesACardOfEveryNameAndALaterOneRewritesNothing) {
    make_names(ANN + BOB);
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("added to the cards: Ann *Smith"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added to the cards: Bob *Jones"), std::string::npos) << r.out;
    auto files = folder();
    ASSERT_EQ(files.size(), 2u);
    // Takes each card's UID line up to its carriage return. Two cards sharing a UID would fall
    // together in the set and leave one entry where two are expected.
    std::set<std::string> uids;
    for (const auto& [file, bytes] : files) {
        EXPECT_TRUE(file.ends_with(".vcf"));
        const std::size_t at = bytes.find("UID:");
        ASSERT_NE(at, std::string::npos);
        uids.insert(bytes.substr(at, bytes.find('\r', at) - at));
    }
    EXPECT_EQ(uids.size(), 2u);
    EXPECT_TRUE(fs::exists(sync_state_file_of(names)));
    // Nothing changed: no card is written again (each keeps its inode).
    std::map<std::string, ino_t> inodes;
    // Comparing bytes would miss a card replaced by an equal one. A file renamed over the old one
    // brings another inode, so the numbers are noted here and compared after the second sync.
    for (const auto& [file, bytes] : files) {
        struct stat st {};
        ::stat((cards + "/" + file).c_str(), &st);
        inodes[file] = st.st_ino;
    }
    r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
    for (const auto& [file, ino] : inodes) {
        struct stat st {};
        ASSERT_EQ(::stat((cards + "/" + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, ino) << file;
    }
    EXPECT_EQ(folder(), files);
}

TEST_F(Sync, FirstSyncFromAFolderOfCardsMakesTheNameFile) {
    fs::create_directory(cards);
    write_file(cards + "/a.vcf", card("u-1", "Carl Berg", "Berg;Carl;;;", "9 Pine Rd;Salem;OR;97301;"));
    write_file(cards + "/b.vcf", card("u-2", "Dora Lind", "Lind;Dora;;;", "5 Bay St;Eugene;OR;97401;",
                                      {"TEL:541-555-0100", "EMAIL:dora@example.org"}));
    write_file(cards + "/junk.vcf", "\x01\x02 not a card at all\n");
    write_file(cards + "/long.vcf", card("u-3", "Evangelina Maximiliana Featherstonehaugh-Cholmondeley",
                                         "Featherstonehaugh-Cholmondeley;Evangelina;Maximiliana;;",
                                         "1 Oak St;Salem;OR;97301;"));
    // The dry run comes first, while no name file exists: it has to tell what it would add without
    // creating that file.
    Result r = sync({"--dry-run"});
    EXPECT_NE(r.out.find("added to the names: Carl Berg"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(names));
    r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // The contact rules tell, as import does, what they shortened.
    EXPECT_NE(r.err.find("long.vcf: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("junk.vcf: gives no name; left as it is"), std::string::npos) << r.err;
    // A name made from a card has its town in add2, directly after the street, and a greeting such
    // as "Dear Carl". Names from the CSV keep their town in add3 and an empty greeting.
    const std::string got = rows();
    EXPECT_NE(got.find("Carl Berg,9 Pine Rd,\"Salem, OR 97301\",,Dear Carl,,,,\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Dora Lind,5 Bay St,\"Eugene, OR 97401\",,Dear Dora,541-555-0100,dora@example.org,,\r\n"),
              std::string::npos)
        << got;
    // Carl, Dora and the shortened Evangelina. The junk card gives no name but stays in the
    // folder, which is why four files are counted there below.
    EXPECT_EQ(row_count(), 3);
    EXPECT_TRUE(fs::exists(cards + "/junk.vcf"));
    // The cards are the names' cards now: a second sync changes nothing.
    r = sync();
    EXPECT_NE(r.out.find("nothing changed"), std::string::npos);
    EXPECT_EQ(r.err.find("long.vcf: "), std::string::npos) << r.err;  // told once, when it became a name
    EXPECT_EQ(folder().size(), 4u);
}

TEST_F(Sync, FirstSyncPairsTheSamePersonInsteadOfDoublingIt) {
    // No sync has run yet, so no state links Ann's name to ann.vcf; the two have to be matched by
    // what they hold. Phone, mail and code agree, while the street is "1 Elm St" on one side and
    // "1 Elm Street" on the other.
    make_names(ANN + BOB);
    fs::create_directory(cards);
    // Ann as the server has her (her name written otherwise), and Eve.
    write_file(cards + "/ann.vcf", card("s-ann", "Ann Smith", "Smith;Ann;;;", "1 Elm Street;Dover;DE;19901;",
                                        {"TEL:555-1234", "EMAIL:ann@example.org", "CATEGORIES:12"}));
    write_file(cards + "/eve.vcf", card("s-eve", "Eve Moss", "Moss;Eve;;;", "7 Ash Ln;Lewes;DE;19958;"));
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const std::string got = rows();
    EXPECT_EQ(row_count(), 3) << got;  // Ann, Bob, Eve
    EXPECT_EQ(folder().size(), 3u);                               // ann.vcf, eve.vcf, Bob's
    // Without an earlier state nothing says which side's street is the newer one, so the
    // difference is told as a conflict and each side keeps its own.
    EXPECT_NE(r.out.find("conflict: Ann *Smith ("), std::string::npos) << r.out;
    EXPECT_NE(got.find("Ann *Smith,1 Elm St,"), std::string::npos) << got;  // the file keeps its version
    EXPECT_NE(read_file(cards + "/ann.vcf").find("1 Elm Street"), std::string::npos);
}

TEST_F(Sync, LaterSyncsCarryAddsChangesAndDeletesBothWays) {
    make_names(ANN + BOB);
    // This sync writes the state that the later ones compare with. Without it, a name missing on
    // one side could not be told from one added on the other.
    ASSERT_EQ(sync().status, EXIT_OK);
    // In the name file: Bob moves, Ann is deleted, Fay is added.
    change_name("Bob *Jones", [](namefile::NameRecord& rec) { rec[namefile::F_ADD1] = "3 Oak Ave"; });
    // Looked up before the sync, since card_of() can no longer find the card once it has been
    // deleted.
    const std::string ann_card = card_of("Ann Smith");
    change_name("Ann *Smith", [](namefile::NameRecord& rec) {
        // A deleted name is a record with its fields emptied and the mark |DEL| in the name field;
        // the record itself stays in the file. The other tests here delete names in the same way.
        rec.clear();
        rec[namefile::F_NAME] = "|DEL|";
    });
    write_file(dir.file("fay.csv"), "name,add1,add3\nFay *Ray,4 Elm St,\"Dover, DE 19901\"\n");
    ASSERT_EQ(kvatool({"import", dir.file("fay.csv"), names}).status, EXIT_OK);
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("changed in the cards: Bob *Jones"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deleted from the cards: Ann *Smith"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added to the cards: Fay *Ray"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(cards + "/" + ann_card));
    EXPECT_NE(read_file(cards + "/" + card_of("Bob Jones")).find("3 Oak Ave"), std::string::npos);
    ASSERT_NE(card_of("Fay Ray"), "");

    // On the cards' side: Fay's card changes, Bob's is deleted, Gus is added.
    const std::string fay = cards + "/" + card_of("Fay Ray");
    std::string text = read_file(fay);
    // The street is changed in the raw text, so the rest of the card stays byte for byte as the
    // sync wrote it. If the old street were missing, replace() would throw on npos, so the step
    // cannot pass without a change.
    text.replace(text.find("4 Elm St"), 8, "6 Elm St");
    write_file(fay, text);
    fs::remove(cards + "/" + card_of("Bob Jones"));
    write_file(cards + "/gus.vcf", card("g-1", "Gus Holm", "Holm;Gus;;;", "8 Fir Ct;Dover;DE;19904;"));
    r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("changed in the names: Fay *Ray"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deleted from the names: Bob *Jones"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added to the names: Gus Holm"), std::string::npos) << r.out;
    // Fay's town was imported into add3 and now stands in add2, because the changed card was read
    // back into her record. Her name keeps its star, though the card's FN has none, and her
    // greeting stays empty; Gus, new from a card, gets one.
    EXPECT_EQ(rows(), "Fay *Ray,6 Elm St,\"Dover, DE 19901\",,,,,,\r\nGus Holm,8 Fir Ct,\"Dover, DE 19904\",,Dear Gus,,,,\r\n");
    EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
}

TEST_F(Sync, ADryRunTellsTheSyncAndChangesNothing) {
    make_names(ANN);
    ASSERT_EQ(sync().status, EXIT_OK);
    // One change waits on each side, so the dry run has something to tell in both directions.
    change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec[namefile::F_PHONE] = "555-9999"; });
    write_file(cards + "/gus.vcf", card("g-1", "Gus Holm", "Holm;Gus;;;", "8 Fir Ct;Dover;DE;19904;"));
    // Name file, state and folder are each compared afterwards. A state written by a dry run would
    // make the next real sync take these changes for ones already carried over.
    const std::string before = read_file(names), state = read_file(sync_state_file_of(names));
    const auto files = folder();
    Result r = sync({"--dry-run"});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("dry run: nothing was changed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("changed in the cards: Ann *Smith"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added to the names: Gus Holm"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(names), before);
    EXPECT_EQ(read_file(sync_state_file_of(names)), state);
    EXPECT_EQ(folder(), files);
}

// Calls rewritten_card() directly, without the tool or any files. This is a plain TEST, so the
// country that the fixture sets elsewhere is set and removed in the body.
TEST(SyncCard, ARewrittenCardKeepsWhatTheNameDoesNotHold) {
    ::setenv("KORVELLA_COUNTRY", "US", 1);
    // Mixes lines the record takes over (home address, home phone, home mail, category) with lines
    // it has no place for: a work address, a cell phone, a grouped mail line, a birthday, a photo
    // and an X- line. The photo is folded over two lines, the second starting with a blank, to
    // show that a fold outlasts the rewriting.
    const std::string old = crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:x-1", "PRODID:-//Phone//EN", "FN:Ann Smith",
                                  "N:Smith;Ann;;;", "ADR;TYPE=home:;;1 Elm St;Dover;DE;19901;",
                                  "ADR;TYPE=work:;;100 Main St;Wilmington;DE;19801;", "TEL;TYPE=home:555-1234",
                                  "TEL;TYPE=cell:555-7777", "EMAIL;TYPE=home:ann@example.org",
                                  "item1.EMAIL:ann@work.example.com", "BDAY:1970-01-02",
                                  "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ", " AAAQABAAD/2wBD", "X-FOO:kept",
                                  "CATEGORIES:12", "END:VCARD"});
    std::ostringstream notes;
    namefile::NameRecord before;
    VcardEntry entry;
    {
        std::size_t at = 0;
        VcardReader reader(
            [&](char* b, std::size_t n) {
                // Hands the reader at most n bytes from the position at, then moves on. Once the
                // text is used up n becomes 0, which ends the input. The lambda holds at by
                // reference, so at is declared before the reader and outlives it.
                n = std::min(n, old.size() - at);
                std::copy_n(old.data() + at, n, b);
                at += n;
                return n;
            },
            notes);
        ASSERT_TRUE(reader.next(entry));
        ASSERT_TRUE(record_of_card(entry, "US", "", before, notes));
    }
    // Starts from the record read out of the card, so the address and the phone are the two fields
    // that differ from the old text.
    namefile::NameRecord after = before;
    after[namefile::F_ADD1] = "2 Elm St";
    after[namefile::F_PHONE] = "555-4321";
    const std::string fresh = rewritten_card(old, after, "x-1", "US");
    // The photo is searched for with its line break and leading blank included, so unfolding it or
    // folding it at another column would fail here.
    for (const char* kept : {"PRODID:-//Phone//EN", "ADR;TYPE=work:;;100 Main St", "TEL;TYPE=cell:555-7777",
                             "item1.EMAIL:ann@work.example.com", "BDAY:1970-01-02",
                             "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\r\n AAAQABAAD/2wBD", "X-FOO:kept",
                             "UID:x-1"})
        EXPECT_NE(fresh.find(kept), std::string::npos) << kept << "\n" << fresh;
    EXPECT_EQ(fresh.find("1 Elm St"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("555-1234"), std::string::npos) << fresh;
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 'F') - std::count(old.begin(), old.end(), 'F') >= 0, true);
    // Searches again from just behind the first FN line. Finding nothing means the rewriting
    // replaced that line and did not add a second one.
    EXPECT_EQ(fresh.find("\r\nFN:", fresh.find("\r\nFN:") + 1), std::string::npos) << "one FN\n" << fresh;
    // Read back, the card gives the changed name.
    VcardEntry again;
    std::size_t at = 0;
    VcardReader reader(
        [&](char* b, std::size_t n) {
            n = std::min(n, fresh.size() - at);
            std::copy_n(fresh.data() + at, n, b);
            at += n;
            return n;
        },
        notes);
    ASSERT_TRUE(reader.next(again));
    namefile::NameRecord back;
    ASSERT_TRUE(record_of_card(again, "US", "", back, notes));
    // The full circle: record to card and back has to give the same fields, not just the two that
    // changed. Blanks at the end are trimmed on both sides first, so padding does not count as a
    // difference.
    for (int f = 0; f < CSV_FIELDS; ++f) {
        std::string a = back[f], b = after[f];
        namefile::trim_right(a);
        namefile::trim_right(b);
        EXPECT_EQ(a, b) << FIELD_NAMES[static_cast<std::size_t>(f)] << "\n" << fresh;
    }
    ::unsetenv("KORVELLA_COUNTRY");
}

TEST_F(Sync, ConflictsKeepBothVersionsUntilSettled) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    const std::string ann = cards + "/" + card_of("Ann Smith");
    // The same field now differs from the last synced state on both sides: 555-0001 in the names,
    // 555-0002 on the card. Neither number is the old 555-1234, so neither side can be taken as
    // the unchanged one.
    change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec[namefile::F_PHONE] = "555-0001"; });
    std::string text = read_file(ann);
    text.replace(text.find("555-1234"), 8, "555-0002");
    write_file(ann, text);
    // The second round shows that a sync does not note an open conflict as settled. Had the state
    // taken over either number, the next run would see a change on one side alone and overwrite
    // the other.
    for (int round = 0; round < 2; ++round) {  // told again until settled
        Result r = sync();
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_NE(r.out.find("conflict: Ann *Smith (phone differ"), std::string::npos) << r.out;
        EXPECT_NE(rows().find("555-0001"), std::string::npos);
        EXPECT_NE(read_file(ann).find("555-0002"), std::string::npos);
    }
    // The option is given here as two arguments and further down as --prefer=file, so both
    // spellings are covered.
    Result r = sync({"--prefer", "cards"});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(rows().find("555-0002"), std::string::npos) << rows();
    EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);

    // Settled the other way.
    change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec[namefile::F_PHONE] = "555-0003"; });
    text = read_file(ann);
    text.replace(text.find("555-0002"), 8, "555-0004");
    write_file(ann, text);
    ASSERT_EQ(sync({"--prefer=file"}).status, EXIT_OK);
    EXPECT_NE(read_file(ann).find("555-0003"), std::string::npos);
    EXPECT_NE(rows().find("555-0003"), std::string::npos);
}

TEST_F(Sync, DeletedOnOneSideAndChangedOnTheOtherIsKept) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    // Ann: card deleted, name changed. Bob: name deleted, card changed.
    fs::remove(cards + "/" + card_of("Ann Smith"));
    change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec[namefile::F_PHONE] = "555-0001"; });
    // The path is taken while the card still reads as Bob's. It is used after the sync to show
    // that this very file is still there, not a new card under another name.
    const std::string bob = cards + "/" + card_of("Bob Jones");
    change_name("Bob *Jones", [](namefile::NameRecord& rec) {
        rec.clear();
        rec[namefile::F_NAME] = "|DEL|";
    });
    std::string text = read_file(bob);
    text.replace(text.find("2 Oak Ave"), 9, "9 Oak Ave");
    write_file(bob, text);
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    const std::string got = rows();
    // A change outweighs a deletion in both directions: Ann's card is made again from her changed
    // name, and Bob's name comes back with the street from his changed card.
    EXPECT_NE(got.find("Ann *Smith,1 Elm St,,\"Dover, DE 19901\",,555-0001"), std::string::npos) << got;
    EXPECT_NE(got.find("Bob *Jones,9 Oak Ave"), std::string::npos) << got;
    EXPECT_NE(card_of("Ann Smith"), "");
    EXPECT_TRUE(fs::exists(bob));
    EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
}

TEST_F(Sync, ACardThatNoLongerReadsIsNeitherDeletedNorRewritten) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    const std::string ann = cards + "/" + card_of("Ann Smith"), bob = cards + "/" + card_of("Bob Jones");
    // Begins and ends as a card does, but has neither FN nor N, so no name can be made of it. It
    // stands for a card damaged on the way, which must not be taken for one that was deleted.
    const std::string junk = "BEGIN:VCARD\r\nVERSION:3.0\r\nX-DAMAGED:\x01\x02\r\nEND:VCARD\r\n";
    write_file(ann, junk);
    write_file(bob, junk);
    // Each damaged card meets another change in the names: Ann's would call for rewriting her
    // card, Bob's for deleting his. Neither may happen, since the file can still hold something
    // its owner wants to mend.
    change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec[namefile::F_PHONE] = "555-0001"; });
    change_name("Bob *Jones", [](namefile::NameRecord& rec) {
        rec.clear();
        rec[namefile::F_NAME] = "|DEL|";
    });
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.err.find("gives no name; left as it is"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(ann), junk);
    EXPECT_EQ(read_file(bob), junk);
    EXPECT_NE(rows().find("Ann *Smith,1 Elm St,,\"Dover, DE 19901\",,555-0001"), std::string::npos) << rows();
    // Mended, each card is taken up again.
    write_file(bob, card("b", "Bob Jones", "Jones;Bob;;;", "2 Oak Ave;Newark;DE;19711;"));
    r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Bob's name was deleted, so he comes back as a new name made from the mended card, which is
    // why the star is missing.
    EXPECT_NE(rows().find("Bob Jones,2 Oak Ave"), std::string::npos) << rows() << r.out;
}

TEST_F(Sync, ASideEmptiedWholeDeletesNoOneOnTheOther) {
    // One round empties the folder, the other deletes both names. A side that is empty as a whole
    // looks more like a folder not mounted or a wrong path than like so many deletions, so the
    // sync has to fail and leave the other side as it was.
    for (const bool empty_folder : {true, false}) {
        SCOPED_TRACE(empty_folder);
        // A fresh directory for each round, with names and cards pointed into it, so nothing from
        // the first round reaches the second.
        TempDir round;
        names = round.file("CLUB");
        cards = round.file("cards");
        make_names(ANN + BOB);
        ASSERT_EQ(sync().status, EXIT_OK);
        const auto files = folder();
        const std::string before = read_file(names);
        if (empty_folder) {
            for (const auto& [file, bytes] : files) fs::remove(cards + "/" + file);
        } else {
            change_name("Ann *Smith", [](namefile::NameRecord& rec) { rec.clear(), rec[namefile::F_NAME] = "|DEL|"; });
            change_name("Bob *Jones", [](namefile::NameRecord& rec) { rec.clear(), rec[namefile::F_NAME] = "|DEL|"; });
        }
        Result r = sync();
        EXPECT_EQ(r.status, EXIT_FAILED);
        EXPECT_NE(r.err.find(empty_folder ? "holds no cards" : "holds no names"), std::string::npos) << r.err;
        if (empty_folder) {
            EXPECT_EQ(read_file(names), before);
        } else {
            EXPECT_EQ(folder(), files);
        }
        // Without the state, a first sync makes the empty side again.
        fs::remove(sync_state_file_of(names));
        ASSERT_EQ(sync().status, EXIT_OK);
        // The same two counts hold for either round: the emptied side has been filled again from
        // the full one, and the full side has gained nothing.
        EXPECT_EQ(folder().size(), 2u);
        EXPECT_EQ(row_count(), 2);
    }
}

TEST_F(Sync, AFileKorvellaHoldsIsRefused) {
    make_names(ANN);
    // Holds the name file from another process for as long as this object lives, so it has to stay
    // in scope until the last sync below.
    test::HeldByChild held(names);
    ASSERT_TRUE(held.held());
    // The dry run is refused as well, although it would write nothing. That the card folder does
    // not exist afterwards shows the refusal came before the sync began on the cards.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--dry-run"}}) {
        Result r = sync(options);
        EXPECT_EQ(r.status, EXIT_FAILED);
        EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(cards));
}

TEST_F(Sync, AFileASyncHoldsIsRefusedByTheOthers) {
    make_names(ANN);
    // Two pipes keep the processes in step: through paused the child tells that it has reached its
    // first write, and through go_on the parent lets it continue. Without them the parent could
    // try the file before the child holds it, or after it is done.
    int paused[2], go_on[2];
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    // Static, so that the hook below can use the two descriptors without capturing them. They are
    // set before the fork, and the child gets them with its copy of the memory.
    static int tell, wait_for;
    tell = paused[1];
    wait_for = go_on[0];
    const pid_t child = ::fork();
    // The hook is set in the child alone, so the syncs of the parent run without a pause. The
    // child leaves through _exit(), which skips the destructors: otherwise it would remove the
    // test's directory under the parent and report test results a second time.
    if (child == 0) {
        // Stops at the first write and then takes itself away, so the remaining writes go through
        // without waiting for further bytes from the parent.
        sync_before_write = [](int) {
            (void)!::write(tell, "p", 1);
            char c;
            (void)!::read(wait_for, &c, 1);
            sync_before_write = nullptr;
        };
        ::_exit(sync().status);
    }
    char c;
    ASSERT_EQ(::read(paused[0], &c, 1), 1);  // the sync holds the file, at its first write
    Result r = kvatool({"import", dir.file("in.csv"), names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    EXPECT_NE(sync().err.find("in use"), std::string::npos);
    (void)!::write(go_on[1], "g", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_OK);
    for (int fd : {paused[0], paused[1], go_on[0], go_on[1]}) ::close(fd);
    // Still Ann alone: the refused import added nothing, and the sync that was held up finished
    // properly.
    EXPECT_EQ(row_count(), 1);
}

TEST_F(Sync, AnExportGivesEachNameTheUidOfItsCard) {
    fs::create_directory(cards);
    write_file(cards + "/c.vcf", card("server-uid-7", "Carl Berg", "Berg;Carl;;;", "9 Pine Rd;Salem;OR;97301;"));
    // The folder already holds Carl when Bob is imported, so one sync covers both origins of a
    // UID: Carl's comes from his card, Bob's is made when the sync writes a card for him.
    make_names(BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    Result r = kvatool({"export", "--format", "vcard", names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.out.find("UID:server-uid-7\r\nFN:Carl Berg"), std::string::npos) << r.out;
    const std::string bob = read_file(cards + "/" + card_of("Bob Jones"));
    // Bob's UID is not known beforehand, so its line is cut out of his card and looked for in the
    // export.
    const std::size_t at = bob.find("UID:");
    EXPECT_NE(r.out.find(bob.substr(at, bob.find('\r', at) - at)), std::string::npos) << r.out;
}

// A name deleted and a card's name added in one sync: the new name may
// take the slot the deleted one freed, and the UIDs kept are the new one's.
TEST_F(Sync, TheUidsKeptAreThoseOfTheNamesTheSyncLeaves) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    fs::remove(cards + "/" + card_of("Ann Smith"));
    write_file(cards + "/d.vcf", card("d-9", "Dan Young", "Young;Dan;;;", "5 Ash Ln;Dover;DE;19901;"));
    Result r = sync();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Both checks are ASSERTs, because the test means something only if the deletion and the
    // addition happened in the same sync.
    ASSERT_NE(r.out.find("deleted from the names: Ann *Smith"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("added to the names: Dan Young"), std::string::npos) << r.out;
    // The whole content is compared, so a line left over from Ann would fail as surely as a
    // missing one for Dan.
    EXPECT_EQ(read_file(uid_file_of(names)), "d-9\tDan Young\n");
    r = kvatool({"export", "--format", "vcard", names});
    EXPECT_NE(r.out.find("UID:d-9\r\nFN:Dan Young"), std::string::npos) << r.out;
    EXPECT_EQ(row_count(), 2);
}

TEST_F(Sync, ADamagedStateIsToldAndTheNextSyncPairsWithoutDoubling) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    const auto files = folder();
    // Two kinds of damage: a file without the header, and one with the right header but a broken
    // entry further down. The first literal is split after \x7f because E is a hex digit too and
    // would be read as part of the escape.
    for (const std::string& damage : {std::string("\x7f" "ELF garbage\n"),
                                      std::string(STATE_HEADER) + "\nfolder\t/x\n1\tu\tzz\n"}) {
        write_file(sync_state_file_of(names), damage);
        Result r = sync();
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_NE(r.err.find("CLUB.sync"), std::string::npos) << r.err;
        // Names and cards still agree, so pairing them anew has nothing to write on either side.
        // The sync after it finds nothing changed, which shows that a good state took the place of
        // the damaged one.
        EXPECT_EQ(folder(), files);
        EXPECT_EQ(row_count(), 2);
        EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
    }
}

// A state that cannot be read at all is told as such, not as damage, and
// the names and cards are paired as at a first sync.
TEST_F(Sync, AStateThatCannotBeReadIsToldWithTheSystemsReason) {
    make_names(ANN + BOB);
    ASSERT_EQ(sync().status, EXIT_OK);
    const auto files = folder();
    fs::remove(sync_state_file_of(names));
    // A directory in place of the state makes the reading fail with the same reason for any user.
    // Taking away the read permission would not stop a test run as root.
    fs::create_directory(sync_state_file_of(names));
    Result r = sync();
    EXPECT_NE(r.err.find("CLUB.sync: cannot be read: is a directory; this sync pairs"), std::string::npos) << r.err;
    EXPECT_EQ(folder(), files);
    EXPECT_EQ(row_count(), 2);
}

TEST_F(Sync, CardsBeyondTheRoomOfTheFileAreToldAndLeftInTheFolder) {
    std::string csv;
    // Leaves room for exactly one more name. Of the three cards added below one becomes a name and
    // two stay over, so the names end at MAX_NAMES and the folder holds MAX_NAMES - 1 + 3 =
    // MAX_NAMES + 2 cards.
    for (int i = 0; i < namefile::MAX_NAMES - 1; ++i)
        csv += "Name" + std::to_string(i) + " *Person,1 Road,,\"Dover, DE 19901\",,,,\n";
    make_names(csv);
    ASSERT_EQ(sync().status, EXIT_OK);
    for (const char* who : {"Hal", "Ida", "Jan"})
        write_file(cards + "/" + who + ".vcf",
                   card(who, std::string(who) + " Quist", std::string("Quist;") + who + ";;;", "5 Lane;Lewes;DE;19958;"));
    Result r = sync();
    // The sync fails as a whole although one card did become a name: the status tells that
    // something was left undone, not that nothing was done.
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("2 cards are left in"), std::string::npos) << r.err;
    EXPECT_EQ(folder().size(), static_cast<std::size_t>(namefile::MAX_NAMES + 2));
    EXPECT_EQ(row_count(), namefile::MAX_NAMES);
}

TEST_F(Sync, AFolderOfTooManyCardsIsRefusedAndNothingChanges) {
    make_names(ANN);
    fs::create_directory(cards);
    // Counting from 0 up to and including the limit makes one file too many. The files are empty,
    // so the refusal rests on how many there are, not on what they hold. The message checked below
    // spells the limit out as 10000 and has to follow if the constant changes.
    for (std::size_t i = 0; i <= MAX_FOLDER_CARDS; ++i) write_file(cards + "/" + std::to_string(i) + ".vcf", "");
    const std::string before = read_file(names);
    Result r = sync();
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("more than 10000 cards"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(names), before);
    EXPECT_EQ(folder().size(), MAX_FOLDER_CARDS + 1);
    EXPECT_FALSE(fs::exists(sync_state_file_of(names)));
}

// A sync ended (as by a kill) before each of its writes in turn: the next
// one finishes the job, and no one is lost or doubled.
TEST_F(Sync, ASyncCutShortAtAnyWriteIsFinishedByTheNext) {
    // Each round builds the same scene anew and cuts the sync one write later. The loop has no end
    // of its own; it stops at the first round in which the sync gets through uncut.
    for (int stop = 1;; ++stop) {
        SCOPED_TRACE(stop);
        TempDir round;
        names = round.file("CLUB");
        cards = round.file("cards");
        make_names(ANN + BOB);
        ASSERT_EQ(sync().status, EXIT_OK);
        change_name("Bob *Jones", [](namefile::NameRecord& rec) { rec[namefile::F_ADD1] = "3 Oak Ave"; });
        change_name("Ann *Smith", [](namefile::NameRecord& rec) {
            rec.clear();
            rec[namefile::F_NAME] = "|DEL|";
        });
        write_file(round.file("fay.csv"), "name,add1,add3\nFay *Ray,4 Elm St,\"Dover, DE 19901\"\n");
        ASSERT_EQ(kvatool({"import", round.file("fay.csv"), names}).status, EXIT_OK);
        write_file(cards + "/gus.vcf", card("g-1", "Gus Holm", "Holm;Gus;;;", "8 Fir Ct;Dover;DE;19904;"));
        // The result 9 means that the sync was ended at write number stop. Any other result means
        // that stop lies beyond its last write and it ran to its end.
        const bool cut = test::sync_cut_at(stop, [&] { return sync(); }) == 9;
        Result r = sync();
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_EQ(rows(),
                  "Bob *Jones,3 Oak Ave,,\"Newark, DE 19711\",,,,,\r\n"
                  "Fay *Ray,4 Elm St,,\"Dover, DE 19901\",,,,,\r\nGus Holm,8 Fir Ct,\"Dover, DE 19904\",,Dear Gus,,,,\r\n");
        const auto files = folder();
        std::size_t vcf = 0;
        // Adds 1 for each file ending in .vcf. Other files are left out of the count, since a cut
        // sync may leave a half-written one under another name.
        for (const auto& [file, bytes] : files) vcf += file.ends_with(".vcf");
        EXPECT_EQ(vcf, 3u);
        EXPECT_EQ(card_of("Ann Smith"), "");
        EXPECT_NE(read_file(cards + "/" + card_of("Bob Jones")).find("3 Oak Ave"), std::string::npos);
        EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
        // In the first uncut round stop is one more than the number of writes. More than 5
        // therefore means at least five writes were cut; a smaller number would show that some
        // step no longer passes the hook and goes untested.
        if (!cut) {
            // The sync went through: every step before it was cut at
            // (cards, names, index, state).
            EXPECT_GT(stop, 5);
            break;
        }
    }
}

// The built tool under strace, killed at each of its write-like calls in
// turn (the Nth call of each name, N = 1, 2, ... until a run ends on its
// own) while it carries changes of both sides: the sync run after it
// finishes the job, and each side holds every person once.
TEST_F(Sync, TheToolKilledAtAnyWriteLikeCallIsFinishedByTheNextSync) {
    if (std::string(KVA_TOOL_BINARY).empty()) GTEST_SKIP() << "kvatool is not built";
    // Without leak checks, which do not work under ptrace.
    std::vector<std::string> env_text = {"ASAN_OPTIONS=detect_leaks=0"};
    // An ASAN_OPTIONS already in the environment is left out, so the one set above is the only
    // entry of that name.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env_text.push_back(*e);
    std::vector<char*> env;
    // The pointers lead into the strings of env_text, so they are taken once that vector is
    // complete: growing it later would move the strings and leave the pointers dangling. Both
    // vectors have to live as long as struck is called.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // The status of the command under strace striking call's when-th run
    // with SIGKILL (-1: strace could not be started).
    auto struck = [&](const std::string& call, long when, std::vector<std::string> command) {
        // For call "write" and when 3 the last argument reads inject=write:signal=KILL:when=3,
        // which kills the command at its third write. With -f, strace follows child processes too.
        std::vector<std::string> args = {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                         "inject=" + call + ":signal=KILL:when=" + std::to_string(when)};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawnp returns the error number itself and does not set errno. The three standard
        // descriptors go to /dev/null, so the tool's output does not mix with that of the tests.
        const int error = ::posix_spawnp(&pid, "strace", &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        if (error != 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return status;
    };
    {
        // A trial on a harmless command: echo has to die at its first write. strace ends itself by
        // the signal that killed its command, so the kill shows in its own status. Where tracing
        // is not permitted the test is skipped instead of failing for a reason that has nothing to
        // do with the sync.
        const int probe = struck("write", 1, {"/bin/sh", "-c", "echo probe"});
        if (probe == -1) GTEST_SKIP() << "strace cannot be run";
        if (!(WIFSIGNALED(probe) && WTERMSIG(probe) == SIGKILL))
            GTEST_SKIP() << "strace cannot inject a kill here (is ptrace permitted?)";
    }
    const std::string CARL = "Carl *Berg,9 Pine Rd,,\"Salem, OR 97301\",,,,\n";
    // Who has to be left after the changes made in each round: Fay comes from the names and Gus
    // from the folder, while Carl is missing because his card is removed. Multisets, so that a
    // doubled person is seen.
    const std::multiset<std::string> people_names = {"Ann *Smith", "Bob *Jones", "Fay *Ray", "Gus Holm"};
    const std::multiset<std::string> people_cards = {"Ann Smith", "Bob Jones", "Fay Ray", "Gus Holm"};
    const std::string STATE = std::string(STATE_HEADER) + "\n";
    long kill_points = 0;
    // The "?" lets strace pass over a call this machine does not have.
    for (const std::string call : {"write", "pwrite64", "?rename", "renameat", "renameat2", "fsync", "fdatasync",
                                   "?unlink", "unlinkat", "ftruncate"}) {
        // Counts up until the run ends on its own, which means the tool makes fewer than when
        // calls of this kind. A call it never makes is done after the first round.
        for (long when = 1;; ++when) {
            SCOPED_TRACE(call + " #" + std::to_string(when));
            ASSERT_LT(when, 1000) << "the run is never done";
            TempDir round;
            names = round.file("CLUB");
            cards = round.file("cards");
            make_names(ANN + BOB + CARL);
            ASSERT_EQ(sync().status, EXIT_OK);
            // The name file: Bob moves, Fay is added. The folder: Ann's
            // phone changes, Carl's card goes, Gus's comes.
            change_name("Bob *Jones", [](namefile::NameRecord& rec) { rec[namefile::F_ADD1] = "3 Oak Ave"; });
            write_file(round.file("fay.csv"), "name,add1,add3\nFay *Ray,4 Elm St,\"Dover, DE 19901\"\n");
            ASSERT_EQ(kvatool({"import", round.file("fay.csv"), names}).status, EXIT_OK);
            const std::string ann = cards + "/" + card_of("Ann Smith");
            std::string text = read_file(ann);
            ASSERT_NE(text.find("555-1234"), std::string::npos) << text;
            text.replace(text.find("555-1234"), 8, "555-9876");
            write_file(ann, text);
            fs::remove(cards + "/" + card_of("Carl Berg"));
            write_file(cards + "/gus.vcf", card("g-1", "Gus Holm", "Holm;Gus;;;", "8 Fir Ct;Dover;DE;19904;"));

            const int status = struck(call, when, {KVA_TOOL_BINARY, "sync", names, cards});
            ASSERT_NE(status, -1) << "strace could not be started";
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            // A run that was not killed has to have succeeded. Otherwise a tool that fails early
            // for another reason would pass for one that has no calls left to strike.
            if (!killed) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_OK) << status;
            }
            kill_points += killed;

            Result r = sync();
            ASSERT_EQ(r.status, EXIT_OK) << r.err;
            // A damaged state is told with its file name and then paired anew, which could hide
            // the damage from the checks below. So the message itself counts as a failure: a kill
            // may leave the old state or the new one, but not half of one.
            EXPECT_EQ(r.err.find("CLUB.sync"), std::string::npos) << "the state does not read:\n" << r.err;
            EXPECT_EQ(read_file(sync_state_file_of(names)).substr(0, STATE.size()), STATE);
            // Has the tool check the name file itself, since rows that export well do not show
            // whether the rest of the file is in order.
            Result check = kvatool({"check", names});
            EXPECT_EQ(check.status, EXIT_OK) << check.out << check.err;
            // Each person once on each side, with the changes of the other.
            std::multiset<std::string> got_names;
            std::istringstream all(rows());
            // The name is the first column, and none of the names used here holds a comma, so
            // cutting at the first one is enough.
            for (std::string line; std::getline(all, line);) got_names.insert(line.substr(0, line.find(',')));
            EXPECT_EQ(got_names, people_names) << rows();
            std::multiset<std::string> got_cards;
            for (const auto& [file, bytes] : folder()) {
                if (file.starts_with(".") || !file.ends_with(".vcf")) continue;  // not taken as cards
                const std::size_t fn = bytes.find("\r\nFN:");
                EXPECT_NE(fn, std::string::npos) << file << " is taken as a card and is none:\n" << bytes;
                // The mark \r\nFN: is five characters long, so the name starts at fn + 5 and runs
                // to the next carriage return.
                if (fn != std::string::npos) got_cards.insert(bytes.substr(fn + 5, bytes.find('\r', fn + 5) - fn - 5));
            }
            EXPECT_EQ(got_cards, people_cards);
            EXPECT_NE(rows().find("Ann *Smith,1 Elm St,,\"Dover, DE 19901\",,555-9876,"), std::string::npos) << rows();
            const std::string bob = card_of("Bob Jones");
            // Without a card for Bob, an empty text is searched and the check fails plainly,
            // instead of the folder's own path being read as a file.
            EXPECT_NE((bob.empty() ? std::string() : read_file(cards + "/" + bob)).find("3 Oak Ave"), std::string::npos);
            EXPECT_NE(sync().out.find("nothing changed"), std::string::npos);
            // Ends the count for this call when the run got through, and also at the first
            // failure, as the later rounds would likely repeat it. The outer loop stops on a
            // failure for the same reason.
            if (HasFailure() || !killed) break;
        }
        if (HasFailure()) break;
    }
    // Guards against a test that passes without having killed anything, for instance if the calls
    // listed were no longer the ones the tool uses. The number is also recorded with the test's
    // results.
    EXPECT_GT(kill_points, 10);
    RecordProperty("kill_points", static_cast<int>(kill_points));
}

}  // namespace
}  // namespace kva::kvatool
