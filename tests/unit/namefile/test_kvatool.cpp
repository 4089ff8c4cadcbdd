/*
 * Tests an address-list tool end to end: a CSV is imported into a name file of 256-byte records,
 * then exported, checked and compared with exact text and raw bytes. Most tests pass arguments
 * through one helper and judge its status, output and error text; the rest drive the CSV reader,
 * the text conversion, the batched and cached record files or the replacing of a file directly.
 * Name files come either from an import or from bytes laid out by hand, which is how damaged or
 * out-of-date indexes are set up. Disk failures come from a lowered file size limit, a throwing
 * record file or a failing stream. The tests that touch files work in temporary folders of their
 * own.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "kvatool/csv_table.h"
#include "kvatool/kvatool.h"
#include "kvatool/plain_text.h"
#include "kvatool/path_file.h"
#include "platform/shared/device_error.h"
#include "platform/disk/posix_disk.h"
#include "kvatool/text_convert.h"
#include "kvatool/name_files.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "platform/disk/dos_name.h"
#include "support/held_by_child.h"
#include "support/kvatool_run.h"
#include "unit/namefile/hand_bytes.h"
#include "unit/namefile/namefile_helpers.h"
#include "version.h"

namespace kva::kvatool {
namespace {

using test::HandFile;
namespace fs = std::filesystem;

using test::import_args;
using test::kvatool;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

// Ends each line with CR LF, the last one too, because export output is compared byte for byte
// with this text. An empty list gives an empty string.
std::string csv_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// The first line an export writes, and also the field order of a record on disk. An expected row
// therefore needs eight commas: "Al Adams" alone is written "Al Adams,,,,,,,,".
const std::string HEADER = "name,add1,add2,add3,dear,phone,misc1,misc2,code";

// While it lives, no file of this process may grow beyond a number of
// bytes: a write past it fails (EFBIG) the way it does on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, since its default action ends the process.
    // With the signal ignored, a write past the limit comes back as an error that the code under
    // test can report.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the old values so that the hard limit stays where it was. Only the soft
        // limit drops, and a process without privileges may raise that again in the destructor.
        rlimit limit = old_;
        // A soft limit above the hard one would be refused by setrlimit, so the wanted size is
        // capped there.
        limit.rlim_cur = std::min(bytes, old_.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes back up first, and only then may the
    // signal act again. Tests put the object in an inner block so that their later reads, imports
    // and checks run without the limit.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would lift the limit in its own destructor while the first object is still meant to
    // hold it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Every byte of text that would act on a terminal: controls but the line end.
std::string control_bytes_in(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Plain char may be signed. Without the cast, a byte such as 0xC5 would be negative, fall
        // below 0x20 and have accented UTF-8 letters counted as controls.
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F) out += c;
    }
    return out;
}

// The names of a name file as their 224 bytes of NAME to CODE, by NAME.
std::vector<std::string> name_fields_on_disk(const std::string& path) {
    // Keeps the file object and lets the rest of the opening result go. A file that cannot be
    // opened gives an empty list, which then differs from the names a test expects, so no separate
    // error is raised here.
    std::unique_ptr<NameFile> file = open_name_file(path, namefile::OPEN_EXISTING, true).file;
    std::vector<std::string> out;
    if (!file) return out;
    namefile::NameRecord r;
    // Goes by position in the index, counted from 1, not by record number. The records are thus
    // reached in key order, and index records and unused slots do not come into it.
    for (int p = 1; p <= file->names.entry_count; ++p) {
        namefile::read_name(file->names, p, r);
        platform::RecordBytes bytes = namefile::encode_name_record(r);
        // 224 is four fields of 30, four of 25 and one of 4 bytes (120 + 100 + 4). The last 32
        // bytes of the record, which hold the keys, are left out, so only what a user typed is
        // compared.
        out.emplace_back(reinterpret_cast<const char*>(bytes.data()), 224);
    }
    // Index order follows the sort keys, and two names may share a key. Sorting on the whole 224
    // bytes gives an order that depends on the text alone.
    std::sort(out.begin(), out.end());
    return out;
}

// Each pair places one field; a plus sign joins several columns, and the export shows the parts
// with one blank between them ("Portland OR 97201"). No map names add2 or code, so both stay empty
// in the expected rows.
const std::vector<std::string> GOOGLE_MAPS = {
    "--map", "name=First Name+Last Name",
    "--map", "add1=Address 1 - Street",
    "--map", "add3=Address 1 - City+Address 1 - Region+Address 1 - Postal Code",
    "--map", "dear=Nickname",
    "--map", "phone=Phone 1 - Value",
    "--map", "misc1=Notes",
    "--map", "misc2=Organization Name",
};

TEST(KvatoolImport, AnAddressBookExportWithMappedColumns) {
    TempDir dir;
    const std::string names = dir.file("NAMES");
    // The source has accented letters, a letter the file's character set lacks, texts that are too
    // long and a row without any usable text, so that one import shows every kind of per-row
    // message checked below.
    Result r = kvatool(import_args(GOOGLE_MAPS, std::string(KVA_TEST_DATA) + "/google_contacts.csv", names));
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 4 names imported into " + names + " (4 in the file)\n");
    // Per row on standard error, by the line the row starts on.
    EXPECT_EQ(r.err,
              "kvatool: line 10: name: \"Łukasz Wójcik\" is written \"Lukasz Wójcik\"\n"
              "kvatool: line 10: add1: \"ul. Długa 3\" is written \"ul. Dluga 3\"\n"
              "kvatool: line 10: add3: \"Gdańsk 80-827\" is written \"Gdansk 80-827\"\n"
              "kvatool: line 10: misc2: \"Polskie Towarzystwo Kartograficzne Oddział Gdańsk\" is written "
              "\"Polskie Towarzystwo Kartograficzne Oddzial Gdansk\"\n"
              "kvatool: line 10: misc2: cut to 25 characters\n"
              "kvatool: line 13: misc1: cut to 25 characters\n"
              "kvatool: line 17: no text for any field; skipped\n");

    // CP437 inside the file, keys as the editor makes them, and an index
    // that opens without a rebuild.
    const std::string bytes = read_file(names);
    // Record 1 belongs to the index, so the first name starts at byte 256. The text is 11 bytes,
    // one per character, and 19 blanks fill the 30. The literals are split because a hex escape
    // takes in every hex digit after it: the "e" of "ez" would otherwise become part of it.
    EXPECT_EQ(bytes.substr(256, 30), "Jos\x82 Ib\xA0\xA4" "ez" + std::string(19, ' '));
    EXPECT_EQ(bytes.substr(256 + 30, 30), "12 Rue de l'\x90glise Apt 4      ");
    OpenedFile opening = open_name_file(names, namefile::OPEN_EXISTING, true);
    ASSERT_TRUE(opening.file) << opening.failure;
    // The outcome "loaded" tells that the index stored by the import was accepted as it is; a
    // rebuild would open the file just as well and hide a badly written index.
    EXPECT_EQ(opening.outcome, namefile::OpenOutcome::loaded);
    const namefile::NameIndex& n = opening.file->names;
    ASSERT_EQ(n.entry_count, 4);
    // In index order: the first five characters of the last name, and six characters for the
    // postal code, padded with a blank where shorter. Only a to z become capitals: the bytes A0
    // and A4 of "Ibáñez" stay as they are.
    const char* keys[][2] = {
        {"IB\xA0\xA4" "E", "97201 "}, {"M\x81LLE", "80331 "}, {"O'BRI", "SW1A 2"}, {"W\xA2JCI", "80-827"}};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(n.at(p).alpha_key, keys[p - 1][0]) << p;
        EXPECT_EQ(n.at(p).zip_key, keys[p - 1][1]) << p;
    }

    Result exported = kvatool({"export", names});
    ASSERT_EQ(exported.status, EXIT_OK) << exported.err;
    // Rows come in key order. Texts were cut to the width of their field before they were stored:
    // "Prefers letters, not e-ma" and "Polskie Towarzystwo Karto" are both exactly 25 characters.
    // Only fields with a comma or a quote are put in quotes.
    EXPECT_EQ(exported.out,
              csv_of({HEADER,
                      "José Ibáñez,12 Rue de l'Église Apt 4,,Portland OR 97201,Pepe,+1 503-555-0101,"
                      "\"Met at the fair, 2019\",\"Ibáñez, Pérez & Co.\",",
                      "Zoë Müller,Hauptstraße 5,,München 80331,Zo,+49 89 555 0199,,\"Müller \"\"Zo\"\" GmbH\",",
                      "Mary-Kate O'Brien,\"Flat 2, 10 Downing St\",,London SW1A 2AA,MK,+44 20 5550 0100,"
                      "\"Prefers letters, not e-ma\",,",
                      "Lukasz Wójcik,ul. Dluga 3,,Gdansk 80-827,,+48 58 555 0123,,Polskie Towarzystwo Karto,"}));

    EXPECT_EQ(kvatool({"check", names}).status, EXIT_OK);

    // What export writes, import reads back to the same names.
    const std::string csv = dir.file("out.csv"), again = dir.file("AGAIN");
    ASSERT_EQ(kvatool({"export", names, csv}).status, EXIT_OK);
    EXPECT_EQ(read_file(csv), exported.out);
    ASSERT_EQ(kvatool({"import", csv, again}).status, EXIT_OK);
    // Compares the two exports and not the two files, so what must survive is the text and its
    // order, whatever the raw bytes of the index are.
    EXPECT_EQ(kvatool({"export", again}).out, exported.out);
}

// Rows are told by the line they start on, whichever line ends the file
// uses, a lone CR included.
TEST(KvatoolCsv, RowsKnowTheirLineWithEveryKindOfLineEnd) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string e = end;
        // Laid out by line: header on 1, Ann on 2, nothing on 3, Bob on 4 and 5, Cy on 6. The
        // empty line makes no row but still counts, and a line end inside quotes counts too, which
        // is why Cy is on 6.
        std::vector<CsvRow> rows = parse_csv("name" + e + "Ann" + e + e + "\"Bob" + e + "Baker\"" + e + "Cy" + e);
        ASSERT_EQ(rows.size(), 4u) << e.size();
        EXPECT_EQ(rows[1].line, 2) << e.size();
        EXPECT_EQ(rows[2].line, 4) << e.size();
        EXPECT_EQ(rows[3].line, 6) << e.size();
    }
    TempDir dir;
    const std::string csv = dir.file("mac.csv"), names = dir.file("NAMES");
    write_file(csv, "name,add1\rAnn,1 Elm\r,\rCy,3 Oak\r");
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.err, "kvatool: line 3: no text for any field; skipped\n");
    EXPECT_EQ(r.out, "kvatool: 2 names imported into " + names + " (2 in the file)\n");
}

TEST(KvatoolImport, ColumnsInAnyOrderAndCaseOthersIgnored) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "\xEF\xBB\xBF" "Phone, NAME ,Extra,ADD3,Code\n"
                    "555-0100,John Smith,ignored,\"Springfield, IL\n12345\",12\n"
                    "\n"
                    "555-0101,\"Ann \"\"Annie\"\" Jones\",x,Boston MA 02118,abc\n");
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: line 5: code \"abc\" is not a number from 1 to 9999; kept as it is\n");
    Result exported = kvatool({"export", names});
    // Jones comes before Smith although she stood after him in the CSV. The line end inside John's
    // add3 has become a single blank, since a field of the name file is one line of text.
    EXPECT_EQ(exported.out, csv_of({HEADER, "\"Ann \"\"Annie\"\" Jones\",,,Boston MA 02118,,555-0101,,,abc",
                                    "John Smith,,,\"Springfield, IL 12345\",,555-0100,,,12"}));
}

TEST(KvatoolImport, ACodeIsKeptAsItStandsAndCheckedWholeBeforeItIsCut) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // "10000" is the case the name of the test is about: cut first, it would be 1000 and pass.
    // "00012" has a value in range but five characters, so it is refused and cut to "0001", while
    // "0012" fits and passes. " 7 " loses its blanks and needs no message.
    write_file(csv, csv_of({"name,code", "A,10000", "B,9999", "C,0", "D,00012", "E,0012", "F,1.5", "G,-3", "H, 7 ",
                            "I,\xE2\x82\xAC" "1"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err,
              "kvatool: line 2: code \"10000\" is not a number from 1 to 9999; kept as \"1000\"\n"
              "kvatool: line 4: code \"0\" is not a number from 1 to 9999; kept as it is\n"
              "kvatool: line 5: code \"00012\" is not a number from 1 to 9999; kept as \"0001\"\n"
              "kvatool: line 7: code \"1.5\" is not a number from 1 to 9999; kept as it is\n"
              "kvatool: line 8: code \"-3\" is not a number from 1 to 9999; kept as it is\n"
              "kvatool: line 10: code \"?1\" is not a number from 1 to 9999; kept as it is\n"
              "kvatool: line 10: code: characters that code page 437 lacks became \"?\"\n");
    EXPECT_EQ(kvatool({"export", names}).out,
              csv_of({HEADER, "A,,,,,,,,1000", "B,,,,,,,,9999", "C,,,,,,,,0", "D,,,,,,,,0001", "E,,,,,,,,0012",
                      "F,,,,,,,,1.5", "G,,,,,,,,-3", "H,,,,,,,,7", "I,,,,,,,,?1"}));
}

TEST(KvatoolImport, AFileThatIsNotUtf8IsReadAsWindows1252AndSaysSo) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // Saved as Windows-1252: é is the single byte E9, the euro sign 80.
    write_file(csv, csv_of({"name,add1,misc1", "Ren\xE9 Dupr\xE9,Rue de l'\xC9glise,cost \x80" "5", "Zo\xEB,,"}));
    // The file is taken as Windows-1252 as a whole, with one message for it. The accented letters
    // then convert without loss; only the euro sign has no place in code page 437, and it alone
    // earns a message for its line.
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 2 names imported into " + names + " (2 in the file)\n");
    EXPECT_EQ(r.err, "kvatool: " + csv +
                         ": not UTF-8; read as Windows-1252 (name its character set with --encoding if it is "
                         "another)\n"
                         "kvatool: line 2: misc1: characters that code page 437 lacks became \"?\"\n");
    EXPECT_EQ(kvatool({"export", names}).out,
              csv_of({HEADER, "René Dupré,Rue de l'Église,,,,,cost ?5,,", "Zoë,,,,,,,,"}));
}

TEST(KvatoolText, BadUtf8IsToldApartFromCharactersCodePage437Lacks) {
    // The two flags are independent. invalid_utf8 tells of bytes that form no character, replaced
    // of proper characters that the code page lacks. Both leave a "?" in the text, so the text
    // alone cannot tell them apart.
    struct Case {
        const char* utf8;
        const char* cp437;
        bool invalid_utf8, replaced;
    };
    // A broken sequence gives one "?" for each of its bytes: two for C0 AF, three for the
    // surrogate, four for F4 90 80 80. In the last case E9 opens a sequence that E2 does not
    // continue, so E9 is one bad byte and the euro sign after it is still read whole, setting both
    // flags. CR LF becomes one blank, not two.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\x82", false, false},
        {"a\r\nb\tc\nd\re", "a b c d e", false, false},
        {"\xE2\x82\xAC", "?", false, true},          // the euro sign: no letter
        {"caf\xE9 ok", "caf? ok", true, false},        // Windows-1252
        {"x\xC3", "x?", true, false},                   // a sequence cut off
        {"\x80x", "?x", true, false},                   // a stray continuation byte
        {"\xC0\xAF", "??", true, false},               // overlong
        {"\xED\xA0\x80", "???", true, false},          // a surrogate
        {"\xF4\x90\x80\x80", "????", true, false},     // beyond U+10FFFF
        {"\xE9\xE2\x82\xAC", "??", true, true},
    };
    for (const Case& c : cases) {
        Cp437Text t = cp437_for_import(c.utf8);
        EXPECT_EQ(t.text, c.cp437) << c.utf8;
        EXPECT_EQ(t.invalid_utf8, c.invalid_utf8) << c.utf8;
        EXPECT_EQ(t.replaced, c.replaced) << c.utf8;
    }
}

TEST(KvatoolImport, ACsvSeparatedBySemicolonsOrTabsGetsAHint) {
    // Shared by the cases about semicolons. Depending on the error it is added in parentheses or
    // after a semicolon, so it carries no punctuation of its own at either end.
    const std::string semicolons = "columns must be separated by commas, not semicolons: save the file as "
                                   "comma-separated CSV";
    struct Case {
        std::string csv, says;
    };
    // The hint depends on the header line. "name;add1;code" is one single column with semicolons
    // in it and gets the hint; "Given,Family" is split properly, so the semicolon in the row
    // "Jo;hn" does not matter and the advice is to use --map. When the header itself is quoted,
    // the text after its first closing quote stops the reading even earlier.
    const Case cases[] = {
        {"name;add1;code\r\nAl;x;1\r\n",
         "no column of the CSV can be placed; its headers are \"name;add1;code\" (" + semicolons + ")"},
        {"name\tadd1\r\nAl\tx\r\n",
         "no column of the CSV can be placed; its headers are \"name\\x09add1\" (columns must be separated by commas, "
         "not tabs: save the file as comma-separated CSV)"},
        // The header is placed before the rows are read: quoted fields between
        // semicolons further down change nothing.
        {"name;add1\r\n\"Al\";\"x\"\r\n",
         "no column of the CSV can be placed; its headers are \"name;add1\" (" + semicolons + ")"},
        {"\"name\";\"add1\"\r\nAl;x\r\n",
         "line 1: badly quoted field: text follows its closing quote (a quote inside a quoted field is written "
         "twice); " + semicolons},
        {"Given,Family\r\nJo;hn,Smith\r\n",
         "no column of the CSV can be placed; its headers are \"Given\", \"Family\" (name them with --map "
         "FIELD=COLUMN)"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the check for a name file further down cannot be met
        // or spoiled by the case before.
        TempDir dir;
        const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
        write_file(csv, c.csv);
        Result r = kvatool({"import", csv, names});
        EXPECT_EQ(r.status, EXIT_FAILED) << c.csv;
        EXPECT_EQ(r.err, "kvatool: " + csv + ": " + c.says + "\n");
        EXPECT_FALSE(fs::exists(names)) << c.csv;
    }
}

TEST(KvatoolImport, ACsvWhereNoColumnCanBePlacedIsRefused) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // The CSV is well formed and its commas are right; only its headers mean nothing to the
    // import. The message must therefore quote them, so that the user can write a --map from it.
    write_file(csv, "Given,Family\nJohn,Smith\n");
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("its headers are \"Given\", \"Family\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(names));

    // "Given" exists but "Surname" does not: a joined map fails as a whole if one of its columns
    // is missing. It can only be known after the header is read, so it counts as a failure and not
    // as wrong usage.
    r = kvatool({"import", "--map", "name=Given+Surname", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("no column \"Surname\""), std::string::npos) << r.err;
    // "nickname" is not a field of a name file. That is wrong whatever the CSV holds, so the
    // status is the one for usage errors.
    r = kvatool({"import", "--map", "nickname=Given", csv, names});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_FALSE(fs::exists(names));
}

TEST(KvatoolImport, BadCsvIsRefusedWithItsLineAndTheFileKept) {
    struct Case {
        const char* csv;
        const char* says;
    };
    // Written once because two cases differ only in what follows the closing quote: plain letters,
    // or a blank and a second quoted part. Neither is guessed at.
    const char* const badly_quoted =
        "badly quoted field: text follows its closing quote (a quote inside a quoted field is written twice)";
    const Case cases[] = {
        {"name,add1\nAl,x\n\"Jo\"hn,y\n", badly_quoted},                       // text after a closing quote
        {"name,add1\nAl,x\n\"Jo\" \"hn\",y\n", badly_quoted},                  // two quoted parts
        {"name,add1\nAl,x\nBo,\"open\nstill open\n", "a quoted field is not closed"},  // a quote never closed
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
        // The name file gets a name first, so that "nothing changed" is tested on a file with
        // something to lose.
        write_file(csv, csv_of({HEADER, "Kept Name,,,,,,,,"}));
        ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
        const std::string before = read_file(names);
        write_file(csv, c.csv);
        Result r = kvatool({"import", csv, names});
        EXPECT_EQ(r.status, EXIT_FAILED) << c.csv;
        EXPECT_EQ(r.err, "kvatool: " + csv + ": line 3: " + c.says + "\n");
        EXPECT_EQ(read_file(names), before) << c.csv;
    }
}

TEST(KvatoolImport, RowsBeyond1800AreRefusedAndNothingIsLost) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    std::vector<std::string> lines = {"name,add3"};
    // Leaves exactly one free place of the 1800. Adding 10000 gives each town a five-digit number,
    // from 10001 to 11799.
    for (int i = 1; i <= 1799; ++i) lines.push_back("Person " + std::to_string(i) + ",Town " + std::to_string(10000 + i));
    write_file(csv, csv_of(lines));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);

    // A row past the room is only counted, not made: one with no text is
    // counted with the others.
    write_file(csv, csv_of({"name,add3", "Last One,", ",", "Too Many,", "Far Too Many,"}));
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err,
              "kvatool: line 3: the name file is full (1800 names); 3 rows from this line on are not imported\n");
    EXPECT_EQ(r.out, "kvatool: 1 name imported into " + names + " (1800 in the file)\n");
    Result check = kvatool({"check", names});
    EXPECT_EQ(check.status, EXIT_OK) << check.out;
    EXPECT_NE(check.out.find("names: 1800\n"), std::string::npos);
    Result exported = kvatool({"export", names});
    // Both the last of the old names and the new one must still be there: filling up the file
    // pushes nothing out.
    EXPECT_NE(exported.out.find("Person 1799,"), std::string::npos);
    EXPECT_NE(exported.out.find("Last One,"), std::string::npos);
}

TEST(KvatoolImport, IntoAFileThatIsNotANameFileChangesNothing) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), letter = dir.file("LETTER.TXT");
    write_file(csv, csv_of({HEADER, "Al Adams,,,,,,,,"}));
    // 300 bytes is not a whole number of 256-byte records, and the text holds none of the marks of
    // a name file.
    write_file(letter, std::string(300, 'x'));
    Result r = kvatool({"import", csv, letter});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + letter + ": not a name file\n");
    EXPECT_EQ(read_file(letter), std::string(300, 'x'));
    // The CSV is missing this time. The name file must not come into being before there is
    // something to put in it.
    r = kvatool({"import", dir.file("missing.csv"), dir.file("NAMES")});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_FALSE(fs::exists(dir.file("NAMES")));
}

TEST(KvatoolImport, AddsToAnOutOfDateFileAndReusesDeletedSlots) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv");
    HandFile f;
    // The index is marked out of date, so the import has to rebuild it from the records before it
    // can add. Record 2 holds a name and record 3 a deleted one, which the rebuilt index must
    // offer as the first free place.
    f.bad_mark()
        .name(2, "Al Adams" + std::string(22, ' '), "ADAMS", "000000")
        .name(3, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ");
    write_file(names, f.bytes);
    write_file(csv, csv_of({"name", "Bo Baker", "Cy Cole"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + names + ": the stored index was out of date or damaged; it was rebuilt from the "
                     "name records\n");
    // Read as raw bytes, since an export would show both names whether or not the deleted record
    // was used again. Bo Baker is in record 3 and Cy Cole is appended as record 4.
    const std::string bytes = read_file(names);
    EXPECT_EQ(bytes.substr(test::rec(3), 8), "Bo Baker");  // the deleted name's slot
    EXPECT_EQ(bytes.substr(test::rec(4), 7), "Cy Cole");
    EXPECT_EQ(kvatool({"check", names}).status, EXIT_OK);
}

TEST(KvatoolImport, NamesWhoseKeyWouldBeAMarkAreAllKept) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv");
    // The last words of the first two names look like the marks the index uses for a deleted name
    // and for the end of its list. If they went into the index unchanged, one name would seem
    // deleted and the other would end the list early.
    write_file(csv, csv_of({"name", "Joe |DEL|", "Ann |||||", "Bo Baker"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 3 names imported into " + names + " (3 in the file)\n");
    r = kvatool({"export", names});
    // Sorted behind Bo Baker because the bar has a higher character code than any letter.
    EXPECT_EQ(r.out, csv_of({HEADER, "Bo Baker,,,,,,,,", "Joe |DEL|,,,,,,,,", "Ann |||||,,,,,,,,"}));
}

// Only what the editor writes for a deleted name is one, and a record with
// no name is a free slot, whichever slot it is: kvatool reads a file as the
// program does.
TEST(KvatoolDeletedNames, NamesLikeTheMarksAndAFreeSlotInTheMiddleAreReadAsTheProgramReadsThem) {
    // Builds the 224 bytes of one name's fields, each padded with blanks to its width; fields not
    // given become all blanks. The result is compared later with what is read back from the disk.
    auto fields = [](const std::vector<std::string>& f) {
        static const std::size_t widths[] = {30, 30, 30, 30, 25, 25, 25, 25, 4};
        std::string out;
        for (std::size_t i = 0; i < 9; ++i) {
            std::string t = i < f.size() ? f[i] : "";
            t.resize(widths[i], ' ');
            out += t;
        }
        return out;
    };
    const std::string jones = fields({"|DEL| Jones", "1 Mark St", "Bath", "BA1 1AA", "Dear Jo", "01225", "m1", "m2", "7"});
    const std::string ann = fields({"Ann |||||", "", "Leeds LS1 4DY", "", "Ann", "", "", "x", "12"});
    const std::string cole = fields({"Cy Cole", "", "", "", "", "", "", "", ""});
    // Gives the same records with a good stored index or with one marked out of date, so that the
    // two ways of opening a file, loading and rebuilding, can be held to the same answers.
    auto name_file = [&](bool stored) {
        HandFile f;
        if (stored) {
            // In each entry the third number is the slot, and slot s is stored in record s + 1:
            // slot 5 is record 6, slot 1 record 2, slot 4 record 5. "Ann |||||" is listed with the
            // key "|    " and not with five bars, which would mean the end of the list. Her postal
            // key comes from add2 because her add3 is empty.
            f.tag(1)
                .entry(1, 1, 5, 0, "COLE ", "000000")
                .entry(1, 2, 1, 0, "JONES", "1AA   ")
                .entry(1, 3, 4, 0, "|    ", "4DY   ")
                .entry(1, 4, 2, 0, "|DEL|", "|DEL| ")
                .entry(1, 5, 3, 0, "|DEL|", "|DEL| ")  // the zeroed record: a free slot
                .entry(1, 6, 0, 0, "|||||", "      ");
        } else {
            f.bad_mark();
        }
        const std::pair<int, std::string> names[] = {{2, jones + "  JONES1AA   "}, {5, ann + "  |    4DY   "},
                                                     {6, cole + "  COLE 000000"}};
        // Each text is 224 bytes of fields, 2 blanks, 5 bytes of name key and 6 of postal key: 237
        // in all. The 19 zero bytes after it complete the record to 256.
        for (const auto& [r, text] : names) f.put(test::rec(r), text).put(test::rec(r) + 237, std::string(19, '\0'));
        f.name(3, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ");
        // Record 4 has no name at all and lies between used records. A reader that stopped at the
        // first empty record would miss Ann and Cy behind it.
        return f.put(test::rec(4), std::string(256, '\0'));
    };
    const std::string expected_csv =
        csv_of({HEADER, "Cy Cole,,,,,,,,", "|DEL| Jones,1 Mark St,Bath,BA1 1AA,Dear Jo,01225,m1,m2,7",
                "Ann |||||,,Leeds LS1 4DY,,Ann,,,x,12"});
    // Each pass expects the same export and the same imported copy. Only the check differs, since
    // it reports on the stored index itself.
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored index" : "marked file");
        TempDir dir;
        const std::string names = dir.file("NAMES"), csv = dir.file("out.csv"), again = dir.file("AGAIN");
        const HandFile f = name_file(stored);
        write_file(names, f.bytes);

        Result r = kvatool({"check", names});
        EXPECT_EQ(r.status, stored ? EXIT_OK : EXIT_FAILED) << r.out;
        EXPECT_NE(r.out.find(stored ? "agrees with the name records: yes\n" : "stored index: out of date"),
                  std::string::npos) << r.out;
        // Names and free slots add up to 1800, so the deleted name is counted a second time among
        // the 1797 free slots: its place can be used again.
        EXPECT_NE(r.out.find("names: 3\n  deleted names: 1\n  free slots: 1797\n"), std::string::npos) << r.out;

        r = kvatool({"export", names, csv});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_EQ(read_file(csv), expected_csv);
        EXPECT_EQ(read_file(names), f.bytes) << "export only reads";

        r = kvatool({"import", csv, again});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_EQ(r.out, "kvatool: 3 names imported into " + again + " (3 in the file)\n");
        EXPECT_EQ(r.err, "");
        // Ordered as plain bytes: A, then C, then the bar of "|DEL| Jones". The deleted record and
        // the empty one were not exported, so the copy holds three names and no deleted one.
        EXPECT_EQ(name_fields_on_disk(again), (std::vector<std::string>{ann, cole, jones}));
        r = kvatool({"check", again});
        EXPECT_EQ(r.status, EXIT_OK) << r.out;
        EXPECT_NE(r.out.find("names: 3\n  deleted names: 0\n"), std::string::npos) << r.out;
    }
}

TEST(KvatoolFiles, AFileOpenInAnotherProgramIsSaidToBeInUse) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv");
    write_file(csv, csv_of({"name", "Al Adams"}));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    // Stays open to the end of the test. Both commands must be refused while it lives, the one
    // that writes and the one that only reads.
    auto held = open_path_records(names, false);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"import", csv, names},
                                                 std::vector<std::string>{"export", names}}) {
        Result r = kvatool(args);
        EXPECT_EQ(r.status, EXIT_FAILED) << args[0];
        EXPECT_EQ(r.err, "kvatool: " + names + ": in use by another program (KORVELLA or kvatool has it open)\n")
            << args[0];
    }
}

TEST(KvatoolExport, LeavesDeletedNamesOutAndWritesNoFileOnFailure) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("out.csv");
    HandFile f;
    // The index lists Al in slot 2 and Bo in slot 3 and puts the deleted slot 1 behind them,
    // followed by the end marker with slot 0. The deleted name comes first on disk, so an export
    // that ran through the records would meet it at once.
    f.tag(1)
        .entry(1, 1, 2, 0, "ADAMS", "000000")
        .entry(1, 2, 3, 0, "BAKER", "000000")
        .entry(1, 3, 1, 0, "|DEL|", "|DEL| ")
        .entry(1, 4, 0, 0, "|||||", "      ")
        .name(2, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ")
        .name(3, "Al Adams" + std::string(22, ' '), "ADAMS", "000000")
        .name(4, "Bo Baker" + std::string(22, ' '), "BAKER", "000000");
    write_file(names, f.bytes);
    Result r = kvatool({"export", names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, csv_of({HEADER, "Al Adams,,,,,,,,", "Bo Baker,,,,,,,,"}));

    // The name file is missing but the place for the CSV is fine. An output opened before the
    // input was read would leave an empty out.csv here.
    r = kvatool({"export", dir.file("MISSING"), csv});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + dir.file("MISSING") + ": no such file or directory\n");
    EXPECT_FALSE(fs::exists(csv));
}

TEST(KvatoolExport, ADamagedStoredIndexIsRebuiltAndSaysSo) {
    TempDir dir;
    const std::string names = dir.file("NAMES");
    HandFile f;
    // The file carries a proper tag, so only a look at the entries themselves shows the damage.
    // Trusting them would export Al twice and lose Bo.
    f.tag(1)
        .entry(1, 1, 1, 0, "ADAMS", "000000")
        .entry(1, 2, 1, 0, "ADAMS", "000000")  // slot 1 twice, slot 2 missing
        .entry(1, 3, 0, 0, "|||||", "      ")
        .name(2, "Al Adams" + std::string(22, ' '), "ADAMS", "000000")
        .name(3, "Bo Baker" + std::string(22, ' '), "BAKER", "000000");
    write_file(names, f.bytes);
    Result r = kvatool({"export", names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + names + ": the stored index was out of date or damaged; it was rebuilt from the "
                     "name records\n");
    EXPECT_EQ(r.out, csv_of({HEADER, "Al Adams,,,,,,,,", "Bo Baker,,,,,,,,"}));
    // The rebuilt index is used for this export only. The damaged one stays on disk, which is why
    // the same message would come again next time.
    EXPECT_EQ(read_file(names), f.bytes) << "export only reads";
}

// A stream whose every write fails the way a full disk does.
struct FullDiskBuffer : std::streambuf {
    int overflow(int) override {
        // Sets errno as a failing write would, because the reason in the message is worded from
        // it. Returning the end-of-file value makes the stream go bad. With no buffer of its own,
        // the class gets each character through here.
        errno = ENOSPC;
        return traits_type::eof();
    }
};

TEST(KvatoolFiles, APathThatCannotBeUsedIsRefusedWithTheReason) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES"), folder = dir.file("folder");
    fs::create_directory(folder);
    write_file(csv, csv_of({"name", "Al Adams"}));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    const std::string missing = dir.file("missing"), nowhere = dir.file("nowhere/out.csv");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Covers the CSV, the name file and the output in turn, each as a folder or as a path that is
    // not there. Every message names the path at fault, which in the third case is the second
    // argument and in the first the first.
    const Case cases[] = {
        {{"import", folder, dir.file("NEW")}, folder + ": is a folder, not a file"},
        {{"import", missing, dir.file("NEW")}, missing + ": no such file or directory"},
        {{"import", csv, folder}, folder + ": is a folder, not a file"},
        {{"export", folder}, folder + ": is a folder, not a file"},
        {{"export", names, folder}, folder + ": is a folder, not a file"},
        {{"export", names, nowhere}, nowhere + ": cannot be written: no such file or directory"},
        {{"check", folder}, folder + ": is a folder, not a file"},
        {{"check", missing}, missing + ": no such file or directory"},
    };
    for (const Case& c : cases) {
        Result r = kvatool(c.args);
        EXPECT_EQ(r.status, EXIT_FAILED) << c.err;
        EXPECT_EQ(r.err, "kvatool: " + c.err + "\n");
    }
    // Both imports with a bad source named NEW as their target, and neither may leave it behind.
    // The empty folder shows that no temporary file was started inside it.
    EXPECT_FALSE(fs::exists(dir.file("NEW")));
    EXPECT_TRUE(fs::is_empty(folder));

    FullDiskBuffer full;
    // Handed to the export function directly, as this is how its output can be made to fail. A
    // stream has no path, so the message says "standard output".
    std::ostream stdout_on_a_full_disk(&full);
    std::ostringstream err;
    EXPECT_EQ(export_csv(names, stdout_on_a_full_disk, err), EXIT_FAILED);
    EXPECT_EQ(err.str(), "kvatool: standard output: cannot be written: no space left on device\n");
}

TEST(KvatoolCheck, TellsWhatIsWrongAndSucceedsOnlyWhenAllIsWell) {
    // A sound file that each case below damages in one place. It is built anew on every call, so
    // the changes of one case do not reach the next.
    auto good = [] {
        HandFile f;
        f.tag(1).size(256);
        // Record 2 (slot 1) holds Bo and record 3 (slot 2) holds Al, so the alphabetical list runs
        // slot 2, slot 1, end. Having the two orders differ matters: a check that mixed up
        // positions and slots would fail on the sound file.
        f.entry(1, 1, 2, 0, "ADAMS", "000000").entry(1, 2, 1, 0, "BAKER", "000000").entry(1, 3, 0, 0, "|||||", "      ");
        return f.name(2, "Bo Baker" + std::string(22, ' '), "BAKER", "000000")
            .name(3, "Al Adams" + std::string(22, ' '), "ADAMS", "000000");
    };
    struct Case {
        const char* what;
        HandFile file;
        int status;
        const char* says;
    };
    // Writing an entry again replaces the one at that position, so each line reads as one change:
    // position 2 naming slot 2 again, position 3 holding a name instead of the end marker, or
    // ADAMZ where the record says ADAMS. "Unlisted name" changes the records instead and leaves
    // the index alone.
    std::vector<Case> cases = {
        {"sound", good(), EXIT_OK, "all is well"},
        {"marked", good().bad_mark(), EXIT_FAILED, "stored index: out of date"},
        {"slot twice", good().entry(1, 2, 2, 0, "BAKER", "000000"), EXIT_FAILED, "a slot is listed twice"},
        {"no end marker", good().entry(1, 3, 3, 0, "CAREY", "000000"), EXIT_FAILED, "it has no end marker"},
        {"unsorted", good().entry(1, 1, 1, 0, "BAKER", "000000").entry(1, 2, 2, 0, "ADAMS", "000000"), EXIT_FAILED,
         "out of alphabetical order"},
        {"keys differ", good().entry(1, 1, 2, 0, "ADAMZ", "000000"), EXIT_FAILED, "differ from those of slot 2"},
        {"unlisted name", good().name(4, "Cy Cole" + std::string(23, ' '), "COLE ", "000000"), EXIT_FAILED,
         "a slot is missing from it"},
        {"odd size", good().size(3 * 256 + 10), EXIT_FAILED, "not a whole number of 256-byte records"},
        {"not a name file", HandFile{}.size(256), EXIT_FAILED, "not a name file"},
    };
    for (Case& c : cases) {
        TempDir dir;
        const std::string names = dir.file("NAMES");
        write_file(names, c.file.bytes);
        Result r = kvatool({"check", names});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        // A check reports and repairs nothing, so even a file with a damaged index keeps its
        // bytes.
        EXPECT_EQ(read_file(names), c.file.bytes) << c.what;
    }
    TempDir dir;
    // The deleted record takes position 3, where the end marker was, so the marker moves to
    // position 4. The deleted name counts as free as well: 1800 less the 2 names gives 1798.
    HandFile counts = good().name(4, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ").entry(1, 3, 3, 0, "|DEL|", "|DEL| ");
    counts.entry(1, 4, 0, 0, "|||||", "      ");
    write_file(dir.file("NAMES"), counts.bytes);
    Result r = kvatool({"check", dir.file("NAMES")});
    EXPECT_EQ(r.status, EXIT_OK) << r.out;
    EXPECT_NE(r.out.find("names: 2\n  deleted names: 1\n  free slots: 1798\n"), std::string::npos) << r.out;
    EXPECT_EQ(kvatool({"check", dir.file("MISSING")}).status, EXIT_FAILED);
}

// An index entry whose postal code key is not its record's: opening
// rebuilds the index from the records, check says so, and a choice by
// postal code finds the name by its record.
TEST(KvatoolCheck, AKeyThatIsNotTheRecordsHasTheIndexRebuiltAndTheNameFoundByItsRecord) {
    HandFile f;
    f.tag(1).size(256);
    // Al's entry says 99999 while his record below says 62701. The order and the slots are right,
    // so the difference in the postal key is all there is to find.
    f.entry(1, 1, 2, 0, "ADAMS", "99999 ").entry(1, 2, 1, 0, "BAKER", "000000").entry(1, 3, 0, 0, "|||||", "      ");
    f.name(2, "Bo Baker" + std::string(22, ' '), "BAKER", "000000").name(3, "Al Adams" + std::string(22, ' '), "ADAMS", "62701 ");
    // add3 starts 90 bytes into the record, behind three fields of 30. With the postal code in the
    // text too, a key made anew from the record is 62701 again.
    f.put(test::rec(3) + 90, "Springfield IL 62701");
    TempDir dir;
    const std::string names = dir.file("NAMES");
    write_file(names, f.bytes);

    Result r = kvatool({"check", names});
    EXPECT_EQ(r.status, EXIT_FAILED) << r.out;
    EXPECT_NE(r.out.find("differ from those of slot 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("needs attention"), std::string::npos) << r.out;

    // The range holds a single code. Going by the stored index, no name would have it, as that
    // says 99999; Al is chosen only because the index was rebuilt first.
    r = kvatool({"labels", "--sheet", "Avery 5160", "--zip", "62701:62701", names, dir.file("OUT.pdf")});
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.err.find("it was rebuilt from the name records"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("OUT.pdf")).substr(0, 5), "%PDF-") << "the name chosen by its record's code";
    EXPECT_EQ(read_file(names), f.bytes) << "reading leaves the file as it is";
}

TEST(KvatoolCommandLine, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the beginning of standard output, or "" for none
    };
    // The wrong arguments go from none at all to too few, too many, an option that belongs to
    // another command and an option without its value.
    const Case cases[] = {
        {{"--help"}, EXIT_OK, "usage: kvatool import"},
        {{"--version"}, EXIT_OK, "kvatool " KVA_VERSION "\n"},
        {{}, EXIT_USAGE, ""},
        {{"frobnicate"}, EXIT_USAGE, ""},
        {{"import", "only-one"}, EXIT_USAGE, ""},
        {{"export"}, EXIT_USAGE, ""},
        {{"check", "a", "b"}, EXIT_USAGE, ""},
        {{"check", "--map", "name=x", "a"}, EXIT_USAGE, ""},
        {{"import", "--map"}, EXIT_USAGE, ""},
        // A --map is wrong before any file is read (these files do not exist).
        {{"import", "--map", "name=", "in.csv", "NAMES"}, EXIT_USAGE, ""},
        {{"import", "--map= name = ", "in.csv", "NAMES"}, EXIT_USAGE, ""},
        {{"import", "--map", "nickname=Given", "in.csv", "NAMES"}, EXIT_USAGE, ""},
    };
    for (const Case& c : cases) {
        Result r = kvatool(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what;
        // An expected text of "" fits the start of any output, so for usage errors this line
        // proves nothing; the test for empty output below does.
        EXPECT_TRUE(r.out.starts_with(c.out)) << what << ": " << r.out;
        if (c.status == EXIT_USAGE) {
            EXPECT_EQ(r.out, "") << what;
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace kva::kvatool

namespace kva::kvatool {
namespace {

// A record filled with a single character, so that a test can tell by one letter which write a
// record came from.
platform::RecordBytes record_of(char c) {
    platform::RecordBytes r;
    r.fill(static_cast<std::uint8_t>(c));
    return r;
}

TEST(KvatoolBatchedWrites, RecordsReachTheFileAtSyncAndAreReadBackBefore) {
    TempDir dir;
    const std::string path = dir.file("BATCH");
    {
        auto file = batch_writes(open_path_records(path, false));
        // Written out of order and with records 1 and 4 left out, to show that the batch keeps
        // track of each record by its number.
        file->write(3, record_of('c'));
        file->write(2, record_of('b'));
        file->write(5, record_of('e'));
        platform::RecordBytes back;
        file->read(2, back);
        EXPECT_EQ(back, record_of('b')) << "a record not yet handed over reads back";
        EXPECT_EQ(read_file(path).size(), 0u) << "nothing handed over before the sync";
        EXPECT_EQ(file->size(), 5 * 256) << "the size counts the records not yet handed over";
        EXPECT_EQ(read_file(path).size(), 0u) << "nor is anything handed over to tell the size";
        file->sync();
        const std::string bytes = read_file(path);
        ASSERT_EQ(bytes.size(), 5u * 256);
        // Record 1 was not written, so the file has zeros there, while records 2 and 3 follow in
        // the order of their numbers and not of the writes.
        EXPECT_EQ(bytes.substr(0, 256), std::string(256, '\0'));
        EXPECT_EQ(bytes.substr(256, 512), std::string(256, 'b') + std::string(256, 'c'));
        EXPECT_EQ(bytes.substr(4 * 256), std::string(256, 'e'));
        // Left without a sync on purpose: the end of the block destroys the file object, and that
        // must hand the record over.
        file->write(1, record_of('a'));
    }
    EXPECT_EQ(read_file(path).substr(0, 256), std::string(256, 'a')) << "handed over when closed";
}

// A new file opened without a name is nowhere in its folder until it
// takes its name, which never replaces a file that took the name meanwhile.
TEST(KvatoolPathDisk, AFileOpenedWithoutANameTakesItOnlyWhenToldAndReplacesNothing) {
    TempDir dir;
    const std::string path = dir.file("NEW"), taken = dir.file("TAKEN");
    // Sorted, because a folder is listed in no set order. Files that have no name do not show up,
    // which is what the test relies on.
    auto folder_holds = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.file(""))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    {
        PathDisk disk(false, true);
        // Has to come before open_records, which is where the choice takes effect. The order used
        // here is: ask for no name, open, write, close, take the name.
        disk.open_without_name();
        auto file = disk.open_records(path);
        file->write(1, record_of('a'));
        file->sync();
        EXPECT_EQ(folder_holds(), std::vector<std::string>{}) << "no name before take_name";
        file.reset();  // closed first, as an import does
        ASSERT_EQ(disk.take_name(), 0);
        // Asking again is harmless and reports success, so a caller need not remember whether the
        // name was already taken.
        EXPECT_EQ(disk.take_name(), 0) << "named once";
    }
    EXPECT_EQ(read_file(path), std::string(256, 'a'));
    {
        PathDisk disk(false, true);
        disk.open_without_name();
        auto file = disk.open_records(taken);
        file->write(1, record_of('b'));
        file.reset();
        // Stands for another program that creates the same name after ours was opened and before
        // it takes its name.
        write_file(taken, "another program's");
        // The error number is returned, not thrown. The other file keeps its content, and the
        // listing below shows that the unnamed one left nothing in the folder.
        EXPECT_EQ(disk.take_name(), EEXIST);
    }
    EXPECT_EQ(read_file(taken), "another program's");
    EXPECT_EQ(folder_holds(), (std::vector<std::string>{"NEW", "TAKEN"}));
}

}  // namespace
}  // namespace kva::kvatool

namespace kva::kvatool {
namespace {

TEST(KvatoolImport, AQuoteInsideAnUnquotedFieldIsText) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // A quote opens a quoted field only as its first character. Here quotes stand in the middle or
    // at the end, so they are plain text, and the doubled quote in b""c stays double; it would
    // become one only inside a quoted field.
    write_file(csv, csv_of({"name,add1,add2,misc1,misc2", "Summit,37\u00B0" "36'37.8\"N,5'11\",b\"\"c,x \"y\""}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bytes = read_file(names);
    // The fields start at 30, 60, 170 and 195 within the record, the last two being 120 bytes of
    // wide fields plus two or three of 25. Each piece is read one character too far so that the
    // blank after the text is checked as well.
    EXPECT_EQ(bytes.substr(256 + 30, 13), "37\xF8" "36'37.8\"N ");
    EXPECT_EQ(bytes.substr(256 + 60, 6), "5'11\" ");
    EXPECT_EQ(bytes.substr(256 + 170, 5), "b\"\"c ");
    EXPECT_EQ(bytes.substr(256 + 195, 6), "x \"y\" ");
    // Export has to quote these fields now, because they hold quotes, and double each quote
    // within: 5'11" becomes "5'11""". Read back, that gives the same text again.
    EXPECT_EQ(kvatool({"export", names}).out,
              csv_of({HEADER, "Summit,\"37\u00B0" "36'37.8\"\"N\",\"5'11\"\"\",,,,\"b\"\"\"\"c\",\"x \"\"y\"\"\","}));
}

// Names as the editor may leave them, written out byte for byte: export
// and import again must give every field back.
TEST(KvatoolRoundTrip, ExportThenImportGivesBackEveryFieldOfEveryName) {
    auto field = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    // Lays out the nine fields of a record at their widths, 224 bytes in all. Bytes are taken as
    // they come, so controls and quotes go in just as an editor could have left them.
    auto record = [&](const std::vector<std::string>& f) {
        static const std::size_t widths[] = {30, 30, 30, 30, 25, 25, 25, 25, 4};
        std::string out;
        for (std::size_t i = 0; i < 9; ++i) out += field(i < f.size() ? f[i] : "", widths[i]);
        return out;
    };
    std::string every_other_byte;  // 0x7F to 0xFF and the controls 0x0E to 0x1F
    // The counter is an int because an unsigned char could never pass 0xFF and the loop would not
    // end.
    for (int b = 0x7F; b <= 0xFF; ++b) every_other_byte += static_cast<char>(b);
    for (int b = 0x0E; b < 0x20; ++b) every_other_byte += static_cast<char>(b);
    std::vector<std::string> rest;
    // 129 high bytes and 18 controls make 147, which is five pieces of 25 and one of 22. The six
    // pieces fill the first six fields of the last record; 25 is the narrowest of those fields, so
    // nothing is cut.
    for (std::size_t at = 0; at < every_other_byte.size(); at += 25) rest.push_back(every_other_byte.substr(at, 25));
    // Each record tests something else that a CSV could lose: commas and quotes, blanks in front,
    // line ends and other controls inside a field, and codes that are no numbers. Only the last
    // code, 9999, is in range and gets no message.
    const std::vector<std::string> records = {
        record({"Smith, \"Jo\" & Co.", "  two leading blanks", "Esc \x1B[31m red \x1B]0;t\x07",
                "Zo\x89 M\x81ller, Stra\xE1" "e", "\"Dear\"", ",", "37\xF8" "36'37.8\"N",
                "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D", "ab!"}),
        record({" Al Adams", "", "", "", "", "", "", "", "0"}),
        record({"Bo", "tab\x09inside", "", "", "", "", "", "", " 7"}),
        record({"Cy", "", "", "", "", "", "", "", "\x1B\x7F\"\""}),
        record({rest[0], rest[1], rest[2], rest[3], rest[4], rest[5], "", "", "9999"}),
    };
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("out.csv"), again = dir.file("AGAIN");
    HandFile f;
    // No index is written, so it is marked out of date and the export builds one from the keys put
    // into the records below.
    f.bad_mark();
    const char* keys[] = {"SMITH", "ADAMS", "BO   ", "CY   ", "ZZZZZ"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int r = static_cast<int>(i) + 2;
        // The two blanks at 224, the key at 226, the postal key at 231 and zeros from 237 on
        // finish the 256 bytes. Record numbers start at 2, behind the index record.
        f.put(test::rec(r), records[i]).put(test::rec(r) + 224, "  ").put(test::rec(r) + 226, keys[i]);
        f.put(test::rec(r) + 231, "000000").put(test::rec(r) + 237, std::string(19, '\0'));
    }
    write_file(names, f.bytes);

    ASSERT_EQ(kvatool({"export", names, csv}).status, EXIT_OK);
    Result r = kvatool({"import", csv, again});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Compared with the records made by hand and not with the first export, so an error that
    // export and import had in common would still show.
    std::vector<std::string> expected(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = name_fields_on_disk(again);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
    // Only the odd codes are told of (the glyphs of Esc and DEL in words).
    const std::string odd = " is not a number from 1 to 9999; kept as it is\n";
    // The line numbers follow the exported order: ADAMS with "0", BO with " 7", CY, then SMITH
    // with "ab!". The blank in " 7" is kept, and reported, because it was stored that way.
    EXPECT_EQ(r.err, "kvatool: line 2: code \"0\"" + odd + "kvatool: line 3: code \" 7\"" + odd +
                         "kvatool: line 4: code \"\u2190\u2302\"\"\"" + odd + "kvatool: line 5: code \"ab!\"" + odd);
    // The same rows again; their order follows the keys, which the hand
    // file holds as it likes.
    auto sorted_lines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sorted_lines(kvatool({"export", again}).out), sorted_lines(read_file(csv)));
}

TEST(KvatoolMessages, TextFromFilesReachesTheTerminalAsHarmlessText) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // An escape stands for each byte of the sequence, not for the character, so U+202E becomes
    // three of them. Tabs and line ends are escaped too, which keeps a message on one line. The
    // last case takes the characters just outside the two ranges, U+2029, U+2030 and U+2065, to
    // fix where the ranges end.
    const Case cases[] = {
        {"plain Zo\xC3\xAB", "plain Zo\xC3\xAB"},
        {"\x1B]0;title\x07name", "\\x1B]0;title\\x07name"},  // an OSC that sets the title
        {"\x1B[2J", "\\x1B[2J"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                   // the one-character CSI
        {"\x9B" "2J", "\\x9B2J"},                              // a stray byte a terminal may take as CSI
        {"a\tb\r\nc\x7F", "a\\x09b\\x0D\\x0Ac\\x7F"},
        {"\xE2\x80\xAE" "cod.exe", "\\xE2\\x80\\xAEcod.exe"},   // U+202E, which turns the text about
        // U+202A, U+2066 and U+2069
        {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
        {"\xE2\x80\xA9 \xE2\x80\xB0 \xE2\x81\xA5", "\xE2\x80\xA9 \xE2\x80\xB0 \xE2\x81\xA5"},  // their neighbours stay
    };
    for (const Case& c : cases) EXPECT_EQ(harmless(c.text), c.shown) << c.text;

    TempDir dir;
    // The escape sequence is in the file name, the headers, the map and the file's content in
    // turn, since each of these can find its way into a message.
    const std::string csv = dir.file("in\x1B[31m.csv"), names = dir.file("NAMES");
    write_file(csv, csv_of({"\x1B[2J\x1B[31mGiven,\"two\nlines\"", "Al,x"}));
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + dir.file("in\\x1B[31m.csv") +
                         ": no column of the CSV can be placed; its headers are \"\\x1B[2J\\x1B[31mGiven\", "
                         "\"two\\x0Alines\" (name them with --map FIELD=COLUMN)\n");
    r = kvatool({"import", "--map", "name=Nick\x1B[5m", csv, names});
    // The exact wording is not tested here, only that no control but the line end is left in it.
    EXPECT_EQ(control_bytes_in(r.err), "") << r.err;
    r = kvatool({"check", csv});
    EXPECT_EQ(control_bytes_in(r.out + r.err), "") << r.out << r.err;
}

TEST(KvatoolImport, WarnsOfANameFileKorvellaCannotOpenAndSaysWhichNameWould) {
    struct Case {
        const char* name;
        const char* works;  // nullptr: no warning
    };
    // A suggestion drops what the program cannot take, then keeps 8 characters before the point
    // and 3 after. In "names.backup.csv" only the last point counts, which gives NAMESBAC.CSV.
    // ".hidden" has nothing before its point, so NAMES stands in.
    const Case cases[] = {
        {"NAMES", nullptr},
        {"My Friends List", "MYFRIEND"},
        {"ADDRESSES", "ADDRESSE"},
        {"names.backup.csv", "NAMESBAC.CSV"},
        {"\xC5\x81ucja", "UCJA"},  // a letter code page 437 lacks cannot be typed
        {"a:b", "AB"},
        {".hidden", "NAMES.HID"},
        {"Names", nullptr},  // the prompts take any letter case; made as NAMES below
    };
    for (const Case& c : cases) {
        TempDir dir;
        // With a warning the file is still made under the name that was asked for; the suggestion
        // is only advice. Without one, both cases end up as NAMES.
        const std::string csv = dir.file("in.csv"), names = dir.file(c.works ? c.name : "NAMES");
        write_file(csv, csv_of({"name", "Al Adams"}));
        Result r = kvatool({"import", csv, dir.file(c.name)});
        EXPECT_EQ(r.status, EXIT_OK) << c.name;
        EXPECT_TRUE(fs::exists(names)) << c.name;
        if (!c.works) {
            EXPECT_EQ(r.err, "") << c.name;
            continue;
        }
        EXPECT_EQ(r.err, "kvatool: warning: " + harmless(names) +
                             ": KORVELLA cannot open a file of this name (it takes names of up to 8 letters, digits or "
                             "marks, a point and up to 3 more, without blanks); a name that works there: " +
                             c.works + "\n")
            << c.name;
        // The suggested name must itself be one the parser accepts, or the advice would send the
        // user from one refused name to the next.
        EXPECT_NO_THROW(platform::parse_dos_name(c.works)) << c.works;
    }
}

TEST(KvatoolExport, ANewCsvReplacesTheOldOnlyWhenItIsWholeOnDisk) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv"), out = dir.file("out.csv");
    std::vector<std::string> lines = {"name,add1"};
    for (int i = 1; i <= 40; ++i) lines.push_back("Person " + std::to_string(i) + ",Street " + std::to_string(i));
    write_file(csv, csv_of(lines));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    write_file(out, "the old export\r\n");
    ::chmod(out.c_str(), 0640);
    fs::create_symlink(out, dir.file("link.csv"));
    {
        // Smaller than the new CSV, so the writing starts and then fails partway. If the old file
        // had been opened for writing, its text would be gone by then.
        FileSizeLimit full(1000);  // the new CSV needs about 1,500 bytes
        Result r = kvatool({"export", names, out});
        EXPECT_EQ(r.status, EXIT_FAILED);
        EXPECT_EQ(r.err, "kvatool: " + out + ": cannot be written: file too large; the old file is kept as it was\n");
    }
    EXPECT_EQ(read_file(out), "the old export\r\n");
    std::vector<std::string> left;
    // Looks at the whole folder, as the name a temporary file would have is not known here.
    for (const auto& e : fs::directory_iterator(dir.file(""))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"NAMES", "in.csv", "link.csv", "out.csv"})) << "no temporary left";

    // Through the link, the file it leads to is replaced, its mode kept.
    Result r = kvatool({"export", names, dir.file("link.csv")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(read_file(out), kvatool({"export", names}).out);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the bits for the file type, which stat reports in the same number.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(KvatoolImport, OutOfRoomItSaysWhichNamesWentInAndTheyAreThere) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv"), rest = dir.file("rest.csv");
    write_file(csv, csv_of({"name", "Old One", "Old Two", "Old Three"}));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    std::vector<std::string> lines = {"name,add3"};
    for (int i = 1; i <= 60; ++i) lines.push_back("Person " + std::to_string(i) + ",Town " + std::to_string(10000 + i));
    write_file(csv, csv_of(lines));
    Result r;
    {
        // Room for 30 records: index record 1 and 28 names in slots 1 to
        // 28 (records 2-20 and 22-30; record 21 is the second index record).
        FileSizeLimit full(30 * 256);
        r = kvatool({"import", csv, names});
    }
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kvatool: " + names + ": the index could not be stored: disk full\n"
                     "kvatool: " + names + ": 25 of the 60 names imported went in and are kept (28 in the file); "
                     "the rows from line 27 on are not in it: import only those again\n"
                     "kvatool: " + names + ": its index is rebuilt from the name records when it is opened\n");

    // On disk: the file opens, with the three old names and Person 1 to 25.
    std::vector<std::string> expected = {"Old One", "Old Three", "Old Two"};
    // Only whole names count: "Person 26" must not be there in part. The list is sorted as text,
    // so "Person 10" comes before "Person 2"; the blank-padded fields sort the same way, because a
    // blank ranks below the digits.
    for (int i = 1; i <= 25; ++i) expected.push_back("Person " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    // Looks for the last character that is not a blank within the first 30 bytes, so the blanks
    // that pad the name go and the ones inside it stay.
    for (const std::string& f : name_fields_on_disk(names)) got.push_back(f.substr(0, f.find_last_not_of(' ', 29) + 1));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(kvatool({"check", names}).status, EXIT_FAILED) << "marked out of date until stored";

    // Importing the rows it names completes the list without a double.
    std::vector<std::string> later = {lines[0]};
    later.insert(later.end(), lines.begin() + 26, lines.end());
    write_file(rest, csv_of(later));
    r = kvatool({"import", rest, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 35 names imported into " + names + " (63 in the file)\n");
    Result check = kvatool({"check", names});
    EXPECT_EQ(check.status, EXIT_OK) << check.out;
    EXPECT_NE(check.out.find("names: 63\n"), std::string::npos) << check.out;
}

TEST(KvatoolImport, ANewFileThatGetsNoRoomAtAllSaysNothingWentIn) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv");
    write_file(csv, csv_of({"name", "Al Adams", "Bo Baker"}));
    Result r;
    {
        // With a limit of zero the very first write fails. A new file is thus made but stays
        // empty, unlike the test before, where a part of it was kept.
        FileSizeLimit full(0);
        r = kvatool({"import", csv, names});
    }
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + names + ": line 2: disk full; import stopped\n"
                     "kvatool: " + names + ": the index could not be stored: disk full\n"
                     "kvatool: " + names + ": no name went in; the file is empty, and an import into it starts it "
                     "anew\n");
    // The empty file left behind must count as a new one. If it were refused as "not a name file",
    // the user could not simply try again.
    r = kvatool({"import", csv, names});
    EXPECT_EQ(r.out, "kvatool: 2 names imported into " + names + " (2 in the file)\n") << r.err;
}

// A name that is a link to no file yet: the new file is made where the
// link leads, the link left as it is.
TEST(KvatoolImport, ANewFileBehindALinkIsMadeWhereTheLinkLeads) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), link = dir.file("NAMES");
    write_file(csv, csv_of({"name", "Al Adams"}));
    // The target is given as a bare name, which is looked up in the folder of the link and not in
    // the current one.
    fs::create_symlink("TARGET", link);
    Result r = kvatool({"import", csv, link});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(kvatool({"export", dir.file("TARGET")}).out, csv_of({HEADER, "Al Adams,,,,,,,,"}));
}

// A record file in memory that counts the calls that reach it.
class CountingRecordFile : public platform::RecordFile {
public:
    // The call counter belongs to the test and is held by reference, since the object itself is
    // handed over to the wrapper under test. Each byte depends on its place and its record: record
    // 1 begins with 0, record 2 with 7, so a record fetched from the wrong place nearby shows.
    CountingRecordFile(int records, int& calls) : bytes_(static_cast<std::size_t>(records) * 256), calls_(calls) {
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<std::uint8_t>(i / 256 * 7 + i);
    }
    void read(int record, platform::RecordBytes& out) override { read_many(record, 1, out.data()); }
    // Single reads come through here as well, so every access counts as one call, however many
    // records it asks for. Bytes past the end are given as zeros.
    void read_many(int record, int count, std::uint8_t* out) override {
        ++calls_;
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * 256; ++i) {
            std::size_t at = static_cast<std::size_t>(record - 1) * 256 + i;
            out[i] = at < bytes_.size() ? bytes_[at] : 0;
        }
    }
    void write(int record, const platform::RecordBytes& bytes) override { write_many(record, 1, bytes.data()); }
    void write_many(int record, int count, const std::uint8_t* bytes) override {
        auto at = static_cast<std::size_t>(record - 1) * 256, length = static_cast<std::size_t>(count) * 256;
        // A write behind the end makes the file longer, and the records skipped are filled with
        // zeros.
        if (bytes_.size() < at + length) bytes_.resize(at + length);
        std::copy(bytes, bytes + length, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void sync() override {}
    std::int64_t size() override {
        ++size_calls;
        return static_cast<std::int64_t>(bytes_.size());
    }
    // Looks at a record without counting a call, so that the test can compare without changing
    // what it measures.
    platform::RecordBytes record(int r) const {
        platform::RecordBytes out{};
        auto at = static_cast<std::size_t>(r - 1) * 256;
        if (at < bytes_.size()) std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), 256, out.begin());
        return out;
    }

    int size_calls = 0;

private:
    std::vector<std::uint8_t> bytes_;
    int& calls_;
};

TEST(KvatoolReadInRuns, AFullFileInNineteenReadsEveryRecordAsItIs) {
    constexpr int RECORDS = 1895;  // a full name file: 95 blocks of 20
    int calls = 0;
    auto owned = std::make_unique<CountingRecordFile>(RECORDS, calls);
    CountingRecordFile& plain = *owned;
    auto file = read_in_runs(std::move(owned));
    std::vector<int> order(RECORDS);
    // 761 and 1895 have no common factor, so each record comes up exactly once: 1, 762, 1523, 389
    // and so on. The jumps mean that a wrapper which kept only its latest run would have to read
    // runs over and over.
    for (int i = 0; i < RECORDS; ++i) order[static_cast<std::size_t>(i)] = (i * 761) % RECORDS + 1;  // all, mixed
    platform::RecordBytes got;
    for (int r : order) {
        file->read(r, got);
        ASSERT_EQ(got, plain.record(r)) << r;
    }
    // 19 calls for 1895 records is just under 100 records a call, and it also proves that no run
    // was fetched twice in spite of the mixed order.
    EXPECT_EQ(calls, 19);

    // What is written reads back, beside the file's own records, and a
    // record beyond the end is zeros.
    file->write(700, record_of('w'));
    file->read(700, got);
    EXPECT_EQ(got, record_of('w'));
    // The record is in the file underneath at once, without a sync: this wrapper holds back reads,
    // not writes.
    EXPECT_EQ(plain.record(700), record_of('w'));
    file->read(RECORDS + 50, got);
    EXPECT_EQ(got, platform::RecordBytes{});
    std::vector<std::uint8_t> three(3 * 256);
    // Takes a written record from between two unwritten ones, so the answer has to join what was
    // written with what was read before.
    file->read_many(699, 3, three.data());
    EXPECT_TRUE(std::equal(three.begin() + 256, three.begin() + 512, record_of('w').begin()));
    EXPECT_TRUE(std::equal(three.begin(), three.begin() + 256, plain.record(699).begin()));
}

// Opening a name file asks its size several times in a row; the file is
// asked once, and again after a write, which can grow it.
TEST(KvatoolReadInRuns, TheSizeIsAskedOnceUntilAWrite) {
    int calls = 0;
    auto owned = std::make_unique<CountingRecordFile>(40, calls);
    CountingRecordFile& plain = *owned;
    auto file = read_in_runs(std::move(owned));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(file->size(), 40 * 256);
    EXPECT_EQ(plain.size_calls, 1);
    file->write(45, record_of('w'));
    EXPECT_EQ(file->size(), 45 * 256);
    std::vector<std::uint8_t> two(2 * 256, 'm');
    file->write_many(50, 2, two.data());
    EXPECT_EQ(file->size(), 51 * 256);
    EXPECT_EQ(file->size(), 51 * 256);
    // One question for the first size, one after the single write and one after write_many.
    // Repeating the question in between costs nothing.
    EXPECT_EQ(plain.size_calls, 3);
}

// Records handed over in runs: each run of consecutive records in one
// call, whatever order they came in; a hand-over that fails keeps what
// it did not hand over, and the next sync hands it over.
TEST(KvatoolBatchedWrites, EachRunGoesInOneCallAndAFailedHandOverLosesNothing) {
    class FailingFile : public CountingRecordFile {
    public:
        FailingFile(int& calls) : CountingRecordFile(0, calls) {}
        void write_many(int record, int count, const std::uint8_t* bytes) override {
            // Counted before the failure is thrown, so a failed attempt is one of the writes the
            // test expects.
            ++writes;
            // Tests whether the record lies in the run from record to record + count - 1; zero
            // switches the failure off, as records count from 1.
            if (fail_at != 0 && record <= fail_at && fail_at < record + count)
                throw platform::DeviceError(platform::ERR_DISK_FULL, "full");
            CountingRecordFile::write_many(record, count, bytes);
        }
        int writes = 0;
        int fail_at = 0;  // a write that takes this record fails
    };
    int calls = 0;
    auto owned = std::make_unique<FailingFile>(calls);
    FailingFile& plain = *owned;
    auto file = batch_writes(std::move(owned));
    // Handed over from the last to the first, so a wrapper that only joined a write to the one
    // before it would make 40 calls of them. Record 45 stands apart, with a gap after 40, and must
    // be a run of its own.
    for (int r = 40; r >= 1; --r) file->write(r, record_of(static_cast<char>('0' + r % 10)));
    file->write(45, record_of('x'));
    file->write(7, record_of('s'));  // written again while pending
    plain.fail_at = 45;
    EXPECT_THROW(file->sync(), platform::DeviceError);
    // One call for records 1 to 40, with the later content of record 7, and one for record 45,
    // which failed.
    EXPECT_EQ(plain.writes, 2);
    EXPECT_EQ(plain.record(7), record_of('s'));
    EXPECT_EQ(plain.record(40), record_of('0'));
    platform::RecordBytes back;
    file->read(45, back);
    EXPECT_EQ(back, record_of('x')) << "still pending";
    plain.fail_at = 0;
    file->sync();
    // Only record 45 went out again. A wrapper that forgot what had already succeeded would write
    // the first run a second time and reach 4.
    EXPECT_EQ(plain.writes, 3);
    EXPECT_EQ(plain.record(45), record_of('x'));
    // Nobody wrote record 44: the gap reads as zeros and was not filled with made-up content.
    EXPECT_EQ(plain.record(44), platform::RecordBytes{});
}

}  // namespace
}  // namespace kva::kvatool

namespace kva::kvatool {
namespace {

TEST(KvatoolExport, NeverOverTheNameFileItself) {
    TempDir dir;
    const std::string names = dir.file("CLUB"), csv = dir.file("in.csv");
    write_file(csv, csv_of({"name", "Al Adams"}));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    const std::string before = read_file(names);
    fs::create_symlink(names, dir.file("link.csv"));
    fs::create_hard_link(names, dir.file("hard.csv"));
    // The same file by its own path, through a symbolic link and under a second hard link.
    // Comparing paths would catch only the first, and following links would still miss the last.
    for (const std::string& out : {names, dir.file("link.csv"), dir.file("hard.csv")}) {
        Result r = kvatool({"export", names, out});
        EXPECT_EQ(r.status, EXIT_FAILED) << out;
        EXPECT_EQ(r.err, "kvatool: " + out + ": is the name file itself; give another name for the CSV\n");
        EXPECT_EQ(read_file(names), before) << out;
    }
    EXPECT_EQ(kvatool({"check", names}).status, EXIT_OK);
}

// An export replaces another name file (known by its content, whatever
// its name) only with --force, and a file a program holds never.
TEST(KvatoolExport, NeverOverAnotherNameFileUnlessForcedNorOverAHeldOne) {
    TempDir dir;
    const std::string news = dir.file("NEWS"), club = dir.file("CLUB"), csv = dir.file("in.csv");
    write_file(csv, csv_of({"name", "Al Adams", "Bo Baker", "Cy Cole"}));
    ASSERT_EQ(kvatool({"import", csv, club}).status, EXIT_OK);
    write_file(csv, csv_of({"name", "Di Dunn"}));
    ASSERT_EQ(kvatool({"import", csv, news}).status, EXIT_OK);
    const std::string before = read_file(club);
    // The same bytes under a name that looks like a CSV, to show that the name does not decide.
    const std::string named_as_csv = dir.file("club.csv");
    write_file(named_as_csv, before);

    for (const std::string& out : {club, named_as_csv}) {
        for (const char* format : {"csv", "vcard"}) {
            Result r = kvatool({"export", "--format", format, news, out});
            EXPECT_EQ(r.status, EXIT_FAILED) << out;
            EXPECT_EQ(r.err, "kvatool: " + out +
                                 ": is a name file (3 names); give another name, or --force to replace it\n");
            EXPECT_EQ(read_file(out), before) << out;
        }
    }
    const std::string held_words = ": is held by a program that has it open (a name file in use); it is left as it "
                                   "is: give another name\n";
    for (bool in_this_process : {false, true}) {
        SCOPED_TRACE(in_this_process ? "held by a record file here" : "held by another process");
        // Declared inside the loop so that each hold ends with its pass. The forced export after
        // the loop needs the file to be free again.
        std::unique_ptr<platform::RecordFile> here;
        std::optional<test::HeldByChild> elsewhere;
        if (in_this_process) {
            here = open_path_records(club, false);
        } else {
            elsewhere.emplace(club);
            ASSERT_TRUE(elsewhere->held());
        }
        using Args = std::vector<std::string>;
        // --force allows a name file to be replaced but does not reach a file in use: both calls
        // get the same answer.
        for (const Args& args : {Args{"export", news, club}, Args{"export", "--force", news, club}}) {
            Result r = kvatool(args);
            EXPECT_EQ(r.status, EXIT_FAILED);
            EXPECT_EQ(r.err, "kvatool: " + club + held_words);
            EXPECT_EQ(read_file(club), before);
        }
    }
    EXPECT_EQ(kvatool({"check", club}).status, EXIT_OK);

    Result r = kvatool({"export", "--force", news, club});
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    // CLUB is now a plain CSV text, as the user forced it; its three names are gone.
    EXPECT_EQ(read_file(club), csv_of({HEADER, "Di Dunn,,,,,,,,"}));
}

// The check is made again as the new file takes the name: a file that
// became a name file, or was taken by a program, meanwhile is kept.
TEST(KvatoolExport, TheOldFileIsCheckedAgainJustBeforeItIsReplaced) {
    TempDir dir;
    const std::string club = dir.file("CLUB"), out = dir.file("out.csv"), csv = dir.file("in.csv");
    write_file(csv, csv_of({"name", "Al Adams"}));
    ASSERT_EQ(kvatool({"import", csv, club}).status, EXIT_OK);
    const std::string names = read_file(club);
    write_file(out, names);  // as if made a name file after the first look
    platform::OutputBar bar{};
    // Calls the replacing step alone, without the command's own look at the output file
    // beforehand. The third argument is the permission to replace a name file; the reason for a
    // refusal comes back in bar.
    EXPECT_EQ(platform::replace_file(out, "a CSV", false, bar), -1);
    EXPECT_EQ(bar, platform::OutputBar::name_file);
    EXPECT_EQ(read_file(out), names);
    {
        auto held = open_path_records(out, false);
        // Even with permission given, a file that is held stays, and the reason is a different
        // one. Once the hold ends with the block, the same call goes through.
        EXPECT_EQ(platform::replace_file(out, "a CSV", true, bar), -1);
        EXPECT_EQ(bar, platform::OutputBar::held);
        EXPECT_EQ(read_file(out), names);
    }
    EXPECT_EQ(platform::replace_file(out, "a CSV", true, bar), 0);
    EXPECT_EQ(read_file(out), "a CSV");
    // CLUB, in.csv and out.csv: the two refused attempts have left nothing beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("")), fs::directory_iterator()), 3) << "no temporary left";
}

// The program finds a typed name whatever its letter case and creates new
// files in capitals; kvatool reaches the same files.
TEST(KvatoolNameFiles, FoundWhateverTheirLetterCaseAndMadeInCapitals) {
    TempDir dir;
    const std::string csv = dir.file("plain.csv");
    write_file(csv, csv_of({"name", "Al Adams"}));
    Result r = kvatool({"import", csv, dir.file("club.nam")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 1 name imported into " + dir.file("CLUB.NAM") + " (1 in the file)\n");
    write_file(csv, csv_of({"name", "Bo Baker"}));
    r = kvatool({"import", csv, dir.file("Club.Nam")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // The count of 2 is the proof that "Club.Nam" reached the file made as CLUB.NAM; a second file
    // would have started again at 1.
    EXPECT_EQ(r.out, "kvatool: 1 name imported into " + dir.file("CLUB.NAM") + " (2 in the file)\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.file(""))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"CLUB.NAM", "plain.csv"}));
    EXPECT_EQ(kvatool({"export", dir.file("club.nam")}).out, csv_of({HEADER, "Al Adams,,,,,,,,", "Bo Baker,,,,,,,,"}));
    EXPECT_NE(kvatool({"check", dir.file("cLuB.nAm")}).out.find("names: 2\n"), std::string::npos);

    // A second spelling left by other means is not the file the program
    // opens: kvatool says so and keeps to the one in capitals.
    const std::string stray = dir.file("club.nam");
    const std::string stray_bytes = read_file(dir.file("CLUB.NAM"));
    // Both spellings now exist with two names each, and the import is given the small one. Bo
    // Baker is in the CSV again, which is why the note about rows already in the file comes up
    // too.
    write_file(stray, stray_bytes);
    r = kvatool({"import", csv, stray});
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: warning: " + stray + ": KORVELLA opens " + dir.file("CLUB.NAM") +
                         " under this name, and so does kvatool; this file is not used\n"
                         "kvatool: note: 1 row was already in the file (the same name and first address line) and "
                         "is in it twice now; --skip-existing leaves such rows out\n");
    EXPECT_NE(kvatool({"check", dir.file("CLUB.NAM")}).out.find("names: 3\n"), std::string::npos);
    // The stray file itself holds 2 names. That the check says 3 shows that it read CLUB.NAM,
    // though the other path was given.
    EXPECT_NE(kvatool({"check", stray}).out.find("names: 3\n"), std::string::npos);
    EXPECT_EQ(read_file(stray), stray_bytes);

    // A name the prompts cannot take is used as it is spelt.
    r = kvatool({"export", dir.file("no such name.nam")});
    EXPECT_EQ(r.err, "kvatool: " + dir.file("no such name.nam") + ": no such file or directory\n");

    // Accented letters: the file the program makes of a typed "müller",
    // in UTF-8 (ü stays small: only ASCII letters become capitals).
    r = kvatool({"import", csv, dir.file("m\xC3\xBCller")});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("M\xC3\xBCLLER")));
    EXPECT_NE(kvatool({"check", dir.file("M\xC3\xBCller")}).out.find("names: 1\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(KvatoolFiles, NewFilesGetWhatTheUmaskLeavesOf0666) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES"), out = dir.file("out.csv");
    write_file(csv, csv_of({"name", "Al Adams"}));
    const mode_t old = ::umask(002);
    // The umask is put back before any assertion, because a failed ASSERT leaves the function at
    // once and the changed mask would then carry over to other tests. That is why the two results
    // are kept in variables.
    const int imported = kvatool({"import", csv, names}).status;
    const int exported = kvatool({"export", names, out}).status;
    ::umask(old);
    ASSERT_EQ(imported, EXIT_OK);
    ASSERT_EQ(exported, EXIT_OK);
    for (const std::string& path : {names, out}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // 0666 without the bit in 002 leaves 0664. A file first made as a private temporary one
        // would show 0600 here if its mode were not set again.
        EXPECT_EQ(st.st_mode & 07777, 0664u) << path;
    }
}

// A source of CSV text that never ends, counting what it gave.
struct EndlessSource {
    std::string start, pattern;
    std::size_t given = 0;
    // Always fills the whole buffer. A source reports its end by returning 0, and this one never
    // does, so only the limits of the reader can stop the loop.
    std::size_t operator()(char* buffer, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i, ++given)
            buffer[i] = given < start.size() ? start[given] : pattern[(given - start.size()) % pattern.size()];
        return size;
    }
};

TEST(KvatoolCsv, EndlessInputIsRefusedWithinBoundedReading) {
    struct Case {
        const char* what;
        std::string start, pattern;
        long line;
        const char* says;
    };
    // Has to outlive the cases, which keep only a pointer to its text.
    const std::string row_too_long =
        "the row is longer than 1 MB (a quoted field that is never closed, or not a CSV file)";
    // Each input escapes all limits but one: commas make columns without making much text, and
    // blanks alone are no row yet, so the message speaks of a line. The line given is the one the
    // row starts on, hence 3 for the open quote although the text runs on over many lines.
    const Case cases[] = {
        {"zero bytes", "", std::string(1, '\0'), 1, row_too_long.c_str()},
        {"a field without end", "name\n", "x", 2, row_too_long.c_str()},
        {"a quote never closed", "name\nAl\n\"Bo\n", "more\n", 3, row_too_long.c_str()},
        {"endless commas", "name\n", ",", 2, "the row has more than 10000 columns (not a CSV file)"},
        {"endless blanks", "name\n", " ", 2, "the line is longer than 1 MB (not a CSV file)"},
    };
    for (const Case& c : cases) {
        EndlessSource source{c.start, c.pattern};
        // Passed by reference so that the count is kept in the object the test can see; the reader
        // would otherwise count in a copy of its own.
        CsvReader reader(std::ref(source));
        try {
            for (CsvRow row; reader.next(row);) {
            }
            ADD_FAILURE() << c.what << ": the end was reached";
        } catch (const CsvError& e) {
            EXPECT_EQ(e.line, c.line) << c.what;
            EXPECT_EQ(std::string(e.what()), c.says) << c.what;
        }
        // Allows for 128 KB beyond the longest row, since input is read in blocks ahead of the
        // rows. Without a bound on reading, the memory used would grow with the input.
        EXPECT_LE(source.given, MAX_ROW_BYTES + 2 * 65536) << c.what;
    }

    TempDir dir;
    const std::string names = dir.file("NAMES");
    Result r = kvatool({"import", "/dev/zero", names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: /dev/zero: line 1: " + row_too_long + "\n");
    EXPECT_FALSE(fs::exists(names));
}

// Text handed over a byte at a time (a pipe) reads as the whole text does:
// a line end or the byte order mark split between reads changes nothing.
TEST(KvatoolCsv, TextInSmallPiecesReadsAsTheWholeText) {
    const std::string text = "\xEF\xBB\xBFname,add1\r\nAnn,\"1\r\nElm\"\r\r\n  \nBo,x\rCy,\"y\"\n";
    std::vector<CsvRow> whole = parse_csv(text);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[0].fields, (std::vector<std::string>{"name", "add1"}));
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        CsvReader reader(TextSource{text, piece});
        std::vector<CsvRow> rows;
        for (CsvRow row; reader.next(row);) rows.push_back(row);
        ASSERT_EQ(rows.size(), whole.size()) << piece;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].line, whole[i].line) << piece << " " << i;
            EXPECT_EQ(rows[i].fields, whole[i].fields) << piece << " " << i;
        }
        EXPECT_EQ(reader.take_blank_lines(), std::vector<long>{5}) << piece;
    }
    EXPECT_EQ(whole[1].line, 2);
    EXPECT_EQ(whole[2].line, 6);
    EXPECT_EQ(whole[3].line, 7);
}

// Rows read one after another into the same row, as an import reads them:
// a narrower row after a wider one, a shorter text after a longer one, keep
// nothing of the row before.
TEST(KvatoolCsv, ARowReadIntoTheLastOnesRoomKeepsNoneOfItsFields) {
    const std::string text = "a long first field of the row,b,c,d\nshort\n,\n\"x\",a long field once more,\"\"\n";
    const std::vector<std::vector<std::string>> expected = {
        {"a long first field of the row", "b", "c", "d"}, {"short"}, {"", ""}, {"x", "a long field once more", ""}};
    std::string_view rest = text;
    // Gives as much as fits and then 0, which ends the input. The rest is a view into the text, so
    // the text must stay alive while the reader works.
    CsvReader reader([&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, rest.size());
        std::copy_n(rest.data(), n, buffer);
        rest.remove_prefix(n);
        return n;
    });
    std::size_t i = 0;
    // The row is declared once for the whole loop, which is the point: with a new one in each pass
    // there would be nothing left over to find.
    for (CsvRow row; reader.next(row); ++i) {
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(row.fields, expected[i]) << i;
        EXPECT_EQ(row.line, static_cast<long>(i + 1));
    }
    EXPECT_EQ(i, expected.size());
}

TEST(KvatoolImport, BlankLinesAndColumnsHeadedAlikeAreTold) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "name,add1,Name,NAME\r\nAl,1 Elm,Alfred,Big Al\r\n \t \r\n\r\nBo,2 Oak,Bob,x\r\n  ");
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + csv + ": columns 1, 3 and 4 are headed alike (\"name\"); only column 1 is read\n"
                     "kvatool: line 3: nothing but blanks; skipped\n"
                     "kvatool: line 6: nothing but blanks; skipped\n");
    // Al and Bo come from the first column; Alfred, Bob and the others are dropped and not joined
    // to them.
    EXPECT_EQ(kvatool({"export", names}).out, csv_of({HEADER, "Al,1 Elm,,,,,,,", "Bo,2 Oak,,,,,,,"}));
}

// More rows than the file has room for, on a disk that fills up first: the
// disk is the reason given, once, and the rows to import again are named.
TEST(KvatoolImport, AFullFileOnAFullDiskTellsTheDiskOnce) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    std::vector<std::string> lines = {"name"};
    for (int i = 1; i <= 1810; ++i) lines.push_back("Person " + std::to_string(i));
    write_file(csv, csv_of(lines));
    Result r;
    {
        FileSizeLimit full(30 * 256);  // record 1 and the 28 names of records 2-20 and 22-30
        r = kvatool({"import", csv, names});
    }
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + names + ": the index could not be stored: disk full\n"
                     "kvatool: " + names + ": 28 of the 1800 names imported went in and are kept (28 in the file); "
                     "the rows from line 30 on are not in it: import only those again\n"
                     "kvatool: " + names + ": its index is rebuilt from the name records when it is opened\n");
    EXPECT_EQ(name_fields_on_disk(names).size(), 28u);
}

TEST(KvatoolExport, ForASpreadsheetFormulasAreMadeText) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    const std::vector<std::string> rows = {HEADER, "Al,=1+2,+1 503,-5,@SUM(A1),a=b,,,"};
    write_file(csv, csv_of(rows));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    EXPECT_EQ(kvatool({"export", names}).out, csv_of(rows)) << "as it is by default";
    Result r = kvatool({"export", "--for-spreadsheet", names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // An apostrophe goes before a field that begins with =, +, - or @. "a=b" has its sign further
    // in and stays. The phone-like "+1 503" is changed too, and since that alters the data the
    // option has to be asked for.
    EXPECT_EQ(r.out, csv_of({HEADER, "Al,'=1+2,'+1 503,'-5,'@SUM(A1),a=b,,,"}));
    const std::string out = dir.file("out.csv");
    ASSERT_EQ(kvatool({"export", names, out, "--for-spreadsheet"}).status, EXIT_OK);
    EXPECT_EQ(read_file(out), r.out);
    EXPECT_EQ(kvatool({"import", "--for-spreadsheet", csv, names}).status, EXIT_USAGE);
}

// A stream that runs out of memory when written to.
struct NoMemoryBuffer : std::streambuf {
    int overflow(int) override { throw std::bad_alloc(); }
};

TEST(KvatoolMessages, RunningOutOfMemoryIsToldAndFails) {
    NoMemoryBuffer none;
    std::ostream out(&none);
    // A stream catches what its buffer throws and only notes that it went bad. With this setting
    // it passes the exception on, so the bad_alloc reaches the guard.
    out.exceptions(std::ios::badbit);
    std::ostringstream err;
    EXPECT_EQ(run_guarded({"--version"}, out, err), EXIT_FAILED);
    EXPECT_EQ(err.str(), "kvatool: out of memory\n");
}

}  // namespace
}  // namespace kva::kvatool
