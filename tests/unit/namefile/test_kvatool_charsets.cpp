// kvatool import reading a CSV (or vCard) through its character set:
// bad code units, stateful sets, byte order marks, a file cut inside a
// character, and the command-line checks of --encoding and --map.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "kvatool/charsets.h"
#include "kvatool/kvatool.h"
#include "support/kvatool_run.h"

namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::import_args;
using test::kvatool;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

// A CSV of its own and a name file to import it into, in a scratch folder.
struct Scratch {
    TempDir dir;
    std::string csv = dir.file("in.csv"), names = dir.file("NAMES");
    Result import(const std::string& bytes, const std::vector<std::string>& options) {
        write_file(csv, bytes);
        return kvatool(import_args(options, csv, names));
    }
};

// ASCII text in the code units of UTF-16 or UTF-32, little or big end first.
std::string units_of(std::string_view ascii, std::size_t width, bool big_end) {
    std::string out;
    for (char c : ascii) {
        std::string unit(width, '\0');
        unit[big_end ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

// The rows "Row0" ... under a header "name", a line each.
std::string rows_text(int count) {
    std::string text = "name\n";
    for (int i = 0; i < count; ++i) text += "Row" + std::to_string(i) + "\n";
    return text;
}

std::vector<std::string> row_names(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("Row" + std::to_string(i));
    return out;
}

// The NAMEs the file holds, sorted.
std::vector<std::string> names_in(const std::string& names) {
    std::istringstream csv(kvatool({"export", names}).out);
    std::vector<std::string> out;
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) out.push_back(line.substr(0, line.find(',')));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Each fault of decoding costs the character it is in, not the rest of the
// file; each is told for what it is, on its line.
TEST(KvatoolCharsetFaults, ABadCodeUnitCostsOneCharacterAndIsToldWithItsLine) {
    const std::string text = rows_text(20);
    const std::size_t row10 = text.find("Row10");  // line 12
    std::string lone_surrogate = "\xFF\xFE" + units_of(text.substr(0, row10), 2, false) + std::string("\x00\xD8", 2) +
                                 units_of(text.substr(row10), 2, false);
    std::string lone_surrogate_be = "\xFE\xFF" + units_of(text.substr(0, row10), 2, true) +
                                    std::string("\xDC\x00", 2) + units_of(text.substr(row10), 2, true);
    std::string beyond_unicode = units_of(text.substr(0, row10), 4, false) + std::string("\x00\x00\x11\x00", 4) +
                                 units_of(text.substr(row10), 4, false);
    std::vector<std::string> expected = row_names(20);
    expected[10] = "?Row10";
    const std::string cp1252 = "name\nAl\nRen\x81\xE9\nZo\n";  // 0x81 is no character of Windows-1252

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::vector<std::string> names;
        std::string note;
    };
    const Case cases[] = {
        {"UTF-16LE, a lone high surrogate", lone_surrogate, {}, expected,
         "kvatool: line 12: bytes that are not valid UTF-16LE became \"?\"\n"},
        {"UTF-16BE, a lone low surrogate", lone_surrogate_be, {}, expected,
         "kvatool: line 12: bytes that are not valid UTF-16BE became \"?\"\n"},
        {"UTF-32LE, a unit past U+10FFFF", beyond_unicode, {"--encoding", "UTF-32LE"}, expected,
         "kvatool: line 12: bytes that are not valid UTF-32LE became \"?\"\n"},
        {"Windows-1252, an unassigned byte", cp1252, {"--encoding=CP1252"}, {"Al", "Ren?é", "Zo"},
         "kvatool: line 3: bytes that are not valid CP1252 became \"?\"\n"},
    };
    for (const Case& c : cases) {
        Scratch run;
        const std::string &names = run.names;
        Result r = run.import(c.bytes, c.options);
        EXPECT_EQ(r.status, EXIT_OK) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.note) << c.what;
        EXPECT_EQ(names_in(names), sorted(c.names)) << c.what;
    }
}

// The last bytes of a file that ends inside a character are a cut-off
// file, not a name "?".
TEST(KvatoolCharsetFaults, AFileEndingInsideACharacterIsToldAsCutOff) {
    const std::string text = rows_text(3);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"UTF-16LE, an odd byte at the end", "\xFF\xFE" + units_of(text, 2, false) + "A", {}},
        {"UTF-16BE, half a surrogate pair",
         "\xFE\xFF" + units_of(text, 2, true) + std::string("\xD8\x3D", 2), {}},
        {"Shift_JIS, a lead byte at the end", text + "\x82", {"--encoding", "SHIFT_JIS"}},
        // UTF-8 is still known as UTF-8, in a short file and in a long one.
        {"UTF-8, a lead byte at the end", text + "\xC3", {}},
        {"UTF-8 past 64 KB, two of three bytes at the end", text + std::string(70000, '\n') + "\xE2\x82", {}},
    };
    for (const Case& c : cases) {
        Scratch run;
        const std::string &csv = run.csv, &names = run.names;
        Result r = run.import(c.bytes, c.options);
        EXPECT_EQ(r.status, EXIT_OK) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "kvatool: " + csv +
                             ": the file ends inside a character (is it cut off?); the bytes of that character are "
                             "left out\n")
            << c.what;
        EXPECT_EQ(names_in(names), row_names(3)) << c.what;
    }
}

// A stateful set's escapes give no characters: a chunk of nothing but
// escapes is read past, not taken for the end of the file.
TEST(KvatoolCharsetFaults, OnlyTheEndOfTheInputEndsAStatefulText) {
    std::string escapes;
    for (int i = 0; i < 70000; ++i) escapes += "\x1B(B";  // "ASCII from here", 210 KB of it
    Scratch run;
    const std::string &names = run.names;
    Result r = run.import(escapes + "name\n" + escapes + rows_text(500).substr(5), {"--encoding", "ISO-2022-JP"});
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.out, "kvatool: 500 names imported into " + names + " (500 in the file)\n");
    EXPECT_EQ(names_in(names), sorted(row_names(500)));
}

// A byte order mark is dropped whatever set is named; a vCard is told by
// its text whatever its form.
TEST(KvatoolCharsetFaults, AByteOrderMarkIsDroppedAndAVcardKnownBehindIt) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Adams\r\nEND:VCARD\r\n";
    // Zoë in UTF-16: the ë is one unit, 0x00EB.
    const std::string card16 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xEB Adams\r\nEND:VCARD\r\n";
    const Case cases[] = {
        {"UTF-8 mark, Windows-1252 named", "\xEF\xBB\xBFname,add1\nRen\xE9,x\n", {"--encoding", "CP1252"}, {"René"}},
        {"UTF-8 mark, ISO-2022-JP named", "\xEF\xBB\xBFname\nAl\n", {"--encoding", "ISO-2022-JP"}, {"Al"}},
        {"UTF-16LE mark, UTF-16LE named", "\xFF\xFE" + units_of("name\nAl\n", 2, false), {"--encoding=UTF-16LE"},
         {"Al"}},
        {"vCard, UTF-16LE mark", "\xFF\xFE" + units_of(card16, 2, false), {}, {"Zoë Adams"}},
        {"vCard, UTF-16BE mark", "\xFE\xFF" + units_of(card16, 2, true), {}, {"Zoë Adams"}},
        {"vCard, UTF-8 mark", "\xEF\xBB\xBF" + card, {}, {"Zoë Adams"}},
    };
    for (const Case& c : cases) {
        Scratch run;
        const std::string &names = run.names;
        Result r = run.import(c.bytes, c.options);
        EXPECT_EQ(r.status, EXIT_OK) << c.what << ": " << r.err;
        EXPECT_EQ(names_in(names), c.names) << c.what << ": " << r.err;
    }
}

// A command line that cannot be meant is refused before any file is read.
TEST(KvatoolCharsetFaults, AnEmptyEncodingAndAFieldMappedTwiceAreUsageErrors) {
    struct Case {
        std::vector<std::string> options;
        std::string says;
    };
    const Case cases[] = {
        {{"--encoding", ""}, "kvatool: --encoding needs the NAME of a character set, not an empty one\n"},
        {{"--encoding="}, "kvatool: --encoding needs the NAME of a character set, not an empty one\n"},
        {{"--map", "add1=street", "--map=ADD1 = town"},
         "kvatool: --map ADD1 = town: add1 is already taken from --map add1=street (give each field once)\n"},
    };
    for (const Case& c : cases) {
        Scratch run;
        const std::string &names = run.names;
        Result r = run.import("name,street,town\nAl,1 Elm St,Springfield\n", c.options);
        EXPECT_EQ(r.status, EXIT_USAGE);
        EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
        EXPECT_FALSE(fs::exists(names));
    }
}

// Rows without a NAME are not imported: the import says so and the name
// file stays as it was, unless --map names the column.
TEST(KvatoolCharsetFaults, ACsvWithoutANameColumnImportsNothing) {
    Scratch run;
    const std::string &csv = run.csv, &names = run.names;
    Result r = run.import("first,add1\nAl,1 Elm St\n", {});
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_EQ(r.err, "kvatool: " + csv + ": no column gives the NAME; its headers are \"first\", \"add1\" (name the "
                                         "column with --map name=COLUMN)\n");
    EXPECT_FALSE(fs::exists(names));

    write_file(csv, "name\nKept Name\n");
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    const std::string before = read_file(names);
    write_file(csv, "first,add1\nAl,1 Elm St\n");
    EXPECT_EQ(kvatool({"import", csv, names}).status, EXIT_FAILED);
    EXPECT_EQ(read_file(names), before);
    EXPECT_EQ(names_in(names), (std::vector<std::string>{"Kept Name"}));

    r = kvatool({"import", "--map", "name=first", csv, names});
    EXPECT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(names_in(names), (std::vector<std::string>{"Al", "Kept Name"}));
}

// The look for UTF-8 passes over ASCII eight bytes at a time: a wrong byte
// or a character cut off at the end is seen wherever it stands.
TEST(KvatoolUtf8Check, AWrongByteOrACutCharacterIsSeenAtAnyPlace) {
    for (std::size_t size = 1; size <= 20; ++size)
        for (std::size_t at = 0; at < size; ++at) {
            std::string text(size, 'a');
            std::size_t cut = 99;
            text[at] = '\xFF';
            EXPECT_FALSE(valid_utf8_but_tail(text, cut)) << at << " of " << size;
            text[at] = 'a';
            text.insert(at, "\xC3\xA9");  // é
            EXPECT_TRUE(valid_utf8_but_tail(text, cut));
            EXPECT_EQ(cut, 0u);
            text.resize(at + 1);  // é cut after its first byte
            EXPECT_TRUE(valid_utf8_but_tail(text, cut)) << at;
            EXPECT_EQ(cut, 1u) << at;
        }
}

}  // namespace
}  // namespace kva::kvatool
