// kvatool on every alphabet and character set, --map templates, imports
// of rows already in the file, duplicates, and "-" for the standard
// streams.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kvatool/duplicates.h"
#include "kvatool/kvatool.h"
#include "kvatool/text_convert.h"
#include "support/kvatool_run.h"
#include "version.h"

namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::kvatool;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

// While it lives, standard input reads from fd.
class StandardInputFrom {
public:
    // The initializer runs before the body, so the old standard input is already kept in saved_
    // when dup2 replaces descriptor 0. The caller still owns fd and closes it.
    explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    // Puts the old standard input back on descriptor 0, then closes the spare descriptor so that
    // none is left open after each use.
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved_ descriptor twice, hence no copying.
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    int saved_;
};

// The NAME column of an export, in its order.
std::vector<std::string> exported_names(const std::string& names) {
    // Each name is cut at the first comma of its row, so this only suits names that export writes
    // without quotes.
    std::istringstream csv(kvatool({"export", names}).out);
    std::vector<std::string> out;
    std::string line;
    // Reads the header row and drops it; the loop below starts at the first entry.
    std::getline(csv, line);
    while (std::getline(csv, line)) out.push_back(line.substr(0, line.find(',')));
    return out;
}

// Calls the converter directly and compares CP437 bytes, so a wrong letter shows without an import
// or an export around it.
TEST(KvatoolTransliteration, LettersOfOtherScriptsAreWrittenInLatinOthersKept) {
    struct Case {
        const char* utf8;
        const char* cp437;
        // transliterated is for a letter written in another, Latin form; replaced is for a
        // character that became "?". A text that CP437 holds as it is sets neither.
        bool transliterated, replaced;
    };
    // The same Greek letter can go either way: Σ in "Σοφία" becomes S, while the lone signs in
    // "πr² Σx Ω" keep their CP437 bytes. "Łódź" mixes both rules, its ó staying and its other two
    // marked letters losing their marks. Literals such as "L\xA2" "dz" are split because the d
    // would otherwise be read as one more hex digit.
    const Case cases[] = {
        {"Łucja", "Lucja", true, false},
        {"Čapek", "Capek", true, false},
        {"Ørsted", "Orsted", true, false},
        {"Дмитрий", "Dmitrij", true, false},
        {"Σοφία", "Sofia", true, false},
        {"Łódź", "L\xA2" "dz", true, false},          // ó is a letter of CP437
        {"Müller ß Æ ñ", "M\x81ller \xE1 \x92 \xA4", false, false},
        {"πr² Σx Ω", "\xE3r\xFD \xE4x \xEA", false, false},  // the signs CP437 holds
        {"北京", "bei jing", true, false},
        {"☃", "?", false, true},                       // no letter, no Latin form
    };
    // EXPECT and not ASSERT, with the input printed, so that one wrong case does not hide the
    // others.
    for (const Case& c : cases) {
        const Cp437Text t = cp437_for_import(c.utf8);
        EXPECT_EQ(t.text, c.cp437) << c.utf8;
        EXPECT_EQ(t.transliterated, c.transliterated) << c.utf8;
        EXPECT_EQ(t.replaced, c.replaced) << c.utf8;
    }
}

TEST(KvatoolTransliteration, AnImportTellsEachFieldItChanged) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "name,add1\nŁucja,Čapek\nØrsted,\nДмитрий,Σοφία\nRené,\n");
    Result r = kvatool({"import", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err,
              "kvatool: line 2: name: \"Łucja\" is written \"Lucja\"\n"
              "kvatool: line 2: add1: \"Čapek\" is written \"Capek\"\n"
              "kvatool: line 3: name: \"Ørsted\" is written \"Orsted\"\n"
              "kvatool: line 4: name: \"Дмитрий\" is written \"Dmitrij\"\n"
              "kvatool: line 4: add1: \"Σοφία\" is written \"Sofia\"\n");
    // Export gives UTF-8 again and CR LF line ends, with the names sorted and not in the order of
    // the CSV. Only é comes back as it was, as the transliterated letters were stored in their
    // Latin form.
    EXPECT_EQ(kvatool({"export", names}).out,
              "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\nDmitrij,Sofia,,,,,,,\r\nLucja,Capek,,,,,,,\r\n"
              "Orsted,,,,,,,,\r\nRené,,,,,,,,\r\n");
    // A long field is shown by its start.
    write_file(csv, "name,misc1\nAl," + std::string(70, 'x') + "Ł\n");
    // The field has 71 characters and its Ł is the last. Both quotations stop after 60, so they
    // look alike here. The note on the changed letter comes before the one on the cut to 25
    // characters.
    r = kvatool({"import", csv, names});
    EXPECT_EQ(r.err, "kvatool: line 2: misc1: \"" + std::string(60, 'x') + "...\" is written \"" +
                         std::string(60, 'x') + "...\"\nkvatool: line 2: misc1: cut to 25 characters\n");
}

// The same rows in each character set, and the same names from each.
TEST(KvatoolCharsets, EachCharacterSetIsReadAndAGuessIsTold) {
    const std::string utf8 = "name,add1\nRené Müller,Straße 5\nZoë,\n";
    // One byte for each accented letter. "Stra\xDF" "e 5" is split because the e would be read as
    // part of the hex number.
    const std::string cp1252 = "name,add1\nRen\xE9 M\xFCller,Stra\xDF" "e 5\nZo\xEB,\n";
    // Both strings begin with the byte order mark U+FEFF, low byte first in one and high byte
    // first in the other.
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (std::size_t at = 0; at < utf8.size();) {
        // Every character here is below U+0100 except none: one UTF-16 unit each.
        const auto c = static_cast<unsigned char>(utf8[at]);
        char32_t u = c;
        std::size_t length = 1;
        // A byte from 0xC0 up starts a two-byte letter in this text. For é, C3 A9, the low five
        // bits of C3 give 0xC0 and the low six of A9 give 0x29, together 0xE9. Text with letters
        // of three or four bytes would need more branches here.
        if (c >= 0xC0) {
            u = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[at + 1]) & 0x3F);
            length = 2;
        }
        // The two byte orders of one unit: R, 0x52, goes out as 52 00 in the first string and as
        // 00 52 in the second.
        utf16le += static_cast<char>(u & 0xFF);
        utf16le += static_cast<char>(u >> 8);
        utf16be += static_cast<char>(u >> 8);
        utf16be += static_cast<char>(u & 0xFF);
        // Steps over the whole letter, two bytes for é, so that its second byte is not taken for a
        // character of its own.
        at += length;
    }
    // A file whose only byte that is not UTF-8 comes after the first 64 KB,
    // and one whose UTF-8 letter stands across that boundary.
    const std::string long_row = "name,add1\nAl Adams," + std::string(70000, 'x') + "\n";
    // The row before it is 70020 bytes long, so the \xEB stands at byte 70022, well past 65536.
    const std::string long_cp1252 = long_row + "Zo\xEB,\n";
    std::string across = "name,add1\nAl Adams,";
    // 19 bytes are there already, so 65513 x follow and end at 65532. The line end, Z and o take
    // the next three, which leaves \xC3 as the last byte of the first 64 KB and \xAB as the first
    // byte after it. A reader that judged the first 64 KB alone would see half a letter.
    across += std::string(65536 - across.size() - 4, 'x') + "\nZo\xC3\xAB,\n";  // the \xC3 is byte 65535
    // Starts at the colon because the file's path stands before it and differs from case to case.
    const std::string told = ": not UTF-8; read as Windows-1252 (name its character set with --encoding if it is "
                             "another)\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        // Whether the note above must appear. It is checked both ways, so a case with false fails
        // if the note is printed.
        bool guessed;
        // The last name in the order of the export, which need not be the last row of the input.
        std::string last_name;
    };
    // A set named with --encoding is taken at its word and no guess is told, even for the bytes
    // that were guessed just before. é, ü, ß and ë have the same bytes in ISO-8859-1 and
    // Windows-1252, so the names agree. The Greek case goes through two steps, from ISO-8859-7 to
    // letters and from those to Latin ones.
    const Case cases[] = {
        {"UTF-8", utf8, {}, false, "Zoë"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, {}, false, "Zoë"},
        {"UTF-16LE with a byte order mark", utf16le, {}, false, "Zoë"},
        {"UTF-16BE with a byte order mark", utf16be, {}, false, "Zoë"},
        {"Windows-1252", cp1252, {}, true, "Zoë"},
        {"named", cp1252, {"--encoding", "ISO-8859-1"}, false, "Zoë"},
        {"Greek, named", "name\n\xD3\xEF\xF6\xDF\xE1\n", {"--encoding=ISO-8859-7"}, false, "Sofia"},
        {"not UTF-8 past the first 64 KB", long_cp1252, {}, true, "Zoë"},
        {"UTF-8 across 64 KB", across, {}, false, "Zoë"},
    };
    for (const Case& c : cases) {
        // A new folder for each case: import adds to a name file that exists, and the rows of the
        // case before would be counted too.
        TempDir dir;
        const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
        write_file(csv, c.bytes);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(csv);
        args.push_back(names);
        Result r = kvatool(args);
        ASSERT_EQ(r.status, EXIT_OK) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find(told) != std::string::npos, c.guessed) << c.what << ": " << r.err;
        std::vector<std::string> got = exported_names(names);
        // Stops here on an empty export, since back() on an empty vector is undefined.
        ASSERT_FALSE(got.empty()) << c.what;
        EXPECT_EQ(got.back(), c.last_name) << c.what;
        // Chosen by the bytes, so the "named" case, which shares those of Windows-1252, is
        // compared in full as well. The other cases rest on their last name alone.
        if (c.bytes == utf8 || c.bytes == cp1252 || c.bytes == utf16le) {
            EXPECT_EQ(kvatool({"export", names}).out,
                      "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\nRené Müller,Straße 5,,,,,,,\r\n"
                      "Zoë,,,,,,,,\r\n")
                << c.what;
        }
    }
}

TEST(KvatoolCharsets, AnUnknownSetIsACommandLineErrorAndAPipeDecidesOnItsStart) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "name\nAl\n");
    // The set is looked up before anything is written, so the name file must not exist afterwards,
    // though the CSV itself is good.
    Result r = kvatool({"import", "--encoding", "KLINGON-8", csv, names});
    EXPECT_EQ(r.status, EXIT_USAGE);
    EXPECT_EQ(r.err, "kvatool: the character set \"KLINGON-8\" is not known (iconv -l lists those that are)\n");
    EXPECT_FALSE(fs::exists(names));

    // Through a pipe, a start that is UTF-8 makes the text UTF-8; a byte
    // that is not, later on, is told with its row.
    int ends[2];
    // A pipe cannot be read twice, so the choice of character set has to be made on the first part
    // and kept for what follows.
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = "name\n" + std::string(70000, 'x') + "\nRen\xE9\n";
    // The text is larger than a pipe usually holds, so writing it from the thread that also runs
    // the import could block for good. When it is done, the thread closes its end, which is how
    // the reader learns that the text is over.
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size();) {
            // write may take only a part; at moves on by what was taken and the loop sends the
            // rest.
            const ssize_t n = ::write(ends[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    {
        // The inner block ends the redirection as soon as the import is done, before any check can
        // leave the test.
        StandardInputFrom in(ends[0]);
        r = kvatool({"import", "-", names});
    }
    // Joined while ends[0] is still open: with no reader left, a write would raise SIGPIPE. It
    // also has to come before the first ASSERT below, because destroying a joinable thread ends
    // the program.
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_NE(r.err.find("line 3: name: not valid UTF-8, those bytes became \"?\" (is the text in another "
                         "character set? name it with --encoding)\n"),
              std::string::npos)
        << r.err;
    // The other half of the rule: a file with such a late byte is read again as Windows-1252, a
    // pipe is not.
    EXPECT_EQ(r.err.find("Windows-1252"), std::string::npos);
}

TEST(KvatoolMapTemplates, LiteralTextStandsOnlyBesideColumnsThatHoldText) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // Each row leaves out something else: B the state, C the first name and the city, D the zip, E
    // everything but Who. F has blanks around its values and nothing but blanks for a state.
    write_file(csv,
               "Who,First Name,City,State,Zip\n"
               "A,Ann,Springfield,IL,62701\n"
               "B,Bo,Springfield,,62701\n"
               "C,,,IL,62701\n"
               "D,Di,Springfield,IL,\n"
               "E,,,,\n"
               "F,Fay,\"  Spaced  \",  , 1 \n");
    // name=Who is a plain header, while braces make a template. In {{{Zip}}} the outer pairs {{
    // and }} are written as single braces and the inner {Zip} is the column, so 62701 becomes
    // {62701}.
    Result r = kvatool({"import", "--map", "name=Who", "--map", "add3={City}, {State} {Zip}", "--map",
                        "dear=Dear {First Name}", "--map", "misc1={{{Zip}}}", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Text between two columns goes when one side is empty: without a state "Springfield, IL
    // 62701" shrinks to "Springfield, 62701", without a city to "IL 62701". "Dear " is left out
    // with the first name, and the braces with the zip. Values are trimmed first, so F's blank
    // state counts as empty.
    EXPECT_EQ(kvatool({"export", names}).out,
              "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\n"
              "A,,,\"Springfield, IL 62701\",Dear Ann,,{62701},,\r\n"
              "B,,,\"Springfield, 62701\",Dear Bo,,{62701},,\r\n"
              "C,,,IL 62701,,,{62701},,\r\n"
              "D,,,\"Springfield, IL\",Dear Di,,,,\r\n"
              "E,,,,,,,,\r\n"
              "F,,,\"Spaced, 1\",Dear Fay,,{1},,\r\n");
}

TEST(KvatoolMapTemplates, ABadTemplateIsRefusedWithWhatIsWrong) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "City,Zip\nX,1\n");
    // Faults that show in the template itself, before the CSV is looked at. The last one is well
    // formed, but its doubled braces are plain text, so it names no column.
    const std::pair<std::string, std::string> usage_errors[] = {
        {"add3={City, {Zip}", "a \"{\" without its \"}\" (write \"{{\" for a brace)"},
        {"add3=City}", "a \"}\" without its \"{\" (write \"}}\" for a brace)"},
        {"add3={{City}}", "a template names its columns in braces: {COLUMN}"},
    };
    for (const auto& [map, why] : usage_errors) {
        Result r = kvatool({"import", "--map", map, csv, names});
        EXPECT_EQ(r.status, EXIT_USAGE) << map;
        // Only the first line of standard error is compared. If there were no line end, npos + 1
        // would be 0 and the text empty, which fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "kvatool: --map " + map + ": " + why + "\n");
    }
    // This template is well formed and fails only against the headers of this CSV, hence
    // EXIT_FAILED and not EXIT_USAGE. The message lists the headers there are.
    Result r = kvatool({"import", "--map", "add3={City} {State}", csv, names});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + csv + ": --map add3={City} {State}: the CSV has no column \"State\"; its headers "
                     "are \"City\", \"Zip\"\n");
    EXPECT_FALSE(fs::exists(names));
}

TEST(KvatoolImportAgain, RowsAlreadyInTheFileAreCountedOrLeftOut) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    write_file(csv, "name,add1\nAnn Adams,1 Main Street\nBo Baker,2 Elm Ave\n");
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);

    // The same people, spelt otherwise, and one new name.
    const std::string again = dir.file("again.csv");
    // Ann differs in capitals, blanks and the short form of Street, Bo in his title and the long
    // form of Ave. Both must still match, which leaves Cy Cole as the one new row.
    write_file(again, "name,add1\n\"ANN  ADAMS\",\"1 main st.\"\nMr. Bo Baker,2 Elm Avenue\nCy Cole,3 Oak Rd\n");
    Result r = kvatool({"import", "--skip-existing", again, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 1 name imported into " + names + " (3 in the file)\n");
    EXPECT_EQ(r.err, "kvatool: 2 rows were already in the file (the same name and first address line) and are left "
                     "out\n");
    EXPECT_EQ(exported_names(names), (std::vector<std::string>{"Ann Adams", "Bo Baker", "Cy Cole"}));

    // Without the option they go in, and a note counts them.
    r = kvatool({"import", again, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // All three rows match now, because Cy Cole went in with the import before: 3 in the file and
    // 3 more make 6.
    EXPECT_EQ(r.out, "kvatool: 3 names imported into " + names + " (6 in the file)\n");
    EXPECT_EQ(r.err, "kvatool: note: 3 rows were already in the file (the same name and first address line) and are "
                     "in it twice now; --skip-existing leaves such rows out\n");
    // Rows without a name are no entries of their own: two with nothing but
    // a phone number are both kept.
    const std::string nameless = dir.file("nameless.csv");
    write_file(nameless, "name,phone\n,555-0101\n");
    ASSERT_EQ(kvatool({"import", nameless, names}).status, EXIT_OK);
    write_file(nameless, "name,phone\n,555-0199\n");
    r = kvatool({"import", "--skip-existing", nameless, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // The 6 from before and the two nameless rows, one from each import, make 8. Had empty names
    // matched each other, the second row would have been left out.
    EXPECT_EQ(r.out, "kvatool: 1 name imported into " + names + " (8 in the file)\n");
    EXPECT_EQ(r.err, "");
}

// Each row or card goes into the file as it would alone: nothing of the
// one before (its second MISC line, a phone, a code) is carried over.
TEST(KvatoolImportAgain, EachRowIsStoredAsIfItWereTheOnlyOne) {
    TempDir dir;
    struct Case {
        const char* name;
        // full fills every field that could be carried over; bare has nothing but a name.
        std::string full, bare;
    } cases[] = {
        {"csv", "name,add1,add2,add3,phone,misc1,misc2,code\n"
                "Ann Adams,1 Main Street,Flat 2,\"Springfield, IL 12345\",555-0101,ann@example.org,A note,12\n",
         "name,add1,add2,add3,phone,misc1,misc2,code\nBo Baker,,,,,,,\n"},
        {"vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Ann;Q;Dr.;\r\nFN:Dr. Ann Q. Adams\r\nORG:Acme Widgets\r\n"
                "ADR;TYPE=HOME:;;1 Main Street;Springfield;IL;12345;Canada\r\nTEL:555-0101\r\n"
                "EMAIL:ann@example.org\r\nNOTE:A note\r\nCATEGORIES:12\r\nEND:VCARD\r\n",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Baker\r\nEND:VCARD\r\n"},
    };
    for (const Case& c : cases) {
        const std::string both = dir.file(std::string("both.") + c.name), bare = dir.file(std::string("bare.") + c.name);
        // Two CSV files cannot simply be joined, as the second header would become a row, so bare
        // loses its first line. vCards can follow one another as they are. The comparison with
        // std::string compares the characters and not the pointers.
        write_file(both, c.full + (c.name == std::string("csv") ? c.bare.substr(c.bare.find('\n') + 1) : c.bare));
        write_file(bare, c.bare);
        const std::string both_names = dir.file(std::string("BOTH_") + c.name),
                          bare_names = dir.file(std::string("BARE_") + c.name);
        ASSERT_EQ(kvatool({"import", both, both_names}).status, EXIT_OK) << c.name;
        ASSERT_EQ(kvatool({"import", bare, bare_names}).status, EXIT_OK) << c.name;
        // The exported row of Bo Baker, from the file of both and from his own.
        auto row_of_bo = [](const std::string& names) {
            std::istringstream csv(kvatool({"export", names}).out);
            for (std::string line; std::getline(csv, line);)
                if (line.starts_with("Bo Baker")) return line;
            // Stands for a missing row, so that a failure prints something readable.
            return std::string("(none)");
        };
        EXPECT_EQ(row_of_bo(both_names), row_of_bo(bare_names)) << c.name;
        // Ann and Bo must both be there; a row lost or merged would change the count.
        EXPECT_EQ(exported_names(both_names).size(), 2u) << c.name;
    }
}

TEST(KvatoolDuplicates, PairsShareAZipAndHaveCloseNamesOrOneAddress) {
    TempDir dir;
    const std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    // The last three rows must not appear in any pair. Ann Adams of Shelbyville has the name and
    // street of the first row but another zip, and the two Dee Dunn rows are alike but have no zip
    // to share.
    write_file(csv,
               "name,add1,add3\n"
               "Ann Adams,1 Main Street,Springfield IL 62701\n"
               "Mrs. Anne Adams,1 Main St.,Springfield IL 62701\n"   // close name, same address
               "Bob Brown,#4 Elm Ave,Springfield IL 62701\n"
               "Robert Brown,Apt 4 Elm Avenue,Springfield IL 62701\n"  // same address only
               "Carl Cole,9 Oak Rd,Springfield IL 62701\n"
               "Cole Carl,7 Pine Rd,Springfield IL 62701\n"          // the words of a name in another order
               "Ann Adams,1 Main Street,Shelbyville IL 62565\n"      // another zip
               "Dee Dunn,,\n"                                        // no zip at all
               "Dee Dunn,,\n");
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    // Kept to show at the end that looking for duplicates leaves the file as it was, byte for
    // byte.
    const std::string before = read_file(names);
    Result r = kvatool({"duplicates", names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Two names and the reason, parted by tabs. "#4 Elm Ave" and "Apt 4 Elm Avenue" count as one
    // address, although Bob and Robert do not count as close names. The pairs go to standard
    // output and the summary to standard error.
    EXPECT_EQ(r.out,
              "Ann Adams\tMrs. Anne Adams\tclose names, same address\n"
              "Bob Brown\tRobert Brown\tsame address\n"
              "Cole Carl\tCarl Cole\tclose names\n");
    EXPECT_EQ(r.err, "kvatool: 3 likely pairs among 9 names of " + names + "\n");
    EXPECT_EQ(read_file(names), before);
}

TEST(KvatoolDuplicates, FoldingKeepsWordsAndTheirOneForm) {
    // Folding writes small letters, drops points, commas and apostrophes, makes one blank of
    // several and gives each street word one short form. "#4" and "Apt. 4" both end as "apt 4", so
    // the first two addresses become equal.
    const std::pair<const char*, const char*> addresses[] = {
        {"12 North Main Street, Apt. 4", "12 n main st apt 4"},
        {"12 N. MAIN ST #4", "12 n main st apt 4"},
        {"O'Hara  Boulevard", "ohara blvd"},
    };
    for (auto [text, form] : addresses) EXPECT_EQ(folded(text, Folding::address), form) << text;
    // Titles and the "and" between them fall away, and only the words of the name itself are
    // compared.
    EXPECT_EQ(folded("Mr. and Mrs. J. Smith", Folding::name), "j smith");
    // 0x9A is Ü in CP437 and 0x81 is ü. A change to small letters that knew ASCII alone would
    // leave the first as it is.
    EXPECT_EQ(folded("M\x9A" "LLER", Folding::name), "m\x81ller");  // CP437 capitals too
}

TEST(KvatoolStandardStreams, DashIsStandardInputAndOutputAndDotSlashDashAFile) {
    TempDir dir;
    const std::string names = dir.file("NAMES");
    const std::string csv = dir.file("in.csv");
    write_file(csv, "name,add1,add3\nAl Adams,1 Main St,Springfield IL 62701\n");
    const int fd = ::open(csv.c_str(), O_RDONLY);
    Result r;
    {
        StandardInputFrom in(fd);
        r = kvatool({"import", "-", names});
    }
    ::close(fd);
    ASSERT_EQ(r.status, EXIT_OK) << r.err;

    // "-" as the output gives the same as naming none: the export goes to standard output.
    r = kvatool({"export", names, "-"});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "name,add1,add2,add3,dear,phone,misc1,misc2,code\r\nAl Adams,1 Main St,,Springfield IL 62701,,,,,\r\n");

    // A file named "-" is ./-.
    const fs::path here = fs::current_path();
    // Moves into the test's folder so that the relative name ./- is made there.
    fs::current_path(dir.file(""));
    r = kvatool({"export", names, "./-"});
    // Back before the ASSERT, which would otherwise leave the later tests of this program in a
    // folder that is about to be removed.
    fs::current_path(here);
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(read_file(dir.file("-")), kvatool({"export", names}).out);

    // The PDF is made in a temporary folder, which is gone afterwards.
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const char* old_tmp = std::getenv("TMPDIR");
    // Copied into a string because setenv may make the pointer from getenv invalid.
    const std::string saved = old_tmp != nullptr ? old_tmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    r = kvatool({"labels", "--sheet", "Avery 5160", names, "-"});
    // Restored before any check can return. A variable that was not set is removed again, since an
    // empty TMPDIR is not the same as none.
    if (old_tmp != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out.substr(0, 5), "%PDF-");
    // The PDF takes up standard output, so the message has to go to standard error or it would
    // spoil the file.
    EXPECT_EQ(r.err, "kvatool: 1 label on 1 sheet of Avery 5160 written to standard output\n");
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(KvatoolCommandLine, EachCommandHasItsHelpAndTheShortOptionsWork) {
    for (const char* command : {"import", "export", "check", "duplicates", "sheets", "labels", "letter"}) {
        for (const char* asked : {"--help", "-h"}) {
            // "x" need not exist: asking for help wins over the arguments around it and ends with
            // success.
            Result r = kvatool({command, "x", asked});
            EXPECT_EQ(r.status, EXIT_OK) << command;
            // rfind with position 0 looks only at the start, so 0 means that the text begins with
            // this usage line.
            EXPECT_EQ(r.out.rfind(std::string("usage: kvatool ") + command + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
    // The help of a command lists its own options and not those of the others.
    EXPECT_NE(kvatool({"import", "--help"}).out.find("--skip-existing"), std::string::npos);
    EXPECT_EQ(kvatool({"import", "--help"}).out.find("--for-spreadsheet"), std::string::npos);
    EXPECT_EQ(kvatool({"-V"}).out, "kvatool " KVA_VERSION "\n");
    EXPECT_EQ(kvatool({"-h"}).out, kvatool({"--help"}).out);
    // After "--" it is a file's name.
    EXPECT_EQ(kvatool({"check", "--", "--help"}).status, EXIT_FAILED);
}

}  // namespace
}  // namespace kva::kvatool
