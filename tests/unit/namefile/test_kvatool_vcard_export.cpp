// The writing of vCards: SHA-1 both ways, the UIDs made from names, the
// conversion of every CP437 byte, folding, and a name's parts.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/sha1.h"
#include "kvatool/vcard.h"
#include "support/kvatool_run.h"
#include "text/cp437.h"

namespace kva::kvatool {
namespace {

using test::kvatool;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string hex(const Sha1Digest& d) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) (out += HEX[b >> 4]) += HEX[b & 0x0F];
    return out;
}

TEST(Sha1, GivesTheStandardDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(sha1_portable(c.text)), c.digest) << c.text.size();
        EXPECT_EQ(hex(sha1(c.text)), c.digest) << c.text.size();
    }
}

// Every length from none to past three blocks, so that the padding falls
// in every place of the last block or two; bytes of every value.
TEST(Sha1, TheCpusInstructionsGiveWhatThePortableCodeGives) {
    if (!sha1_cpu_available()) GTEST_SKIP() << "this CPU has no SHA instructions";
    std::string text;
    for (std::size_t n = 0; n <= 200; ++n) {
        EXPECT_EQ(hex(sha1_with_cpu(text)), hex(sha1_portable(text))) << n;
        text += static_cast<char>((n * 37 + 11) & 0xFF);
    }
}

// Names whose text is longer than the room on the stack, and a second of
// the same text; each the version 5 UUID of the name's UTF-8 in the
// namespace, followed by a line feed and the occurrence after the first.
TEST(NameUids, ALongNameGetsTheUuidOfItsWholeText) {
    const std::string name = "Ann-Kathrin von M\x81nchhausen-Wei\xE1" "enfels y Gonz\xA0lez de la Pe\xA4" "a Bl\x82riot";
    ASSERT_EQ(name.size(), 68u);
    EXPECT_EQ(uid_of_name(name), "urn:uuid:cd184f79-e201-5295-9db0-508cb6d9c1e3");
    EXPECT_EQ(uid_of_name(name + "   ", 3), "urn:uuid:469d2412-7f4a-5acb-bff5-a3a172e05a3f");
    // Into a text that held a longer one.
    std::string uid(300, 'x');
    uid_of_name("Sam Lee", 0, uid);
    EXPECT_EQ(uid, "urn:uuid:1d12eedd-0f0f-5338-a313-20aaa37b3035");
}

// The content line an export writes for a telephone number.
std::string tel_line(const std::string& card) {
    const std::size_t at = card.find("\r\nTEL;");
    if (at == std::string::npos) return "";
    return card.substr(at + 2, card.find("\r\n", at + 2) - at - 2);
}

// Each of the 256 bytes at each place of a text: in the eight bytes taken
// at once, and in the rest after them. What an export writes is the UTF-8
// of the text with the value's separators escaped.
TEST(VcardExport, EveryByteInEveryPlaceGoesOutAsItsUtf8) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t place = 0; place < 12; ++place) {
            std::string text(13, 'a');
            text[place] = static_cast<char>(b);
            namefile::NameRecord r;
            r[namefile::F_NAME] = "Ann Lee";
            r[namefile::F_PHONE] = text;
            std::string expected = "TEL;VALUE=text;TYPE=voice:";
            for (char c : platform::cp437_as_utf8(text)) {
                if (c == '\\' || c == ',' || c == ';') expected += '\\';
                expected += c;
            }
            EXPECT_EQ(tel_line(vcard_of_record(r)), expected) << "byte " << b << " at " << place;
        }
    }
}

// A line longer than 75 bytes is cut before 75, never inside a character,
// and each further piece begins with a blank; unfolded it is the line.
// (Also a line far longer than a field, as a record made in memory may
// hold.)
TEST(VcardExport, LongLinesAreFoldedBetweenCharacters) {
    for (std::size_t ascii = 0; ascii < 5; ++ascii) {
        const std::size_t accents = ascii < 4 ? 60 : 5000;
        namefile::NameRecord r;
        r[namefile::F_NAME] = "Ann Lee";
        r[namefile::F_MISC1] = std::string(ascii, 'a') + std::string(accents, '\x82') + ";\x90";  // é, then É
        const std::string card = vcard_of_record(r);
        const std::size_t at = card.find("\r\nNOTE:") + 2;
        ASSERT_NE(at, 1u);
        std::size_t end = at;
        std::string unfolded;
        for (bool first = true;; first = false) {
            const std::size_t crlf = card.find("\r\n", end);
            const std::string piece = card.substr(end, crlf - end);
            EXPECT_LE(piece.size(), 75u);
            if (!first) {
                ASSERT_EQ(piece.front(), ' ');
                EXPECT_NE(static_cast<unsigned char>(piece[1]) & 0xC0, 0x80) << "a character cut in two";
            }
            unfolded += first ? piece : piece.substr(1);
            end = crlf + 2;
            if (card[end] != ' ') break;
        }
        EXPECT_EQ(unfolded, "NOTE:" + std::string(ascii, 'a') + platform::cp437_as_utf8(std::string(accents, '\x82')) +
                                "\\;" + platform::cp437_as_utf8("\x90"));
    }
}

// FN shows a name's words, N takes its parts; the name as it was goes out
// as well where those do not give it back.
TEST(VcardExport, NamesGoIntoTheirParts) {
    struct Case {
        const char* name;  // in the CSV imported
        const char* lines;
    };
    const Case cases[] = {
        {"Mary Ann de la Cruz *CRUZ",
         "FN:Mary Ann de la Cruz\r\nN:Cruz;Mary;Ann,de,la;;\r\nX-KORVELLA-NAME:Mary Ann de la Cruz *CRUZ\r\n"},
        {"\"Al, Bo; Cy\\Di\"", "FN:Al\\, Bo\\; Cy\\\\Di\r\nN:Cy\\\\Di;Al\\,;Bo\\;;;\r\n"},
        {"Prof. Ada King Jr. Esq.", "FN:Prof. Ada King Jr. Esq.\r\nN:Esq.;Ada;King,Jr.;Prof.;\r\n"},
        {"Jr.", "FN:Jr.\r\nN:Jr.;;;;\r\n"},
        {"Ann   Lee", "FN:Ann Lee\r\nN:Lee;Ann;;;\r\nX-KORVELLA-NAME:Ann   Lee\r\n"},
        {"José Ñandú *NANDU", "FN:José Ñandú\r\nN:Ñandú;José;;;\r\nX-KORVELLA-NAME:José Ñandú *NANDU\r\n"},
        {"John *Quincy Adams",
         "FN:John Quincy Adams\r\nN:Quincy Adams;John;;;\r\nX-KORVELLA-NAME:John *Quincy Adams\r\n"},
        {"Dr. Mr. Smith", "FN:Dr. Mr. Smith\r\nN:Smith;;;Dr. Mr.;\r\n"},
        {"Ann Bo*Cy", "FN:Ann Bo Cy\r\nN:Cy;Ann;Bo;;\r\nX-KORVELLA-NAME:Ann Bo*Cy\r\n"},
        {"*ZED", "FN:ZED\r\nN:ZED;;;;\r\nX-KORVELLA-NAME:*ZED\r\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string csv = dir.file("one.csv"), names = dir.file("NAMES");
        std::remove(names.c_str());
        write_file(csv, std::string("name,add1,add2,add3,dear,phone,misc1,misc2,code\r\n") + c.name + ",,,,,,,,\r\n");
        ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK) << c.name;
        const std::string card = kvatool({"export", "--format", "vcard", names}).out;
        std::string lines;
        for (std::size_t at = 0, crlf; (crlf = card.find("\r\n", at)) != std::string::npos; at = crlf + 2) {
            const std::string line = card.substr(at, crlf + 2 - at);
            if (line.starts_with("FN:") || line.starts_with("N:") || line.starts_with("X-KORVELLA-NAME:"))
                lines += line;
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// The place line and an e-mail in MISC are read as the LDIF export reads
// them: the blanks around each part of the place left off, and only text
// with one "@" between other text taken for mail.
TEST(VcardExport, ThePlaceLineAndTheMailAreTakenAsTheLdifExportTakesThem) {
    struct Case {
        const char* place;
        const char* misc;
        std::vector<std::string> lines;    // each in the card
        std::vector<std::string> missing;  // no line of the card starts so
    };
    const Case cases[] = {
        {"Dover, DE 19901", "ann@example.org", {"ADR;TYPE=home:;;2 Oak Rd;Dover;DE;19901;", "EMAIL:ann@example.org"}, {"NOTE:"}},
        {"Dover , DE 19901", "", {"ADR;TYPE=home:;;2 Oak Rd;Dover;DE;19901;"}, {}},
        {"LONDON SW1A 1AA", "", {"ADR;TYPE=home:;;2 Oak Rd;LONDON SW1A 1AA;;;"}, {}},
        {"Salem, OR", "ann@", {"ADR;TYPE=home:;;2 Oak Rd;Salem;OR;;", "NOTE:ann@"}, {"EMAIL:"}},
        {"Salem, OR", "@example.org", {"NOTE:@example.org"}, {"EMAIL:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        namefile::NameRecord r;
        r[namefile::F_NAME] = "Ann *Lee";
        r[namefile::F_ADD1] = "2 Oak Rd";
        r[namefile::F_ADD2] = c.place;
        r[namefile::F_MISC1] = c.misc;
        std::string out;
        append_vcard_of_record(out, r, "urn:uuid:0");
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << out;
        for (const std::string& start : c.missing) EXPECT_EQ(out.find("\r\n" + start), std::string::npos) << start << "\n" << out;
    }
}

// The UIDs of imported cards, kept beside the name file, go out with their
// names again: a name in ASCII, one with letters from outside it, and two
// of the same text, each with its own.
TEST(VcardExport, TheUidsKeptBesideTheFileGoOutWithTheirNames) {
    TempDir dir;
    const std::string vcf = dir.file("in.vcf"), names = dir.file("NAMES");
    std::string cards;
    for (const char* card : {"UID:u-jose\r\nFN:José Ñandú\r\n", "UID:u-ann-1\r\nFN:Ann Lee\r\n",
                             "UID:u-ann-2\r\nFN:Ann Lee\r\nTEL:555-0100\r\n", "UID:u-bo\r\nFN:Bo Ek\r\n"})
        cards += std::string("BEGIN:VCARD\r\nVERSION:3.0\r\n") + card + "END:VCARD\r\n";
    write_file(vcf, cards);
    ASSERT_EQ(kvatool({"import", vcf, names}).status, EXIT_OK);
    const std::string kept = read_file(names + ".uid");
    for (const char* line : {"u-jose\tJosé Ñandú\n", "u-ann-1\tAnn Lee\n", "u-ann-2\tAnn Lee\n", "u-bo\tBo Ek\n"})
        EXPECT_NE(kept.find(line), std::string::npos) << line << kept;

    const std::string text = kvatool({"export", "--format", "vcard", names}).out;
    std::multiset<std::string> uid_and_name;
    for (std::size_t at = text.find("\r\nUID:"); at != std::string::npos; at = text.find("\r\nUID:", at + 1)) {
        const std::size_t fn = text.find("\r\nFN:", at);
        uid_and_name.insert(text.substr(at + 6, text.find('\r', at + 2) - at - 6) + " " +
                            text.substr(fn + 5, text.find('\r', fn + 2) - fn - 5));
    }
    EXPECT_EQ(uid_and_name, (std::multiset<std::string>{"u-jose José Ñandú", "u-ann-1 Ann Lee", "u-ann-2 Ann Lee",
                                                        "u-bo Bo Ek"}));
}

}  // namespace
}  // namespace kva::kvatool
