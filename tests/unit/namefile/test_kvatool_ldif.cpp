// kvatool import and export of LDIF: a directory's entries, Thunderbird's
// and the terminal address book's, and a real slapd taking the export.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "kvatool/kvatool.h"
#include "kvatool/ldif.h"
#include "support/kvatool_run.h"
#include "support/run_program.h"


namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::kvatool;
using test::read_file;
using test::Result;
using test::run_program;
using test::TempDir;
using test::write_file;

bool program_found(const std::string& name) {
    // Looks in fixed folders and not along PATH. The sbin folders are among them because servers
    // such as slapd are installed there.
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
        if (::access((std::string(folder) + name).c_str(), X_OK) == 0) return true;
    return false;
}

// googletest makes a new object of this class for each test, so each starts with an empty folder
// of its own.
class Ldif : public ::testing::Test {
protected:
    // Fixes the country for each test, so that the results do not depend on the setting of the
    // machine they run on.
    void SetUp() override { ::setenv("KORVELLA_COUNTRY", "US", 1); }
    void TearDown() override { ::unsetenv("KORVELLA_COUNTRY"); }

    // The names of the file, exported as CSV without its header row.
    // (Its CR LF line ends as LF.)
    std::string names_of(const std::string& path) {
        Result r = kvatool({"export", path});
        // EXPECT and not ASSERT, as a function that returns a value cannot use ASSERT. The
        // caller's comparison then fails as well.
        EXPECT_EQ(r.status, EXIT_OK) << r.err;
        std::string names = r.out.substr(r.out.find('\n') + 1);
        // Removes every CR of the text, one inside a field included.
        std::erase(names, '\r');
        return names;
    }
    TempDir dir;
};

// ---- reading

struct ReadCase {
    const char* what;
    std::string ldif;
    std::string names;               // as export writes them (CSV, no header, LF for CR LF)
    // Only looked for: a note that is printed but not listed here does not fail the case, and an
    // empty list checks nothing.
    std::vector<std::string> notes;  // each found on standard error
};

TEST_F(Ldif, TheFormsOfDirectoriesAndAddressBooksImport) {
    // One line and 40000 folded ones of 77 bytes each. An importer that kept or copied such a
    // value over and over would show it here, and the entry has to go on after it.
    const std::string big_photo = [] {
        std::string lines = "jpegPhoto:: " + std::string(70, 'A') + "\n";
        for (int i = 0; i < 40000; ++i) lines += " " + std::string(75, 'A') + "\n";  // 3 MB folded
        return lines;
    }();
    const std::vector<ReadCase> cases = {
        {"Thunderbird: a home address in its own attributes beside the work one, CR LF, a folded line",
         "dn: cn=Ann Lee,mail=ann@example.com\r\nobjectclass: top\r\nobjectclass: person\r\n"
         "objectclass: mozillaAbPersonAlpha\r\ngivenName: Ann\r\nsn: Lee\r\ncn: Ann Lee\r\nmail: ann@example.com\r\n"
         "company: Harbour Trust\r\nstreet: 9 Office Park\r\nmozillaWorkStreet2: Suite 4\r\nl: Salem\r\n"
         "st: OR\r\npostalCode: 97301\r\n"
         "mozillaHomeStreet: 12 Elm\r\n  Street\r\nmozillaHomeLocalityName: Dover\r\nmozillaHomeState: DE\r\n"
         "mozillaHomePostalCode: 19901\r\nhomePhone: 302-555-0100\r\ntelephoneNumber: 503-555-0199\r\n\r\n",
         "Ann Lee,12 Elm Street,\"Dover, DE 19901\",,Dear Ann,302-555-0100,Harbour Trust,ann@example.com,\n",
         {}},
        {"Thunderbird without a home address: the standard one, both its street lines, the second e-mail",
         "dn: cn=Al Bee\nobjectclass: inetOrgPerson\ncn: Al Bee\nmozillaSecondEmail: al@example.com\n"
         "street: 9 Office Park\nmozillaWorkStreet2: Suite 4\nl: Salem\nst: OR\npostalCode: 97301\n\n",
         "Al Bee,9 Office Park,Suite 4,\"Salem, OR 97301\",Dear Al,,al@example.com,,\n",
         {}},
        {"a directory: base64 values, postalAddress lines, attribute options, comments, version",
         "version: 1\n# the club\ndn: ou=club,dc=example,dc=org\nobjectClass: organizationalUnit\nou: club\n\n"
         "dn:: Y249SsO2cmcgTcO8bGxlcg==\nobjectClass: inetOrgPerson\ncn;lang-de:: SsO2cmcgTcO8bGxlcg==\n"
         "sn:: TcO8bGxlcg==\n# a comment between attributes\n"
         "postalAddress: Stra\\24e 1$Portland, OR 97201\ntelephoneNumber: 503-555-0111\n"
         "description:: TWV0IGF0IHRoZSBtYXJrZXQKc2Vjb25kIGxpbmU=\n\n",
         "Jörg Müller,Stra$e 1,\"Portland, OR 97201\",,,503-555-0111,Met at the market,,\n",
         {"entry 1 (line 3): not a person (objectClass organizationalUnit); not imported"}},
        {"lines that do not read are told, and the rest of the entry is kept",
         "dn: cn=Bo Ray\ncn: Bo Ray\nsn:: ###notbase64\nthis line has no colon\nmail:< file:///etc/passwd\n"
         "description: " + std::string(MAX_LDIF_LINE_BYTES + 10, 'x') + "\n" + big_photo +
         "homePhone: 555-0101\n\ndn: cn=Cy\nchangetype: delete\n\n",
         "Bo Ray,,,,Dear Bo,555-0101,,,\n",
         {"line 3: sn: the base64 value does not read; skipped", "line 4: not an LDIF line (NAME: VALUE); skipped",
          "line 5: mail: a value from a URL is not read; skipped", "line 6: description: longer than 64 KB; skipped",
          "entry 2 (line 40010): a change (changetype: delete), not an entry; not imported"}},
        {"a dn without the blank line before it begins an entry all the same",
         "dn: cn=Al Bee\ncn: Al Bee\ndn: cn=Cy Dee\ncn: Cy Dee\n",
         "Al Bee,,,,Dear Al,,,,\nCy Dee,,,,Dear Cy,,,,\n",
         {"line 3: no blank line before this dn; the entry before it ends here"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string names = dir.file("N.NAM");
        // The folder is shared by all cases of this test, and import would add to the names of the
        // case before.
        fs::remove(names);
        write_file(dir.file("in.ldif"), c.ldif);
        Result r = kvatool({"import", dir.file("in.ldif"), names});
        // Skipped lines and entries are told, but they do not make the import a failure.
        EXPECT_EQ(r.status, EXIT_OK) << r.err;
        // Each case must say that it was taken as LDIF, which shows that the result did not come
        // from another reader.
        EXPECT_NE(r.err.find("read as LDIF"), std::string::npos) << r.err;
        for (const std::string& n : c.notes) EXPECT_NE(r.err.find(n), std::string::npos) << n << "\n" << r.err;
        EXPECT_EQ(names_of(names), c.names) << r.err;
    }
}

TEST_F(Ldif, AFileNamedLdifThatIsNotLdifIsRefusedAndTheNameFileKept) {
    const std::string names = dir.file("N.NAM");
    write_file(dir.file("a.csv"), "name,add1\nKeep Me,1 Main St\n");
    ASSERT_EQ(kvatool({"import", dir.file("a.csv"), names}).status, EXIT_OK);
    const std::string before = read_file(names);
    // The second text holds NUL bytes, so its length of 10 is given; without it the string would
    // end at the first NUL.
    for (const std::string& text : {std::string("name,add1\nX,Y\n"), std::string("\x89PNG\r\n\x1a\n\0\0", 10)}) {
        write_file(dir.file("b.ldif"), text);
        Result r = kvatool({"import", dir.file("b.ldif"), names});
        EXPECT_EQ(r.status, EXIT_FAILED);
        // The name ends in .ldif and the content says otherwise. The file is then refused, not
        // tried as CSV, although the first text would be a good one.
        EXPECT_NE(r.err.find("is not LDIF"), std::string::npos) << r.err;
        // Byte for byte the same, so nothing was written before the refusal.
        EXPECT_EQ(read_file(names), before);
    }
    // An LDIF is no CSV: the CSV's options are refused.
    write_file(dir.file("c.ldif"), "dn: cn=A\ncn: A\n");
    // The status is that of a wrong command line, though the LDIF itself is good.
    EXPECT_EQ(kvatool({"import", "--map", "name=cn", dir.file("c.ldif"), names}).status, EXIT_USAGE);
    EXPECT_EQ(names_of(names), "Keep Me,1 Main St,,,,,,,\n");
}

TEST_F(Ldif, APipeBegunWithCommentsIsStillKnownAsLdif) {
    // The name ends in .fifo, so only the content can tell what it is.
    const std::string fifo = dir.file("entries.fifo"), names = dir.file("NAMES");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs a
    // thread beside the import.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        // The first two pieces hold comments, blank lines and only "ver" of the first word. A
        // reader that judged by its first read alone would not yet see LDIF.
        for (std::string_view piece :
             {"# extended LDIF\n", "#\n# LDAPv3\n\nver", "sion: 1\n\ndn: cn=Pip Pipe\ncn: Pip Pipe\n"}) {
            // Pieces this small go into a pipe whole or not at all, so one write each is enough.
            EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            // The pause makes it likely that the pieces arrive in separate reads and not as one.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ::close(fd);
    });
    Result r = kvatool({"import", fifo, names});
    // Before the ASSERT below: leaving the test with a joinable thread would end the program.
    writer.join();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // The whole of standard error, so nothing else is told about the comments or the split word.
    EXPECT_EQ(r.err, "kvatool: " + fifo + ": read as LDIF\n");
    EXPECT_EQ(names_of(names), "Pip Pipe,,,,Dear Pip,,,,\n");
}

TEST_F(Ldif, EntriesPastTheRoomAndLinesThatDoNotReadAreCountedNotListed) {
    std::string many;
    // A name file has room for 1800 entries; these are two more than that.
    for (int i = 0; i < 1802; ++i)
        many += "dn: cn=P" + std::to_string(i) + "\ncn: Person P" + std::to_string(i) + "\n\n";
    write_file(dir.file("many.ldif"), many);
    Result r = kvatool({"import", dir.file("many.ldif"), dir.file("N.NAM")});
    // A failure although 1800 entries were stored, so that a script notices that some are missing.
    EXPECT_EQ(r.status, EXIT_FAILED);
    EXPECT_NE(r.err.find("2 entries from this line on are not imported"), std::string::npos) << r.err;
    Result check = kvatool({"check", dir.file("N.NAM")});
    // The entries before the limit were kept, not thrown away with the two that had no room.
    EXPECT_NE(check.out.find("1800"), std::string::npos) << check.out;

    std::string junk = "dn: cn=A\ncn: Al Bee\n";
    // Without a limit on the notes this would print 100000 lines.
    for (int i = 0; i < 100000; ++i) junk += "junk without a colon\n";
    write_file(dir.file("junk.ldif"), junk);
    r = kvatool({"import", dir.file("junk.ldif"), dir.file("J.NAM")});
    EXPECT_EQ(r.status, EXIT_OK) << r.err.substr(0, 2000);
    // 20 lines are listed one by one and the other 99980 counted, as 100000 - 20 shows. The bound
    // of 25 leaves room for the count and the "read as LDIF" note. Failure messages are cut to
    // 2000 characters for the same reason.
    EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 25) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("99980 more lines do not read and are skipped"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_EQ(names_of(dir.file("J.NAM")), "Al Bee,,,,Dear Al,,,,\n");
}

// ---- writing

TEST_F(Ldif, TheExportImportsBackAndNeedsBase64OnlyWhereTheValueDoes) {
    const std::string names = dir.file("N.NAM");
    // Jörg needs base64 and fills every field, the code too. The comma and plus of Smith are
    // special in a dn. The two Ann Lees would get the same dn, and "Salem 97301" is a place line
    // without a comma.
    write_file(dir.file("a.csv"),
               "name,add1,add2,add3,dear,phone,misc1,misc2,code\n"
               "Jörg Müller,Straße 12,Apartment 4B,\"Portland, OR 97201\",Dear Jörg,+1 503-555-0111,"
               "Met at the market,joerg@example.com,12\n"
               "\"Smith, Jr. + Co\",1 Main St,\"Dover, DE 19901\",,Dear Smith,,,,\n"
               "Ann Lee,2 Oak Rd,Salem 97301,,Dear Ann,,,,\n"
               "Ann Lee,3 Pine Rd,\"Salem, OR 97301\",,Dear Ann,,,,\n");
    ASSERT_EQ(kvatool({"import", dir.file("a.csv"), names}).status, EXIT_OK);
    // The round trips are compared with this export and not with the CSV, since export has its own
    // order of rows.
    const std::string exported = names_of(names);
    // An OUT ending in .ldif is LDIF.
    Result e = kvatool({"export", names, dir.file("out.LDIF")});
    // The ending .LDIF in capitals was enough to choose the format; no --format was given.
    ASSERT_EQ(e.status, EXIT_OK) << e.err;
    const std::string ldif = read_file(dir.file("out.LDIF"));
    EXPECT_TRUE(ldif.starts_with("version: 1\n")) << ldif;
    EXPECT_NE(ldif.find("\ncn: Ann Lee (2)\n"), std::string::npos) << "a dn of its own for the second";
    // The backslashes are doubled for C++. The file has one before the comma and one before the
    // plus, which would otherwise part the dn into pieces there.
    EXPECT_NE(ldif.find("\ndn: cn=Smith\\, Jr. \\+ Co\n"), std::string::npos) << ldif;
    EXPECT_NE(ldif.find("\nmail: joerg@example.com\n"), std::string::npos) << ldif;
    EXPECT_NE(ldif.find("\nstreetaddress2: Apartment 4B\n"), std::string::npos) << ldif;
    // Walks the file line by line. It relies on the last line ending in LF too, since at moves on
    // from the place of that LF.
    for (std::size_t at = 0; at < ldif.size();) {
        const std::size_t end = ldif.find('\n', at);
        const std::string_view line(ldif.data() + at, end - at);
        // Longer values have to be folded, so no line of the file is longer than 76 bytes.
        EXPECT_LE(line.size(), 76U) << line;
        // The cast is needed because char may be signed, and bytes from 0x80 up would then be
        // negative and pass.
        for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "only base64 outside ASCII: " << line;
        at = end + 1;
    }
    // The two flavours use different attributes, but each must bring back every field, the code 12
    // included.
    for (const char* format : {"ldif", "ldif-directory"}) {
        SCOPED_TRACE(format);
        Result r = kvatool({"export", "--format", format, names});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        write_file(dir.file("back.ldif"), r.out);
        // Removed before the second format, which would otherwise add its entries to those of the
        // first.
        fs::remove(dir.file("B.NAM"));
        Result back = kvatool({"import", dir.file("back.ldif"), dir.file("B.NAM")});
        EXPECT_EQ(back.status, EXIT_OK) << back.err;
        EXPECT_EQ(names_of(dir.file("B.NAM")), exported);
    }
}

TEST_F(Ldif, ANameLeftBlankStillGetsTheCnAndSnADirectoryWants) {
    // Built by hand and given straight to the writer, so that no importer can change or refuse the
    // blank name first.
    namefile::NameRecord r;
    r[namefile::F_NAME] = "   ";
    r[namefile::F_ADD1] = "1 Main St";
    for (LdifFlavour flavour : {LdifFlavour::books, LdifFlavour::directory}) {
        std::string out;
        append_ldif_of_record(out, r, "dc=example,dc=org", 0, flavour);
        // The base comes after the entry's own part, parted by a comma.
        EXPECT_TRUE(out.starts_with("dn: cn=(no name),dc=example,dc=org\n")) << out;
        EXPECT_NE(out.find("\ncn: (no name)\nsn: (no name)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nstreetAddress: 1 Main St\n"), std::string::npos) << out;
    }
}

// The place line goes to l, st and postalCode only as far as the line
// shows them: at a comma, the code the last word after it. A line without
// one is the locality whole, so that a British code is never cut in two.
// A MISC is mail only when it is one address.
TEST_F(Ldif, ThePlaceLineAndTheMailAreTakenAsFarAsTheTextShowsThem) {
    struct Case {
        const char* place;
        const char* misc;
        std::vector<std::string> lines;    // each in the entry
        // Starts of lines, the colon included, so that "st:" does not match an attribute with a
        // longer name such as streetAddress.
        std::vector<std::string> missing;  // none of them in it
    };
    // "Dover, DE 19901" is parted at the comma, then at the last blank. With one word after the
    // comma its kind decides: 19901 is a code, OR a state. Without a comma nothing is parted, so
    // "LONDON SW1A 1AA" and "10115 Berlin" stay whole in l. A MISC with two @ signs, or with
    // nothing before the @, goes to description.
    const Case cases[] = {
        {"Dover, DE 19901", "ann@example.org", {"l: Dover", "st: DE", "postalCode: 19901", "mail: ann@example.org"}, {}},
        {"Dover , 19901", "", {"l: Dover", "postalCode: 19901"}, {"st:"}},
        {"LONDON SW1A 1AA", "", {"l: LONDON SW1A 1AA"}, {"postalCode:", "st:"}},
        {"10115 Berlin", "", {"l: 10115 Berlin"}, {"postalCode:"}},
        {"Salem, OR", "a@b@example.org", {"l: Salem", "st: OR", "description: a@b@example.org"}, {"mail:"}},
        {"Salem, OR", "@example.org", {"description: @example.org"}, {"mail:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        namefile::NameRecord r;
        r[namefile::F_NAME] = "Ann *Lee";
        r[namefile::F_ADD1] = "2 Oak Rd";
        r[namefile::F_ADD2] = c.place;
        r[namefile::F_MISC1] = c.misc;
        std::string out;
        append_ldif_of_record(out, r, "", 0, LdifFlavour::directory);
        // The line ends on both sides make it a match of the whole line, so "l: Dover" would not
        // be found in "l: Dover, DE".
        for (const std::string& line : c.lines) EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << out;
        // Only the start is anchored here: the attribute must be absent whatever its value.
        for (const std::string& start : c.missing) EXPECT_EQ(out.find("\n" + start), std::string::npos) << start << "\n" << out;
    }
}

TEST_F(Ldif, AnExportCommandLineThatDoesNotReadWritesNothing) {
    write_file(dir.file("a.csv"), "name\nAl Bee\n");
    ASSERT_EQ(kvatool({"import", dir.file("a.csv"), dir.file("N.NAM")}).status, EXIT_OK);
    // A format that does not exist, a base that is not a DN, and a good base for an export that is
    // CSV by its file name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--format", "ldap"}, "give csv, vcard, ldif or ldif-directory"},
        {{"--base", "example.org", "--format", "ldif"}, "give a DN such as"},
        {{"--base", "dc=example,dc=org"}, "--base is for an LDIF export"},
    };
    for (const auto& [options, told] : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), options.begin(), options.end());
        // The file names are good in each case, so the refusal can only come from the options.
        args.push_back(dir.file("N.NAM"));
        args.push_back(dir.file("out.csv"));
        Result r = kvatool(args);
        EXPECT_EQ(r.status, EXIT_USAGE) << told;
        EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
        // The options are checked before the output is opened, so no empty file is left behind.
        EXPECT_FALSE(fs::exists(dir.file("out.csv")));
    }
}

// ---- the real programs

// The terminal address book's own LDIF export imports; and it reads the
// street, the town and the phone of kvatool's.
TEST_F(Ldif, TheTerminalAddressBookAndKvatoolReadEachOther) {
    // Skipped and not failed, so the tests also run on machines without the program.
    if (!program_found("abook")) GTEST_SKIP() << "abook is not installed (Debian package abook)";
    write_file(dir.file("book"),
               "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n[0]\nname=Jörg Müller\n"
               "email=joerg@example.com\naddress=Straße 12\naddress2=Apartment 4B\ncity=Portland\nstate=OR\n"
               "zip=97201\ncountry=USA\nphone=+1 503-555-0111\nmobile=555-0333\nnotes=Met at the market\n");
    // An empty settings file of the test's own keeps abook from using the one of whoever runs the
    // tests.
    write_file(dir.file("abookrc"), "");
    const std::string log = dir.file("abook.out");
    // Runs one conversion and gives the exit status of abook; what it prints goes to the log,
    // which the checks show on failure.
    auto convert = [&](const char* from, const std::string& in, const char* to, const std::string& out) {
        return run_program({"abook", "-C", dir.file("abookrc"), "--convert", "--informat", from, "--infile", in,
                            "--outformat", to, "--outfile", out},
                           log);
    };
    ASSERT_EQ(convert("abook", dir.file("book"), "ldif", dir.file("abook.ldif")), 0) << read_file(log);
    const std::string names = dir.file("N.NAM");
    Result r = kvatool({"import", dir.file("abook.ldif"), names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Town, state and code become one place line, the note the first MISC and the e-mail the
    // second. The mobile number and the country do not appear.
    EXPECT_EQ(names_of(names),
              "Jörg Müller,Straße 12,Apartment 4B,\"Portland, OR 97201\",Dear Jörg,+1 503-555-0111,"
              "Met at the market,joerg@example.com,\n");

    ASSERT_EQ(kvatool({"export", names, dir.file("ours.ldif")}).status, EXIT_OK);
    // The other direction: kvatool's file goes through abook's own LDIF reader into its native
    // format.
    ASSERT_EQ(convert("ldif", dir.file("ours.ldif"), "abook", dir.file("read")), 0) << read_file(log);
    const std::string read = read_file(dir.file("read"));
    // Looked for line by line, as abook adds fields and a head of its own to the file.
    for (const char* line : {"\naddress=Straße 12\n", "\naddress2=Apartment 4B\n", "\ncity=Portland\n",
                             "\nzip=97201\n", "\nphone=+1 503-555-0111\n", "\nemail=joerg@example.com\n"})
        EXPECT_NE(read.find(line), std::string::npos) << line << read;
}

// A slapd of the test's own, on a socket in the test's folder.
class Slapd {
public:
    // Writes the settings, starts the server and returns only when it answers or has failed. A
    // constructor cannot return a status, so problem() tells which; callers must ask it before
    // anything else.
    explicit Slapd(const TempDir& dir) : dir_(dir) {
        fs::create_directories(dir.file("db"));
        // Only the standard schemas are loaded, so this server knows none of the address books'
        // own attributes. The suffix is the base that the test's entries must lie under, and
        // rootdn and rootpw are what add() signs in with.
        write_file(dir.file("slapd.conf"),
                   "include /etc/ldap/schema/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
                   "include /etc/ldap/schema/inetorgperson.schema\npidfile " +
                       dir.file("slapd.pid") +
                       "\nmodulepath /usr/lib/ldap\nmoduleload back_mdb\ndatabase mdb\nmaxsize 10485760\n"
                       "suffix \"dc=example,dc=org\"\nrootdn \"cn=admin,dc=example,dc=org\"\nrootpw secret\n"
                       "directory " +
                       dir.file("db") + "\n");
        url_ = "ldapi://";
        for (char c : dir.file("s.sock")) url_ += c == '/' ? std::string("%2F") : std::string(1, c);
        // With -d slapd stays in the foreground even at level 0. It would otherwise detach, and
        // pid_ would be that of a process already gone.
        if (run_program({"/usr/sbin/slapd", "-f", dir.file("slapd.conf"), "-h", url_, "-d", "0"},
                        dir.file("slapd.out"), &pid_) != 0) {
            problem_ = "slapd could not be started";
            pid_ = -1;
            return;
        }
        // 200 rounds with a pause of 50 ms make the 10 seconds of the message below, not counting
        // the time of the searches.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            // WNOHANG returns at once: the pid if slapd has ended, 0 while it runs. An ended one
            // is collected here, so pid_ is cleared and the destructor will not signal a number
            // that may belong to another process by then.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                problem_ = "slapd did not start: " + read_file(dir.file("slapd.out"));
                return;
            }
            // Asks for the entry with the empty name, which describes the server itself. It can be
            // read before any data is added, so success means that slapd is ready.
            if (run_program({"ldapsearch", "-x", "-H", url_, "-b", "", "-s", "base"}, dir.file("probe")) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // slapd may still be running here, so pid_ is kept and the destructor stops it.
        problem_ = "slapd did not answer within 10 seconds";
    }
    ~Slapd() {
        // The test for a positive pid matters, because kill with -1 would signal every process the
        // user may signal. Waiting after the signal makes sure that slapd is gone before its
        // folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Empty when the server is ready.
    const std::string& problem() const { return problem_; }
    // Signs in as the rootdn of slapd.conf and gives the exit status of ldapadd, which stops at
    // the first entry the server refuses. One bad entry is therefore enough for a result other
    // than 0.
    int add(const std::string& file) {
        return run_program({"ldapadd", "-x", "-H", url_, "-D", "cn=admin,dc=example,dc=org", "-w", "secret", "-f",
                            file},
                           dir_.file("ldapadd.out"));
    }
    std::string added() const { return read_file(dir_.file("ldapadd.out")); }
    // The person entries, as ldapsearch writes them.
    int search(const std::string& out) {
        // -LLL leaves out comments and the version line, so the result is entries alone. The
        // filter also finds inetOrgPerson, a kind of person, but not the organization at the top.
        return run_program(
            {"ldapsearch", "-LLL", "-x", "-H", url_, "-b", "dc=example,dc=org", "(objectClass=person)"}, out);
    }

private:
    // Only a reference, so the folder must outlive this object.
    const TempDir& dir_;
    std::string url_, problem_;
    // -1 when there is no process to stop.
    pid_t pid_ = -1;
};

TEST_F(Ldif, ARealDirectoryTakesTheExportAndGivesItBack) {
    if (!program_found("slapd") || !program_found("ldapadd"))
        GTEST_SKIP() << "slapd or ldapadd is not installed (Debian packages slapd, ldap-utils)";
    // Made after the fixture's folder and destroyed before it, so the server has stopped when the
    // folder is removed.
    Slapd slapd(dir);
    // A server that will not start here, because of its paths or its rights, says nothing about
    // kvatool, so this too is a skip.
    if (!slapd.problem().empty()) GTEST_SKIP() << slapd.problem();
    // The entry at the top has to be there first: a directory refuses an entry whose parent does
    // not exist.
    write_file(dir.file("base.ldif"),
               "dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\no: Club\ndc: example\n");
    ASSERT_EQ(slapd.add(dir.file("base.ldif")), 0) << slapd.added();

    const std::string names = dir.file("N.NAM");
    write_file(dir.file("a.csv"),
               "name,add1,add2,add3,dear,phone,misc1,misc2,code\n"
               "Jörg Müller,Straße 12,Apartment 4B,\"Portland, OR 97201\",Dear Jörg,+1 503-555-0111,"
               "Met at the market,joerg@example.com,\n"
               "\"Smith, Jr. + Co\",1 Main St,\"Dover, DE 19901\",,Dear Smith,,,,\n"
               "Ann Lee,2 Oak Rd,\"Salem, OR 97301\",,Dear Ann,,,,\n"
               "Ann Lee,3 Pine Rd,\"Salem, OR 97301\",,Dear Ann,,,,\n");
    ASSERT_EQ(kvatool({"import", dir.file("a.csv"), names}).status, EXIT_OK);
    // The base is the suffix of this server; entries with another one would have no place in it.
    Result e = kvatool({"export", "--format", "ldif-directory", "--base", "dc=example,dc=org", names,
                        dir.file("club.ldif")});
    ASSERT_EQ(e.status, EXIT_OK) << e.err;
    // The server checks each entry against its schemas, so this shows that the directory flavour
    // has the required attributes and no unknown ones.
    ASSERT_EQ(slapd.add(dir.file("club.ldif")), 0) << slapd.added();

    // The address books' file reads as LDIF too (a dry run: a directory
    // without their attribute types refuses them).
    ASSERT_EQ(kvatool({"export", "--base", "dc=example,dc=org", names, dir.file("books.ldif")}).status, EXIT_OK);
    // With -n ldapadd reads the file and shows what it would do, but sends nothing to the server.
    // The syntax is checked without the schemas.
    EXPECT_EQ(run_program({"ldapadd", "-n", "-x", "-f", dir.file("books.ldif")}, dir.file("dry")), 0)
        << read_file(dir.file("dry"));

    ASSERT_EQ(slapd.search(dir.file("found.ldif")), 0) << read_file(dir.file("found.ldif"));
    const std::string back = dir.file("B.NAM");
    Result r = kvatool({"import", dir.file("found.ldif"), back});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Both files are exported, so the order in which the directory gave its entries back does not
    // matter.
    EXPECT_EQ(names_of(back), names_of(names));
}

}  // namespace
}  // namespace kva::kvatool
