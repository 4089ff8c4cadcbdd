#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "kvatool/csv_table.h"
#include "kvatool/kvatool.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "kvatool/tool_platform.h"
#include "namefile/index_io.h"
#include "unit/namefile/hand_bytes.h"
#include "unit/namefile/namefile_helpers.h"
#include "version.h"

namespace kva::kvatool {
namespace {

using test::HandFile;
namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kvatool_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Result {
    int status;
    std::string out, err;
};

Result kvatool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

std::string csv_of(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

const std::string HEADER = "name,add1,add2,add3,dear,phone,misc1,misc2,code";

const std::vector<std::string> GOOGLE_MAPS = {
    "--map", "name=First Name+Last Name",
    "--map", "add1=Address 1 - Street",
    "--map", "add3=Address 1 - City+Address 1 - Region+Address 1 - Postal Code",
    "--map", "dear=Nickname",
    "--map", "phone=Phone 1 - Value",
    "--map", "misc1=Notes",
    "--map", "misc2=Organization Name",
};

std::vector<std::string> import_args(const std::vector<std::string>& maps, const std::string& csv,
                                     const std::string& names) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), maps.begin(), maps.end());
    args.push_back(csv);
    args.push_back(names);
    return args;
}

TEST(KvatoolImport, AnAddressBookExportWithMappedColumns) {
    TempDir dir;
    const std::string names = dir.file("NAMES");
    Result r = kvatool(import_args(GOOGLE_MAPS, std::string(KVA_TEST_DATA) + "/google_contacts.csv", names));
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 4 names imported into " + names + " (4 in the file)\n");
    // Per row on standard error, by the line the row starts on.
    EXPECT_EQ(r.err,
              "kvatool: line 10: name: characters that code page 437 lacks became \"?\"\n"
              "kvatool: line 10: add1: characters that code page 437 lacks became \"?\"\n"
              "kvatool: line 10: add3: characters that code page 437 lacks became \"?\"\n"
              "kvatool: line 10: misc2: characters that code page 437 lacks became \"?\"\n"
              "kvatool: line 10: misc2: cut to 25 characters\n"
              "kvatool: line 13: misc1: cut to 25 characters\n"
              "kvatool: line 17: no text for any field; skipped\n");

    // CP437 inside the file, keys as the editor makes them, and an index
    // that opens without a rebuild.
    const std::string bytes = read_file(names);
    EXPECT_EQ(bytes.substr(256, 30), "Jos\x82 Ib\xA0\xA4" "ez" + std::string(19, ' '));
    EXPECT_EQ(bytes.substr(256 + 30, 30), "12 Rue de l'\x90glise Apt 4      ");
    ToolSession tool(names, true);
    Session& s = *tool.session;
    namefile::open_name_file(s, namefile::OPEN_EXISTING);
    ASSERT_EQ(s.names.file_state, namefile::FILE_STORED);
    ASSERT_EQ(s.names.entry_count, 4);
    const char* keys[][2] = {
        {"IB\xA0\xA4" "E", "97201 "}, {"M\x81LLE", "80331 "}, {"O'BRI", "SW1A 2"}, {"W\xA2JCI", "80-827"}};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(s.names.at(p).alpha_key, keys[p - 1][0]) << p;
        EXPECT_EQ(s.names.at(p).zip_key, keys[p - 1][1]) << p;
    }

    Result exported = kvatool({"export", names});
    ASSERT_EQ(exported.status, EXIT_OK) << exported.err;
    EXPECT_EQ(exported.out,
              csv_of({HEADER,
                      "José Ibáñez,12 Rue de l'Église Apt 4,,Portland OR 97201,Pepe,+1 503-555-0101,"
                      "\"Met at the fair, 2019\",\"Ibáñez, Pérez & Co.\",",
                      "Zoë Müller,Hauptstraße 5,,München 80331,Zo,+49 89 555 0199,,\"Müller \"\"Zo\"\" GmbH\",",
                      "Mary-Kate O'Brien,\"Flat 2, 10 Downing St\",,London SW1A 2AA,MK,+44 20 5550 0100,"
                      "\"Prefers letters, not e-ma\",,",
                      "?ukasz Wójcik,ul. D?uga 3,,Gda?sk 80-827,,+48 58 555 0123,,Polskie Towarzystwo Karto,"}));

    EXPECT_EQ(kvatool({"check", names}).status, EXIT_OK);

    // What export writes, import reads back to the same names.
    const std::string csv = dir.file("out.csv"), again = dir.file("AGAIN");
    ASSERT_EQ(kvatool({"export", names, csv}).status, EXIT_OK);
    EXPECT_EQ(read_file(csv), exported.out);
    ASSERT_EQ(kvatool({"import", csv, again}).status, EXIT_OK);
    EXPECT_EQ(kvatool({"export", again}).out, exported.out);
}

// Rows are told by the line they start on, whichever line ends the file
// uses, a lone CR included.
TEST(KvatoolCsv, RowsKnowTheirLineWithEveryKindOfLineEnd) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string e = end;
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
    EXPECT_EQ(r.err, "kvatool: line 5: code \"abc\" is not a number from 1 to 9999; left blank\n");
    Result exported = kvatool({"export", names});
    EXPECT_EQ(exported.out, csv_of({HEADER, "\"Ann \"\"Annie\"\" Jones\",,,Boston MA 02118,,555-0101,,,",
                                    "John Smith,,,\"Springfield, IL 12345\",,555-0100,,,12"}));
}

TEST(KvatoolImport, ACodeIsCheckedWholeBeforeItIsCut) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, csv_of({"name,code", "A,10000", "B,9999", "C,0", "D,00012", "E,0012", "F,1.5", "G,-3", "H, 7 ",
                            "I,\xE2\x82\xAC" "1"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err,
              "kvatool: line 2: code \"10000\" is not a number from 1 to 9999; left blank\n"
              "kvatool: line 4: code \"0\" is not a number from 1 to 9999; left blank\n"
              "kvatool: line 5: code \"00012\" is not a number from 1 to 9999; left blank\n"
              "kvatool: line 7: code \"1.5\" is not a number from 1 to 9999; left blank\n"
              "kvatool: line 8: code \"-3\" is not a number from 1 to 9999; left blank\n"
              "kvatool: line 10: code \"?1\" is not a number from 1 to 9999; left blank\n");
    EXPECT_EQ(kvatool({"export", names}).out,
              csv_of({HEADER, "A,,,,,,,,", "B,,,,,,,,9999", "C,,,,,,,,", "D,,,,,,,,", "E,,,,,,,,0012", "F,,,,,,,,",
                      "G,,,,,,,,", "H,,,,,,,,7", "I,,,,,,,,"}));
}

TEST(KvatoolImport, BytesThatAreNotUtf8AreReportedAsSuchAndTheImportGoesOn) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // Saved as Windows-1252: é is the single byte E9; the euro sign is UTF-8.
    write_file(csv, csv_of({"name,add1,misc1", "Ren\xE9 Dupr\xE9,Rue de l'\xC9glise,cost \xE2\x82\xAC" "5",
                            "Zo\xEB,,"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 2 names imported into " + names + " (2 in the file)\n");
    const std::string not_utf8 =
        ": not valid UTF-8, those bytes became \"?\" (is the file saved in another encoding? save it as UTF-8)\n";
    EXPECT_EQ(r.err, "kvatool: line 2: name" + not_utf8 + "kvatool: line 2: add1" + not_utf8 +
                         "kvatool: line 2: misc1: characters that code page 437 lacks became \"?\"\n"
                         "kvatool: line 3: name" + not_utf8);
    EXPECT_EQ(kvatool({"export", names}).out,
              csv_of({HEADER, "Ren? Dupr?,Rue de l'?glise,,,,,cost ?5,,", "Zo?,,,,,,,,"}));
}

TEST(KvatoolText, BadUtf8IsToldApartFromCharactersCodePage437Lacks) {
    struct Case {
        const char* utf8;
        const char* cp437;
        bool invalid_utf8, replaced;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\x82", false, false},
        {"a\r\nb\tc\nd\re", "a b c d e", false, false},
        {"\xE2\x82\xAC", "?", false, true},          // the euro sign
        {"caf\xE9 ok", "caf? ok", true, false},        // Windows-1252
        {"x\xC3", "x?", true, false},                   // a sequence cut off
        {"\x80x", "?x", true, false},                   // a stray continuation byte
        {"\xC0\xAF", "??", true, false},               // overlong
        {"\xED\xA0\x80", "???", true, false},          // a surrogate
        {"\xF4\x90\x80\x80", "????", true, false},     // beyond U+10FFFF
        {"\xE9\xE2\x82\xAC", "??", true, true},
    };
    for (const Case& c : cases) {
        Cp437Text t = utf8_to_cp437(c.utf8);
        EXPECT_EQ(t.text, c.cp437) << c.utf8;
        EXPECT_EQ(t.invalid_utf8, c.invalid_utf8) << c.utf8;
        EXPECT_EQ(t.replaced, c.replaced) << c.utf8;
    }
}

TEST(KvatoolImport, ACsvSeparatedBySemicolonsOrTabsGetsAHint) {
    const std::string semicolons = "columns must be separated by commas, not semicolons: save the file as "
                                   "comma-separated CSV";
    struct Case {
        std::string csv, says;
    };
    const Case cases[] = {
        {"name;add1;code\r\nAl;x;1\r\n",
         "no column of the CSV can be placed; its headers are \"name;add1;code\" (" + semicolons + ")"},
        {"name\tadd1\r\nAl\tx\r\n",
         "no column of the CSV can be placed; its headers are \"name\tadd1\" (columns must be separated by commas, "
         "not tabs: save the file as comma-separated CSV)"},
        // Quoted fields between semicolons fail before the columns are placed.
        {"name;add1\r\n\"Al\";\"x\"\r\n",
         "line 2: badly quoted field (a quote may only enclose a whole field, and a quote inside a quoted field is "
         "written twice); " + semicolons},
        {"Given,Family\r\nJo;hn,Smith\r\n",
         "no column of the CSV can be placed; its headers are \"Given\", \"Family\" (name them with --map "
         "FIELD=COLUMN)"},
    };
    for (const Case& c : cases) {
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
    write_file(csv, "Given,Family\nJohn,Smith\n");
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("its headers are \"Given\", \"Family\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(names));

    r = kvatool({"import", "--map", "name=Given+Surname", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("no column \"Surname\""), std::string::npos) << r.err;
    r = kvatool({"import", "--map", "nickname=Given", csv, names});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_FALSE(fs::exists(names));
}

TEST(KvatoolImport, BadCsvIsRefusedWithItsLineAndTheFileKept) {
    struct Case {
        const char* csv;
        const char* says;
    };
    const char* const badly_quoted =
        "badly quoted field (a quote may only enclose a whole field, and a quote inside a quoted field is written twice)";
    const Case cases[] = {
        {"name,add1\nAl,x\n\"Jo\"hn,y\n", badly_quoted},                       // text after a closing quote
        {"name,add1\nAl,x\nJo\"hn,y\n", badly_quoted},                          // a quote inside a bare field
        {"name,add1\nAl,x\nBo,\"open\nstill open\n", "a quoted field is not closed"},  // a quote never closed
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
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
    for (int i = 1; i <= 1799; ++i) lines.push_back("Person " + std::to_string(i) + ",Town " + std::to_string(10000 + i));
    write_file(csv, csv_of(lines));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);

    write_file(csv, csv_of({"name", "Last One", "Too Many", "Far Too Many"}));
    Result r = kvatool({"import", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err,
              "kvatool: line 3: the name file is full (1800 names); not imported\n"
              "kvatool: line 4: the name file is full (1800 names); not imported\n");
    Result check = kvatool({"check", names});
    EXPECT_EQ(check.status, EXIT_OK) << check.out;
    EXPECT_NE(check.out.find("names: 1800\n"), std::string::npos);
    Result exported = kvatool({"export", names});
    EXPECT_NE(exported.out.find("Person 1799,"), std::string::npos);
    EXPECT_NE(exported.out.find("Last One,"), std::string::npos);
}

TEST(KvatoolImport, IntoAFileThatIsNotANameFileChangesNothing) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), letter = dir.file("LETTER.TXT");
    write_file(csv, csv_of({HEADER, "Al Adams,,,,,,,,"}));
    write_file(letter, std::string(300, 'x'));
    Result r = kvatool({"import", csv, letter});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + letter + ": not a name file\n");
    EXPECT_EQ(read_file(letter), std::string(300, 'x'));
    r = kvatool({"import", dir.file("missing.csv"), dir.file("NAMES")});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_FALSE(fs::exists(dir.file("NAMES")));
}

TEST(KvatoolImport, AddsToAnOutOfDateFileAndReusesDeletedSlots) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("in.csv");
    HandFile f;
    f.bad_mark()
        .name(2, "Al Adams" + std::string(22, ' '), "ADAMS", "000000")
        .name(3, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ");
    write_file(names, f.bytes);
    write_file(csv, csv_of({"name", "Bo Baker", "Cy Cole"}));
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + names + ": the stored index was out of date or damaged; it was rebuilt from the "
                     "name records\n");
    const std::string bytes = read_file(names);
    EXPECT_EQ(bytes.substr(test::rec(3), 8), "Bo Baker");  // the deleted name's slot
    EXPECT_EQ(bytes.substr(test::rec(4), 7), "Cy Cole");
    EXPECT_EQ(kvatool({"check", names}).status, EXIT_OK);
}

TEST(KvatoolExport, LeavesDeletedNamesOutAndWritesNoFileOnFailure) {
    TempDir dir;
    const std::string names = dir.file("NAMES"), csv = dir.file("out.csv");
    HandFile f;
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

    r = kvatool({"export", dir.file("MISSING"), csv});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + dir.file("MISSING") + ": no such file or directory\n");
    EXPECT_FALSE(fs::exists(csv));
}

TEST(KvatoolExport, ADamagedStoredIndexIsRebuiltAndSaysSo) {
    TempDir dir;
    const std::string names = dir.file("NAMES");
    HandFile f;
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
    EXPECT_EQ(read_file(names), f.bytes) << "export only reads";
}

// A stream whose every write fails the way a full disk does.
struct FullDiskBuffer : std::streambuf {
    int overflow(int) override {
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
    EXPECT_FALSE(fs::exists(dir.file("NEW")));
    EXPECT_TRUE(fs::is_empty(folder));

    FullDiskBuffer full;
    std::ostream stdout_on_a_full_disk(&full);
    std::ostringstream err;
    EXPECT_EQ(export_csv(names, stdout_on_a_full_disk, err), EXIT_FAILED);
    EXPECT_EQ(err.str(), "kvatool: standard output: cannot be written: no space left on device\n");
}

TEST(KvatoolCheck, TellsWhatIsWrongAndSucceedsOnlyWhenAllIsWell) {
    auto good = [] {
        HandFile f;
        f.tag(1).size(256);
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
    std::vector<Case> cases = {
        {"sound", good(), EXIT_OK, "all is well"},
        {"marked", good().bad_mark(), EXIT_FAILED, "stored index: out of date"},
        {"slot twice", good().entry(1, 2, 2, 0, "BAKER", "000000"), EXIT_FAILED, "a slot is listed twice"},
        {"no end marker", good().entry(1, 3, 3, 0, "CAREY", "000000"), EXIT_FAILED, "it has no end marker"},
        {"unsorted", good().entry(1, 1, 1, 0, "BAKER", "000000").entry(1, 2, 2, 0, "ADAMS", "000000"), EXIT_FAILED,
         "out of alphabetical order"},
        {"keys differ", good().entry(1, 1, 2, 0, "ADAMZ", "000000"), EXIT_FAILED, "differ from those of slot 2"},
        {"unlisted name", good().name(4, "Cy Cole" + std::string(23, ' '), "COLE ", "000000"), EXIT_FAILED,
         "slot 3 holds a name record the index does not list"},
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
        EXPECT_EQ(read_file(names), c.file.bytes) << c.what;
    }
    TempDir dir;
    HandFile counts = good().name(4, "|DEL|" + std::string(25, ' '), "|DEL|", "|DEL| ").entry(1, 3, 3, 0, "|DEL|", "|DEL| ");
    counts.entry(1, 4, 0, 0, "|||||", "      ");
    write_file(dir.file("NAMES"), counts.bytes);
    Result r = kvatool({"check", dir.file("NAMES")});
    EXPECT_EQ(r.status, EXIT_OK) << r.out;
    EXPECT_NE(r.out.find("names: 2\n  deleted names: 1\n  free slots: 1798\n"), std::string::npos) << r.out;
    EXPECT_EQ(kvatool({"check", dir.file("MISSING")}).status, EXIT_FAILED);
}

TEST(KvatoolCommandLine, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the beginning of standard output, or "" for none
    };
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
        file->write(3, record_of('c'));
        file->write(2, record_of('b'));
        file->write(5, record_of('e'));
        platform::RecordBytes back;
        file->read(2, back);
        EXPECT_EQ(back, record_of('b')) << "a record not yet handed over reads back";
        EXPECT_EQ(read_file(path).size(), 0u) << "nothing handed over before the sync";
        file->sync();
        const std::string bytes = read_file(path);
        ASSERT_EQ(bytes.size(), 5u * 256);
        EXPECT_EQ(bytes.substr(0, 256), std::string(256, '\0'));
        EXPECT_EQ(bytes.substr(256, 512), std::string(256, 'b') + std::string(256, 'c'));
        EXPECT_EQ(bytes.substr(4 * 256), std::string(256, 'e'));
        file->write(1, record_of('a'));
    }
    EXPECT_EQ(read_file(path).substr(0, 256), std::string(256, 'a')) << "handed over when closed";
}

}  // namespace
}  // namespace kva::kvatool
