// kvatool import of vCard files and of the address books' CSV exports, and
// export to vCard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kvatool/address_books.h"
#include "kvatool/contact.h"
#include "kvatool/kvatool.h"
#include "kvatool/plain_text.h"
#include "kvatool/name_files.h"
#include "kvatool/vcard.h"
#include "namefile/field_text.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "support/kvatool_run.h"

namespace kva::kvatool {
namespace {

namespace fs = std::filesystem;

using test::kvatool;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

// The path is built from the KVA_TEST_DATA macro with a forward slash, and name may hold a folder
// of its own, as in "vcard/gmail.vcf". Expected notes call this function again, since kvatool
// quotes the path as it was given on the command line.
std::string data(const std::string& name) { return std::string(KVA_TEST_DATA) + "/" + name; }

// The home country is the United States in every test unless it says
// otherwise.
class Contacts : public ::testing::Test {
protected:
    // The last argument, 1, overwrites a value the caller's environment may already hold, so that
    // the expected addresses do not depend on the machine.
    void SetUp() override { ::setenv("KORVELLA_COUNTRY", "US", 1); }
    // The variable belongs to the whole process, not to the fixture. Some tests below set it to
    // another country or unset it, so it is taken away after each one and set afresh by SetUp.
    void TearDown() override { ::unsetenv("KORVELLA_COUNTRY"); }

    // The names of the file, exported as CSV without its header row.
    std::string names_of(const std::string& path) {
        // EXPECT and not ASSERT, as a fatal assertion needs a function that returns void. After a
        // failed export the caller goes on with whatever text came out.
        Result r = kvatool({"export", path});
        EXPECT_EQ(r.status, EXIT_OK) << r.err;
        // The header ends at the first line feed, and the rows after it keep their CR LF, which is
        // how lines() writes the expected text. Should there be no line feed at all, npos + 1
        // wraps to 0 and the whole output comes back, so the comparison shows what export really
        // printed.
        return r.out.substr(r.out.find('\n') + 1);
    }
    // GoogleTest makes a new fixture object for each test, so each test has a TempDir of its own;
    // files of the same name in two tests do not meet.
    TempDir dir;
};

// Serves both ways: to build input files and to state what names_of() must return. The last row
// gets its CR LF too, so {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an empty string.
std::string lines(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& r : rows) out += r + "\r\n";
    return out;
}

// ---- the files of phones and address books

struct FixtureCase {
    // Relative to the test data folder, as data() takes it. The stem also names the name file of
    // the case, so two cases of one table must not share a stem.
    const char* file;
    // Compared as a whole with the export, so a row too many, a row too few or another order fails
    // the case. A field with a comma or a quotation mark stands in CSV quotes here.
    std::vector<std::string> names;  // as export writes them, in alphabetical order
    // Each is searched for with a line feed added, so a note must match up to the end of its line,
    // while its beginning may be left off. Further notes that are not listed here do not fail the
    // case.
    std::vector<std::string> notes;  // lines expected on standard error
};

// Each fixture goes through the command line twice: an import into a new name file, then an export
// of it as CSV. What is compared is therefore what was stored, after shortening to the field
// widths, and not what the vCard reader held in between.
TEST_F(Contacts, TheFilesOfPhonesAndAddressBooksImport) {
    const std::vector<FixtureCase> cases = {
        // 2.1: quoted-printable UTF-8 with soft line breaks, a photo in
        // base64 lines, a card named only by its organisation.
        {"vcard/android.vcf",
         {"Jörg Müller,Straße 12 Apartment 4B,\"Portland, OR 97201\",,Dear Jörg,+1 503-555-0111,Met at the "
          "market,joerg@example.com,",
          "Harbour Trust,,,,,207-555-0100,,,"},
         {}},
        // 3.0 with item groups, a photo, the preferred address and phone,
        // a name too long, a family name written first.
        {"vcard/iphone.vcf",
         {"John Q. Appleseed Jr. *APPLE,350 Fifth Avenue,Floor 34,\"New York, NY 10118\",Dear John,+1 (408) "
          "555-0199,Apple Inc.,Tennis on Sundays,42",
          "Doe Jane *DOE,Apt 2,10 Main Street,\"Springfield, IL 62701\",Dear Jane,555-0123,,,"},
         {"kvatool: card 1 (line 1): name: \"Dr. John Quincy Appleseed Jr. *APPLE\" is longer than 30 characters; "
          "shortened to \"John Q. Appleseed Jr. *APPLE\""}},
        // 2.1 of Outlook: the home address before the first, a line break in
        // quoted-printable, Windows-1252 text that names no charset.
        {"vcard/outlook.vcf",
         {"Robert Smith,12 Elm Road,Unit 5,\"Bellevue, WA 98004\",Dear Robert,(425) 555-0101,Contoso "
          "Ltd.,Café owner,"},
         {}},
        // An escaped comma, a country abroad, a category that is a code.
        {"vcard/gmail.vcf",
         {"Ana María García-López,\"Calle Mayor 5, 3º B\",28013 Madrid,Spain,Dear Ana,+34 600 123 "
          "456,ana@example.com,,7"},
         {}},
        {"vcard/evolution.vcf",
         {"Tom Baker,44 Park Lane,\"Leeds, West Yorkshire LS1 4AP\",UK,Dear Tom,0113 496 0000,tom@example.org,,"},
         {}},
        {"vcard/thunderbird.vcf",
         {"Erika Mustermann,Heidestraße 17,51147 Köln,Germany,Dear Erika,+49 170 1234567,Kundin seit "
          "2019,erika@example.de,"},
         {"kvatool: card 1 (line 1): no home address; the work address is taken"}},
        // Folded lines, BEGIN:vCard, no N.
        {"vcard/rfc2426.vcf",
         {"Frank Dawson,6544 Battleford Drive,\"Raleigh, NC 27613-3502\",,Dear Frank,+1-919-676-9515,Lotus "
          "Development Corpora,Frank_Dawson@Lotus.com,",
          "Tim Howes,501 E. Middlefield Rd.,\"Mountain View, CA 94043\",,Dear Tim,+1-415-937-3419,Netscape "
          "Communications C,howes@netscape.com,"},
         {"kvatool: card 1 (line 1): misc1: cut to 25 characters; \"tion\" is left out"}},
        // tel: URIs, four lines in three, an address given only as its label,
        // an e-mail too long for MISC.
        {"vcard/rfc6350.vcf",
         {"Ann Label,12 Harbour Road,St Ives,TR26 1LP,Dear Ann,,,,",
          "Simon Perreault,\"Suite D2-630, 2875 Laurier\",\"Quebec, QC G1V 2M2\",Canada,Dear Simon,+1-418-656-9254 "
          "ext. 102,Viagenie,,"},
         {"kvatool: card 1 (line 1): add1: more than 3 address lines: \"Suite D2-630\" and \"2875 Laurier\" are "
          "joined on one",
          "kvatool: card 1 (line 1): misc2: the e-mail \"simon.perreault@viagenie.ca\" is longer than 25 "
          "characters; left out"}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A name file for each fixture, "vcard/android.vcf" giving "android.NAM". An import adds
        // to the names a file already holds, so with a shared file the whole comparison below
        // would see the rows of earlier fixtures.
        const std::string names = dir.file(fs::path(c.file).stem().string() + ".NAM");
        Result r = kvatool({"import", data(c.file), names});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        // The first line on standard error must say how the input was recognised, before any note
        // about a card. The text is cut at the first line feed, so the notes after it are left to
        // the loop below.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kvatool: " + data(c.file) + ": read as vCard");
        for (const std::string& note : c.notes) EXPECT_NE(r.err.find(note + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(names_of(names), lines(c.names));
    }
}

// No --from and no --map is given: the layout must be told from the header row. The first note of
// each case states which layout was found, so a file read under a wrong layout fails there even if
// its rows happened to come out alike.
TEST_F(Contacts, TheAddressBooksCsvExportsImportWithoutMap) {
    const std::vector<FixtureCase> cases = {
        {"google_contacts.csv",
         {"José Ibáñez,12 Rue de l'Église,Apt 4,\"Portland, OR 97201\",Dear José,+1 503-555-0101,\"Ibáñez, Pérez & "
          "Co.\",\"Met at the fair, 2019\",",
          "Zoë Müller,Hauptstraße 5,80331 München,DE,Dear Zoë,+49 89 555 0199,\"Müller \"\"Zo\"\" "
          "GmbH\",zoe@example.de,",
          "Mary-Kate O'Brien,\"Flat 2, 10 Downing St\",London SW1A 2AA,UK,Dear Mary-Kate,+44 20 5550 "
          "0100,\"Prefers letters, not e-ma\",,",
          "Lukasz Wójcik,ul. Dluga 3,80-827 Gdansk,PL,Dear Lukasz,+48 58 555 0123,Polskie Towarzystwo Karto,,"},
         {"kvatool: " + data("google_contacts.csv") + ": read as the CSV of Google Contacts, known by its header row",
          "kvatool: line 7: no home address; the Work address is taken",
          "kvatool: line 17: no name and no organisation (only the e-mail newsletter@example.org); not imported"}},
        {"address_books/google_older.csv",
         {"Sue Lee,Suite 200,9 Office Park,\"Austin, TX 78701\",Dear Sue,555-0142,Initech,,",
          "Peter van der Berg *VANDE,Keizersgracht 12,Amsterdam,1015 CS,Dear Peter,+31 6 1234 5678,Old "
          "friend,peter@example.nl,15"},
         {"kvatool: " + data("address_books/google_older.csv") +
              ": read as the CSV of Google Contacts (older layout), known by its header row",
          "kvatool: line 5: no home address; the Work address is taken"}},
        {"address_books/outlook.csv",
         {"Blue Yonder Airlines,1 Runway Rd,\"Denver, CO 80201\",,,,,,",
          "Ms. Nancy Ann Davolio,507 - 20th Ave. E.,Apt. 2A,\"Seattle, WA 98122\",Dear Nancy,(206) "
          "555-9857,Northwind Traders,Prefers calls,3",
          "Andrew Fuller,908 W. Capital Way,\"Tacoma, WA 98401\",,Dear Andrew,(206) 555-9482,,,"},
         {"kvatool: " + data("address_books/outlook.csv") + ": read as the CSV of Outlook, known by its header row",
          "kvatool: line 2: no home address; the Business address is taken"}},
        {"address_books/thunderbird.csv",
         {"Hans Schmidt,Unter den Linden 77,10117 Berlin,Deutschland,Dear Hans,030 "
          "1234567,Chor,hans@example.de,"},
         {"kvatool: " + data("address_books/thunderbird.csv") +
              ": read as the CSV of Thunderbird, known by its header row",
          "kvatool: line 3: no name and no organisation (only the e-mail nobody@example.org); not imported"}},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string names = dir.file(fs::path(c.file).stem().string() + ".NAM");
        Result r = kvatool({"import", data(c.file), names});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        // The line "read as the CSV of ..." is one of the notes here, because its wording differs
        // from layout to layout; the vCard test checks its one fixed wording apart.
        for (const std::string& note : c.notes) EXPECT_NE(r.err.find(note + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(names_of(names), lines(c.names));
    }
}

// Three ways of telling a layout are set against each other on one name file: the header row, the
// --from option, and the content of a vCard. The order matters, as the file must not exist until
// the second import, and later checks search for one row since earlier names are still there.
TEST_F(Contacts, FromNamesTheLayoutThatTheHeaderDoesNotTell) {
    const std::string csv = dir.file("few.csv"), names = dir.file("NAMES");
    // The headers are of Outlook's kind but too few to be recognised, and none of them is one of
    // the program's own column names.
    write_file(csv, "First Name,Last Name,Company,Home City,Home State,Home Postal Code\r\n"
                    "Ada,Lovelace,,Ockham,SY,GU23\r\n");
    Result plain = kvatool({"import", csv, names});
    EXPECT_EQ(plain.status, EXIT_FAILED);
    EXPECT_NE(plain.err.find("no column of the CSV can be placed"), std::string::npos) << plain.err;
    // The refusal comes before the name file is made: a failed first import leaves no empty file
    // behind.
    EXPECT_FALSE(fs::exists(names));

    // The same bytes are taken once the layout is named. The note on standard error then leaves
    // out "known by its header row", since it was the option that told.
    Result r = kvatool({"import", "--from", "outlook", csv, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + csv + ": read as the CSV of Outlook\n");
    // With no street in the row the place line moves up to ADD1. Town, region and code are put
    // together as "Ockham, SY GU23", which holds a comma and so is quoted in the export.
    EXPECT_EQ(names_of(names), lines({"Ada Lovelace,\"Ockham, SY GU23\",,,Dear Ada,,,,"}));

    EXPECT_EQ(kvatool({"import", "--from", "lotus", csv, names}).status, EXIT_USAGE);
    // A CSV with the program's own address columns is read as ever.
    const std::string own = dir.file("own.csv");
    // The header mixes the program's own columns, name and add1, with two of an address book. The
    // own columns decide: nothing is noted, the e-mail and the Home Street are not taken, and no
    // greeting is made up, hence the seven empty fields after ADD1.
    write_file(own, "name,add1,E-mail Address,Home Street\r\nBo Bell,2 Low Road,bo@example.org,x\r\n");
    Result plain_own = kvatool({"import", own, names});
    ASSERT_EQ(plain_own.status, EXIT_OK) << plain_own.err;
    EXPECT_EQ(plain_own.err, "");
    EXPECT_NE(names_of(names).find("Bo Bell,2 Low Road,,,,,,,\r\n"), std::string::npos);
    // A vCard is known by its content whatever its name; --from is for CSV.
    const std::string vcf = dir.file("cards.csv");
    // The name ends in .csv on purpose. Before the card come a UTF-8 byte order mark and a blank
    // line, and the BEGIN is in small letters; the content must still be known as a vCard.
    write_file(vcf, "\xEF\xBB\xBF\r\nbegin:vcard\r\nFN:Vera Card\r\nend:vcard\r\n");
    // A vCard together with --from is a usage error, not an option silently passed over. The next
    // line imports the same file without it, which shows that the option alone was at fault.
    EXPECT_EQ(kvatool({"import", "--from", "google", vcf, names}).status, EXIT_USAGE);
    ASSERT_EQ(kvatool({"import", vcf, names}).status, EXIT_OK);
    EXPECT_NE(names_of(names).find("Vera Card,"), std::string::npos);
}

// Recognising a vCard needs its first words, and a pipe may give fewer bytes than that in one
// read. The import has to go on reading before it decides, and must not lose the bytes it looked
// at, since a pipe cannot be read again from the start.
TEST_F(Contacts, APipeThatGivesAFewBytesAtATimeIsStillKnownAsVcard) {
    const std::string fifo = dir.file("cards.fifo"), names = dir.file("NAMES");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until some process or thread opens it for reading, so the
    // writer needs a thread of its own while the import below opens the other end.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        // The word BEGIN:VCARD is spread over all three pieces, and a line end comes before it.
        // The pause after each piece lets the reader empty the pipe, so that the pieces arrive in
        // reads of their own.
        for (std::string_view piece : {"\r\nBEG", "IN:VC", "ARD\r\nFN:Pip Pipe\r\nEND:VCARD\r\n"}) {
            // A pipe takes a write this small whole or not at all, so a short count here means the
            // reader has gone.
            EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ::close(fd);
    });
    Result r = kvatool({"import", fifo, names});
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // std::thread that can still be joined ends the whole program.
    writer.join();
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    EXPECT_EQ(r.err, "kvatool: " + fifo + ": read as vCard\n");
    EXPECT_EQ(names_of(names), lines({"Pip Pipe,,,,Dear Pip,,,,"}));
}

// ---- the name and the address

TEST_F(Contacts, TheNameIsKeyedByTheFamilyNameAndShortenedToFit) {
    // Each case gives the formatted name and its parts, as FN and N of a card would, and states
    // the name that is stored. Three things hold for all of them: the name fits 30 characters, its
    // sort key is that of the family name, and the greeting uses the full given name.
    struct Case {
        const char* fn;
        const char* family;
        const char* given;
        // One entry for each middle name, since each is turned into its own initial: "Alexander"
        // and "Bartholomew" become "A. B.".
        std::vector<std::string> middle;
        const char* prefix;
        const char* suffix;
        const char* name;  // as stored
        // Whether a note "shortened to" is expected. A star and key added to a name, as in "Doe
        // John *DOE", are no shortening and give no note.
        bool shortened;
    };
    // The cases follow the steps of shortening, each tried only if the one before left the name
    // too long. "Prof. Dr. Maximilian A. Smith" has 29 characters and stays; with Smithson it
    // would have 32, so the prefix goes. In the last case "M. Rodriguez de la Fuen *RODRI" is
    // exactly 30 long: the given name is an initial, the family name is cut, and the key is whole.
    const std::vector<Case> cases = {
        {"John Doe", "Doe", "John", {}, "", "", "John Doe", false},
        {"Mr. John Doe Sr.", "Doe", "John", {}, "Mr.", "Sr.", "Mr. John Doe Sr. *DOE", false},
        {"Doe John", "Doe", "John", {}, "", "", "Doe John *DOE", false},
        {"", "Public", "John", {"Quincy"}, "Dr.", "", "Dr. John Quincy Public", false},
        // Middle names to initials, then the prefix, then the suffix goes.
        {"Maximilian Alexander Bartholomew Smith", "Smith", "Maximilian", {"Alexander", "Bartholomew"}, "", "",
         "Maximilian A. B. Smith", true},
        {"Prof. Dr. Maximilian Alexander Smith", "Smith", "Maximilian", {"Alexander"}, "Prof. Dr.", "",
         "Prof. Dr. Maximilian A. Smith", true},
        {"Prof. Dr. Maximilian Alexander Smithson", "Smithson", "Maximilian", {"Alexander"}, "Prof. Dr.", "",
         "Maximilian A. Smithson", true},
        // Once the family name is the last word, no star is needed.
        {"Sir Maximiliano Alexander Smithsonian III", "Smithsonian", "Maximiliano", {"Alexander"}, "Sir", "III",
         "Maximiliano A. Smithsonian", true},
        {"Maximiliano Alexandro Smithsonian-Walker III", "Smithsonian-Walker", "Maximiliano", {"Alexandro"}, "",
         "III", "Maximiliano Smithsonian-Walker", true},
        {"Bartholomew Maximiliano Smithsonian-Walkerton", "Smithsonian-Walkerton", "Bartholomew", {}, "", "",
         "B. Smithsonian-Walkerton", true},
        // The key after the star is kept whole: the words before it are cut.
        {"Maria Guadalupe Rodriguez de la Fuente", "Rodriguez de la Fuente", "Maria", {"Guadalupe"}, "", "",
         "M. Rodriguez de la Fuen *RODRI", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        Contact contact;
        contact.formatted_name = c.fn;
        contact.family = c.family;
        contact.given = c.given;
        contact.additional = c.middle;
        contact.prefix = c.prefix;
        contact.suffix = c.suffix;
        // Says that the parts were given as parts. Without it the name would have to be understood
        // from the formatted text alone, where "Doe John" does not show which word is the family
        // name.
        contact.has_structured_name = true;
        namefile::NameRecord r;
        std::ostringstream err;
        ASSERT_TRUE(record_of_contact(contact, "US", "at: ", r, err));
        EXPECT_EQ(r[namefile::F_NAME], c.name);
        EXPECT_LE(r[namefile::F_NAME].size(), 30u);
        std::string family_key = c.family;
        // The wanted key is made by the same function from a star and the first five letters of
        // the family name. "Maximilian A. B. Smith" must so give the key of "*Smith", and the
        // Rodriguez name that of "*Rodri". This holds whether the stored name carries a star or
        // relies on its last word. A family name under five letters, as Doe, is taken whole.
        EXPECT_EQ(namefile::alpha_key_of(r[namefile::F_NAME]),
                  namefile::alpha_key_of(std::string("*") + family_key.substr(0, 5)));
        // The greeting is made from the given name itself and not from the shortened name: "B.
        // Smithsonian-Walkerton" still has "Dear Bartholomew".
        EXPECT_EQ(r[namefile::F_DEAR], std::string("Dear ") + c.given);
        // Checks both ways: a note where the name was shortened, and none where it was stored in
        // full.
        EXPECT_EQ(err.str().find("shortened to") != std::string::npos, c.shortened) << err.str();
    }
}

TEST_F(Contacts, ANameComesFromFnThenNThenOrg) {
    // Gives the name, the greeting and MISC1 in one string, or "(none)" when the contact was
    // refused, in which case the record is not looked at. MISC1 is included because what is used
    // for the name changes what is left for it.
    auto name_of = [](Contact c, std::string* err_text = nullptr) {
        namefile::NameRecord r;
        std::ostringstream err;
        bool kept = record_of_contact(c, "US", "kvatool: card 4 (line 30): ", r, err);
        if (err_text) *err_text = err.str();
        return kept ? r[namefile::F_NAME] + "|" + r[namefile::F_DEAR] + "|" + r[namefile::F_MISC1] : "(none)";
    };
    Contact fn_only;
    fn_only.formatted_name = "Jane Q. Public";
    // With no structured parts the greeting takes the first word of the formatted name.
    EXPECT_EQ(name_of(fn_only), "Jane Q. Public|Dear Jane|");
    Contact n_only;
    n_only.family = "Public";
    n_only.given = "Jane";
    n_only.has_structured_name = true;
    EXPECT_EQ(name_of(n_only), "Jane Public|Dear Jane|");
    Contact org_only;
    org_only.organization = "Harbour Trust";
    org_only.email = "info@harbour.example";
    // The organisation has become the name, so it is not repeated in MISC1 and the e-mail takes
    // that place. There is no greeting, as no person is named.
    EXPECT_EQ(name_of(org_only), "Harbour Trust||info@harbour.example");
    Contact mail_only;
    mail_only.email = "who@example.org";
    std::string err;
    // An e-mail alone is not enough for a name. The note begins with the text passed in as the
    // place, so the caller decides how a card or a line is named in it.
    EXPECT_EQ(name_of(mail_only, &err), "(none)");
    EXPECT_EQ(err, "kvatool: card 4 (line 30): no name and no organisation (only the e-mail who@example.org); not "
                   "imported\n");
}

// Runs one address through the making of a record under a fixed name, so that the notes that come
// back are about the address alone. The text in notes is replaced and not added to, which lets a
// test use one variable for several calls.
namefile::NameRecord record_of_address(const ContactAddress& a, const std::string& home, std::string& notes) {
    Contact c;
    c.formatted_name = "Ann Adams";
    c.addresses = {a};
    namefile::NameRecord r;
    std::ostringstream err;
    EXPECT_TRUE(record_of_contact(c, home, "at: ", r, err));
    notes = err.str();
    return r;
}

// Two questions are kept apart: whether the country is written, and in which order town and code
// stand. The country is left out if it is the home country in any of its spellings; the order
// follows the address's country if that is known, and the home country if not.
TEST_F(Contacts, TheHomeCountryIsLeftOutAndOthersKept) {
    struct Case {
        const char* home;
        const char* country;
        const char* add2;  // in the order of the address's country, else of the home country
        const char* add3;
    };
    // Compare the Germany and Atlantis rows with the home US: Germany is known to put the code
    // first, which gives "12345 Bath", while Atlantis is not known, so the American order "Bath
    // 12345" is used. With the home DE the same unknown country gives "12345 Bath".
    const std::vector<Case> cases = {
        {"US", "USA", "Bath 12345", ""},
        {"US", "U.S.A.", "Bath 12345", ""},
        {"US", "United States of America", "Bath 12345", ""},
        {"US", "us", "Bath 12345", ""},
        {"US", "Germany", "12345 Bath", "Germany"},
        {"DE", "Deutschland", "12345 Bath", ""},
        {"DE", "USA", "Bath 12345", "USA"},
        {"GB", "U.K.", "Bath 12345", ""},
        {"US", "Atlantis", "Bath 12345", "Atlantis"},
        {"DE", "Atlantis", "12345 Bath", "Atlantis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + c.country);
        ContactAddress a;
        a.street = {"1 High Street"};
        a.locality = "Bath";
        a.postal_code = "12345";
        a.country = c.country;
        std::string notes;
        namefile::NameRecord r = record_of_address(a, c.home, notes);
        EXPECT_EQ(r[namefile::F_ADD1], "1 High Street");
        EXPECT_EQ(r[namefile::F_ADD2], c.add2);
        EXPECT_EQ(r[namefile::F_ADD3], c.add3);
        // The zip key is the postal code whatever line it stands on.
        EXPECT_EQ(r[namefile::F_ZIP_KEY], "12345 ");
        EXPECT_EQ(notes, "");

        // An address given only as its lines ends in the country alike.
        ContactAddress lines_only;
        // The empty line after the country must not hide it: the country is looked for on the last
        // line that holds text. Lines given ready made keep their own order, so ADD2 is "Bath
        // 12345" here even where the parts above gave "12345 Bath".
        lines_only.formatted = {"1 High Street", "Bath 12345", c.country, ""};
        namefile::NameRecord f = record_of_address(lines_only, c.home, notes);
        EXPECT_EQ(f[namefile::F_ADD2], "Bath 12345");
        EXPECT_EQ(f[namefile::F_ADD3], c.add3);
    }
    // Where the code comes first, a region follows the town unless it only
    // names the town again.
    for (auto [region, add2] : {std::pair{"RM", "00144 Roma RM"}, std::pair{"roma", "00144 Roma"}}) {
        // No street is given, so the place is the first line and stands in ADD1. The region "roma"
        // matches the town but for its letter case and is dropped, while "RM" is kept after the
        // town.
        ContactAddress a;
        a.locality = "Roma";
        a.region = region;
        a.postal_code = "00144";
        a.country = "Italy";
        std::string notes;
        EXPECT_EQ(record_of_address(a, "IT", notes)[namefile::F_ADD1], add2);
    }
}

// Two ways of making room are checked together. There are four lines before the place and one for
// the place itself, five for three fields, so two joins are needed; the place is then too wide by
// itself and has to be cut.
TEST_F(Contacts, AnAddressTooLongIsJoinedOrCutAndTold) {
    ContactAddress a;
    a.po_box = "77";
    a.extended = "c/o Smith";
    a.street = {"Building 4", "1 Long Road"};
    a.locality = "Llanfairpwllgwyngyllgogerychwyrndrobwll";
    a.region = "NY";
    a.postal_code = "10001";
    std::string notes;
    namefile::NameRecord r = record_of_address(a, "US", notes);
    // Street lines next to each other are joined where they fit; the place
    // is cut so that the zip code stays at the end of the last line.
    EXPECT_EQ(r[namefile::F_ADD1], "PO Box 77, c/o Smith");
    // The joins are made between neighbours, which keeps the order of the lines: the first two go
    // to ADD1 and the next two to ADD2, with a comma and a blank between them.
    EXPECT_EQ(r[namefile::F_ADD2], "Building 4, 1 Long Road");
    // The cut is made in the town, not at the end of the line. "Llanfairpwllgwyngyll" has 20
    // letters, and ", NY 10001" takes the other 10 of the 30.
    EXPECT_EQ(r[namefile::F_ADD3], "Llanfairpwllgwyngyll, NY 10001");
    // This is why the code may not be cut: the zip key is read from the end of the address lines,
    // and a shortened code would sort the name in a wrong place.
    EXPECT_EQ(namefile::zip_key_of(r[namefile::F_ADD2], r[namefile::F_ADD3]), "10001 ");
    // Each note names the line it is about.
    EXPECT_EQ(notes,
              "at: add1: more than 3 address lines: \"PO Box 77\" and \"c/o Smith\" are joined on one\n"
              "at: add2: more than 3 address lines: \"Building 4\" and \"1 Long Road\" are joined on one\n"
              "at: add3: the place \"Llanfairpwllgwyngyllgogerychwyrndrobwll\" is cut to \"Llanfairpwllgwyngyll\"\n");

    // A street line too long for any line is cut, and what is cut told.
    ContactAddress b;
    b.street = {"1234 Extraordinarily Long Boulevard North"};
    b.locality = "Troy";
    namefile::NameRecord s = record_of_address(b, "US", notes);
    // The first 30 characters are kept without regard for words: "1234 Extraordinarily Long " has
    // 26, and "Boul" fills the rest. The note quotes what was cut off, so nothing is lost unseen.
    EXPECT_EQ(s[namefile::F_ADD1], "1234 Extraordinarily Long Boul");
    EXPECT_EQ(s[namefile::F_ADD2], "Troy");
    EXPECT_EQ(notes, "at: add1: cut to 30 characters; \"evard North\" is left out\n");
}

// Declared ahead of its definition among the export tests, because the next test has to see fields
// that the CSV export does not show, such as the zip key.
std::vector<namefile::NameRecord> records_of(const std::string& path);

// Gmail writes a whole address in one part, its lines split by "\n".
TEST_F(Contacts, AnAddressInOnePartIsSplitIntoItsLines) {
    // The whole address stands in one part of ADR, the second for Cora and the first for Dora. It
    // must not be taken for one long line, nor the first part for a post box: it is split at its
    // line breaks and then handled as an address given as lines.
    const std::string cards = dir.file("gmail.vcf"), names = dir.file("NAMES");
    // The doubled backslashes put a backslash and an n into the file, the vCard escape for a line
    // break inside a value; "\\," is an escaped comma, which is text.
    write_file(cards, lines({"BEGIN:VCARD", "VERSION:3.0", "FN:Cora Moon", "N:Moon;Cora;;;",
                             "ADR;TYPE=HOME:;Crescent moon drive\\n555-asd\\nNice Area\\, Albaney\\, New York\\n  "
                             "12345\\nUnited States of America;;;;;",
                             "END:VCARD", "BEGIN:VCARD", "VERSION:4.0", "FN:Dora Sand", "N:Sand;Dora;;;",
                             "ADR;TYPE=home:PO Box 7\\n10115 Berlin\\nGermany;;;;;;",
                             "END:VCARD"}));
    Result r = kvatool({"import", cards, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Cora's five lines lose the home country and are four, so the first two are joined. The
    // blanks before "12345" are trimmed. Dora's three lines fit as they are, with Germany kept as
    // a foreign country.
    EXPECT_EQ(names_of(names),
              lines({"Cora Moon,\"Crescent moon drive, 555-asd\",\"Nice Area, Albaney, New York\",12345,Dear Cora,,,,",
                     "Dora Sand,PO Box 7,10115 Berlin,Germany,Dear Dora,,,,"}))
        << r.err;
    EXPECT_NE(r.err.find("card 1 (line 1): add1: more than 3 address lines: \"Crescent moon drive\" and \"555-asd\" "
                         "are joined on one\n"),
              std::string::npos)
        << r.err;
    // With Germany the home, its line is left out, and the zip key is
    // still the code before the town.
    ::setenv("KORVELLA_COUNTRY", "DE", 1);
    const std::string de = dir.file("DE");
    ASSERT_EQ(kvatool({"import", cards, de}).status, EXIT_OK);
    // Read from the name file and not through the export, which would drop the blanks that fill up
    // each field. The records come sorted by name, so Cora is at 0 and Dora at 1.
    std::vector<namefile::NameRecord> stored = records_of(de);
    ASSERT_EQ(stored.size(), 2u);
    // "10115 Berlin" has 12 characters and the field has 30, hence 18 blanks. An empty ADD3 is
    // likewise stored as 30 blanks.
    EXPECT_EQ(stored[1][namefile::F_ADD2], "10115 Berlin" + std::string(18, ' '));
    EXPECT_EQ(stored[1][namefile::F_ADD3], std::string(30, ' '));
    // The code is found though it stands before the town and not at the end of the line, and
    // Cora's though it is alone on a line after the place.
    EXPECT_EQ(stored[1][namefile::F_ZIP_KEY], "10115 ");
    EXPECT_EQ(stored[0][namefile::F_ZIP_KEY], "12345 ");

    // The same address in the extended address of Google's CSV.
    ::setenv("KORVELLA_COUNTRY", "US", 1);
    const std::string csv = dir.file("google.csv"), book = dir.file("BOOK");
    // A cell in quotes may hold line breaks, so this one row of the CSV covers several lines of
    // the file. Street and City are empty, and all of the address is in the last column.
    write_file(csv, "First Name,Last Name,Address 1 - Label,Address 1 - Street,Address 1 - City,"
                    "Address 1 - Extended Address\r\n"
                    "Cora,Moon,Home,,,\"Crescent moon drive\r\n555-asd\r\nNice Area, Albaney, New York\r\n  "
                    "12345\r\nUnited States of America\"\r\n");
    Result g = kvatool({"import", csv, book});
    ASSERT_EQ(g.status, EXIT_OK) << g.err;
    // The same row as from the vCard above: both ways in lead to the same handling of an address
    // given in one piece.
    EXPECT_EQ(names_of(book), lines({"Cora Moon,\"Crescent moon drive, 555-asd\",\"Nice Area, Albaney, New "
                                     "York\",12345,Dear Cora,,,,"}));
}

// Whether the address comes as lines, as parts or as the columns of a plain CSV, a line that ends
// in a postal code is shortened before the code and not at it. A name could otherwise be stored
// with half a code, which looks like a whole one.
TEST_F(Contacts, TheLastLineKeepsItsPostalCodeWhole) {
    struct Case {
        std::vector<std::string> formatted;  // the address as its lines
        const char* last;  // ADD2, the lines before it joined or one
        const char* note;
    };
    // In the first case "Rancho Santa Margari" takes 20 characters, ", CA" 4 and " 92688" 6,
    // together 30. In the second the code is two words, "SW1A 2AA", and 21 characters are left for
    // the place beside it.
    const std::vector<Case> cases = {
        {{"1 Main St", "Suite 5", "Rancho Santa Margarita Heights, CA 92688", "USA"},
         "Rancho Santa Margari, CA 92688",
         "at: add2: the place \"Rancho Santa Margarita Heights, CA\" is cut to \"Rancho Santa Margari, CA\" to keep "
         "the postal code \"92688\"\n"},
        {{"Flat 9", "Little Snoring on the Marsh Heath SW1A 2AA"},
         "Little Snoring on the SW1A 2AA",
         "at: add2: the place \"Little Snoring on the Marsh Heath\" is cut to \"Little Snoring on the\" to keep the "
         "postal code \"SW1A 2AA\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        ContactAddress a;
        a.formatted = c.formatted;
        std::string notes;
        // Germany as the home keeps "USA" as a line of its own in the first case, so the place is
        // on ADD2 in both cases and one check serves for both.
        namefile::NameRecord r = record_of_address(a, "DE", notes);
        EXPECT_EQ(r[namefile::F_ADD2], c.last);
        // Searched for and not compared whole, because the first case has four lines and also gets
        // a note about the two that were joined.
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }
    // A code so long that no letter of the place fits beside it: the code is
    // kept and the place left out, and said so.
    ContactAddress parts;
    parts.street = {"1 Main St"};
    parts.locality = "Springfield";
    // This code has 30 characters by itself, as wide as the field, so not even a blank fits beside
    // it.
    parts.postal_code = "ABCDE-12345-678900-12345-67890";
    std::string notes;
    namefile::NameRecord r = record_of_address(parts, "US", notes);
    EXPECT_EQ(r[namefile::F_ADD2], "ABCDE-12345-678900-12345-67890");
    EXPECT_EQ(notes, "at: add2: the place \"Springfield\" is left out to keep the postal code "
                     "\"ABCDE-12345-678900-12345-67890\"\n");

    // The ADD3 of a plain CSV alike; a line that ends in no code is cut as ever.
    const std::string csv = dir.file("plain.csv"), names = dir.file("PLAIN");
    // The first two rows differ in the comma before CA. With it the state is known as such and
    // kept, and the town is cut to "Rancho Santa Ma"; without it CA counts as part of the place
    // and falls to the cut, leaving "Rancho Santa Margarita H 92688". Both come to 30 characters.
    write_file(csv, lines({"name,add1,add2,add3", "Al,1 Main St,,\"Rancho Santa Margarita Heights, CA 92688-1234\"",
                           "Bo,1 Main St,Rancho Santa Margarita Heights CA 92688,",
                           "Cy,1 Main St,,Rancho Santa Margarita Heights North"}));
    Result run = kvatool({"import", csv, names});
    ASSERT_EQ(run.status, EXIT_OK) << run.err;
    EXPECT_EQ(names_of(names), lines({"Al,1 Main St,,\"Rancho Santa Ma, CA 92688-1234\",,,,,",
                                      "Bo,1 Main St,Rancho Santa Margarita H 92688,,,,,,",
                                      "Cy,1 Main St,,Rancho Santa Margarita Heights,,,,,"}));
    // Compared whole, to show that each row gives one note. The last row, which ends in no code,
    // has the plain note of a field that was cut.
    EXPECT_EQ(run.err, "kvatool: line 2: add3: the place \"Rancho Santa Margarita Heights, CA\" is cut to \"Rancho "
                       "Santa Ma, CA\" to keep the postal code \"92688-1234\"\n"
                       "kvatool: line 3: add2: the place \"Rancho Santa Margarita Heights CA\" is cut to \"Rancho "
                       "Santa Margarita H\" to keep the postal code \"92688\"\n"
                       "kvatool: line 4: add3: cut to 30 characters\n");
}

// The name file cannot hold every letter, and a letter it has no place for is written in Latin
// with a note that gives both forms. The three kinds of import are checked in turn, since each
// brings its text to the record by its own reader.
TEST_F(Contacts, LettersWrittenInLatinAndTheOtherAddressAreTold) {
    const std::string cards = dir.file("cards.vcf"), names = dir.file("NAMES");
    write_file(cards, lines({"BEGIN:VCARD", "VERSION:4.0", "FN:Дмитрий Иванов", "N:Иванов;Дмитрий;;;",
                             "ADR;TYPE=home:;;ul. Piotrkowska 12;Łódź;;90-001;Polska", "END:VCARD"}));
    Result r = kvatool({"import", cards, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    // Only the letters that do not fit are replaced: in "Lódz" the ó is kept, as CP437 has it,
    // while the Ł and the ź are not in that set. Poland also puts the code before the town.
    EXPECT_EQ(names_of(names), lines({"Dmitrij Ivanov,ul. Piotrkowska 12,90-001 Lódz,Polska,Dear Dmitrij,,,,"}));
    EXPECT_EQ(r.err, "kvatool: " + cards + ": read as vCard\n"
                     "kvatool: card 1 (line 1): name: \"Дмитрий Иванов\" is written \"Dmitrij Ivanov\"\n"
                     "kvatool: card 1 (line 1): add1: \"Łódź\" is written \"Lódz\"\n");

    // Outlook: only the Other address, a first name written in Latin.
    const std::string csv = dir.file("outlook.csv"), book = dir.file("BOOK");
    // The headers hold the Other address and no Home one, so this row also checks the note about
    // which address was taken.
    write_file(csv, lines({"First Name,Last Name,E-mail Address,Other Street,Other City,Other Postal Code,"
                           "Other Country/Region",
                           "Łucja,Nowak,,ul. Długa 3,Gdańsk,80-827,Poland"}));
    Result o = kvatool({"import", csv, book});
    ASSERT_EQ(o.status, EXIT_OK) << o.err;
    EXPECT_EQ(names_of(book), lines({"Lucja Nowak,ul. Dluga 3,80-827 Gdansk,Poland,Dear Lucja,,,,"}));
    // Each note is searched for by itself; the street, which is changed as well, is left to the
    // comparison of the row above.
    for (const char* note : {"kvatool: line 2: no home address; the Other address is taken\n",
                             "kvatool: line 2: name: \"Łucja\" is written \"Lucja\"\n",
                             "kvatool: line 2: add1: \"Gdańsk\" is written \"Gdansk\"\n"})
        EXPECT_NE(o.err.find(note), std::string::npos) << o.err;

    // Thunderbird alike.
    const std::string tb = dir.file("thunderbird.csv"), birds = dir.file("BIRDS");
    write_file(tb, lines({"First Name,Last Name,Display Name,Primary Email,Home Address,Home City,Home ZipCode,"
                          "Home Country",
                          "Jan,Kowalski,Jan Kowalski,,ul. Piotrkowska 12,Łódź,90-001,Polska"}));
    Result t = kvatool({"import", tb, birds});
    ASSERT_EQ(t.status, EXIT_OK) << t.err;
    EXPECT_EQ(names_of(birds), lines({"Jan Kowalski,ul. Piotrkowska 12,90-001 Lódz,Polska,Dear Jan,,,,"}));
    EXPECT_NE(t.err.find("kvatool: line 2: add1: \"Łódź\" is written \"Lódz\"\n"), std::string::npos) << t.err;
}

// The import reads KORVELLA_COUNTRY as the envelopes do: a code or a
// country's name; anything else leaves the locale's country (C: none, so US).
TEST_F(Contacts, TheHomeCountryComesFromTheSettingThenTheLocale) {
    // One card with a German address serves for all settings: its country is left out exactly when
    // Germany is understood as the home, so ADD3 shows which country the import settled on.
    const std::string cards = dir.file("cards.vcf");
    write_file(cards, lines({"BEGIN:VCARD", "VERSION:3.0", "FN:Ann Adams", "ADR:;;1 Hauptstr.;Bonn;;53111;Germany",
                             "END:VCARD"}));
    const char* old = std::getenv("LC_ALL");
    // Copied into a string at once, as the text that getenv points to may change with the next
    // setenv. The pointer itself is kept just to tell an unset variable from an empty one when
    // LC_ALL is put back.
    const std::string kept = old ? old : "";
    ::setenv("LC_ALL", "C", 1);
    struct Case {
        // A null pointer stands for a variable that is not set at all, which the loop brings about
        // with unsetenv.
        const char* setting;
        const char* add3;
    };
    int run = 0;
    for (const Case& c : {Case{"de", ""}, Case{"Deutschland", ""}, Case{"Atlantis", "Germany"},
                          Case{nullptr, "Germany"}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting) ::setenv("KORVELLA_COUNTRY", c.setting, 1);
        else ::unsetenv("KORVELLA_COUNTRY");
        // The number makes a name file for each setting, CLUB1 to CLUB4. In one shared file Ann
        // Adams would be there from the run before.
        const std::string club = dir.file("CLUB" + std::to_string(++run));
        Result r = kvatool({"import", cards, club});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        // Town and code stand as "53111 Bonn" in every run, because the order follows the
        // address's own country; the setting changes ADD3 alone.
        EXPECT_EQ(names_of(club), lines({std::string("Ann Adams,1 Hauptstr.,53111 Bonn,") + c.add3 + ",Dear Ann,,,,"}));
    }
    // Put back to its old value or to unset, as later tests in the process read the same
    // environment. KORVELLA_COUNTRY is left to TearDown.
    if (old) ::setenv("LC_ALL", kept.c_str(), 1);
    else ::unsetenv("LC_ALL");
}

// ---- reading vCard

std::vector<VcardEntry> cards_of(const std::string& text, std::string& notes, std::size_t piece = 1 << 20) {
    // Reads all cards of a text held in memory. The last argument sets how many bytes the source
    // hands over at a time; its default of 1 MB gives the short texts of these tests in one go,
    // and a small one imitates a pipe. The text in notes is replaced by those of this reading.
    std::ostringstream err;
    VcardReader reader(TextSource{text, piece}, err);
    std::vector<VcardEntry> out;
    // Each entry is moved out, and the same variable then goes back to next(), so the reader has
    // to set every field anew and may not count on what the last card left.
    for (VcardEntry e; reader.next(e);) out.push_back(std::move(e));
    notes = err.str();
    return out;
}

// The reader hands its cards out into one entry kept from card to card (as
// an import reads them): a card takes nothing from the one before it.
TEST_F(Contacts, ACardReadIntoTheLastOnesEntryKeepsNoneOfItsValues) {
    // Fills nearly every kind of value an entry can hold: lists, address, phone, UID and one of
    // the program's own X-KORVELLA fields. Anything the reader forgot to clear would then show in
    // the bare card after it.
    const std::string full =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nFN:Ann Full\r\nN:Full;Ann;Beth,Cleo;Dr.;PhD\r\n"
        "ORG:Acme\r\nNOTE:a note\r\nEMAIL:ann@example.org\r\nTEL:555-0100\r\n"
        "ADR;TYPE=work:1;Suite 2;3 Oak Lane,Rear;Troy;NY;12180;USA\r\nCATEGORIES:friends\r\n"
        "X-KORVELLA-MISC1:kept\r\nEND:VCARD\r\n";
    const std::string text = full + "BEGIN:VCARD\r\nFN:Bare Name\r\nEND:VCARD\r\n" + full;
    std::ostringstream err;
    VcardReader reader(TextSource{text}, err);
    VcardEntry e;
    ASSERT_TRUE(reader.next(e));
    // A copy, because the next call of next() writes over e; the third card is compared with it
    // below.
    const VcardEntry first = e;
    EXPECT_EQ(first.contact.additional, (std::vector<std::string>{"Beth", "Cleo"}));
    EXPECT_EQ(first.contact.addresses.at(0).street, (std::vector<std::string>{"3 Oak Lane", "Rear"}));
    ASSERT_TRUE(reader.next(e));
    // A reference into e, so it shows whichever card was read last. The checks through it have to
    // stand before the third call of next().
    const Contact& c = e.contact;
    EXPECT_EQ(e.number, 2);
    EXPECT_EQ(c.formatted_name, "Bare Name");
    EXPECT_TRUE(e.uid.empty());
    // The standard properties of the card as text, each ended by a line feed. With one property in
    // the card there must be one line, without a trace of the full card.
    EXPECT_EQ(e.standard, "FN:Bare Name\n");
    EXPECT_FALSE(c.has_structured_name);
    EXPECT_TRUE(c.family.empty() && c.given.empty() && c.prefix.empty() && c.suffix.empty() && c.additional.empty());
    EXPECT_TRUE(c.organization.empty() && c.note.empty() && c.email.empty());
    EXPECT_TRUE(c.addresses.empty() && c.phones.empty() && c.categories.empty());
    EXPECT_FALSE(c.own_fields.has_value());
    // One flag for each field, telling which came from an X-KORVELLA property. The full card sets
    // one of them, and the bare card must have all of them false.
    EXPECT_EQ(e.own_given, (std::array<bool, CSV_FIELDS>{}));
    // The third card, read into the room of the first, is read as it was.
    ASSERT_TRUE(reader.next(e));
    EXPECT_EQ(e.number, 3);
    EXPECT_EQ(e.uid, first.uid);
    EXPECT_EQ(e.standard, first.standard);
    EXPECT_EQ(e.contact.additional, first.contact.additional);
    EXPECT_EQ(e.contact.addresses.at(0).street, first.contact.addresses.at(0).street);
    EXPECT_EQ(e.contact.own_fields, first.contact.own_fields);
    EXPECT_FALSE(reader.next(e));
    EXPECT_EQ(err.str(), "");
}

// One card holds two lines that cannot be read, a card nested in an AGENT, a fax number, escapes
// and a parameter in quotes; the good properties around them must come through. A second card
// breaks off at the end of the text.
TEST_F(Contacts, ABadPropertyIsSkippedAndTheRestOfTheCardRead) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\n"
        "N:Doe;John\r\n"
        "NO COLON HERE\r\n"
        "TEL;TYPE=\"cell:+1 555\r\n"  // a quote never closed
        "item1.ADR;TYPE=home:;;12 Oak Lane\\, Rear\\;B;Troy;NY;12180\r\n"
        "AGENT:\r\nBEGIN:VCARD\r\nFN:Someone Else\r\nTEL:999\r\nEND:VCARD\r\n"
        "TEL;TYPE=fax:555-0000\r\n"
        "TEL:tel:+1-555-0100\r\n"
        "NOTE:one\\ntwo\r\n"
        "X-LABEL;X-SHOW=\"a ^'b^' ^^ c^nd\":x\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Cut Short\r\n";
    std::string notes;
    std::vector<VcardEntry> cards = cards_of(text, notes);
    // Two and not three: the card inside AGENT belongs to the property and is passed over, along
    // with its FN and its telephone number 999.
    ASSERT_EQ(cards.size(), 2u);
    const Contact& c = cards[0].contact;
    EXPECT_EQ(c.family, "Doe");
    EXPECT_EQ(c.given, "John");
    ASSERT_EQ(c.addresses.size(), 1u);
    // An escaped comma or semicolon is part of the text, so the street is one entry, "12 Oak Lane,
    // Rear;B". Split at the bare characters it would push the town and the code into wrong places.
    EXPECT_EQ(c.addresses[0].street, std::vector<std::string>{"12 Oak Lane, Rear;B"});
    EXPECT_EQ(c.addresses[0].kind, ContactAddress::home);
    // The fax number and the tel: number. The TEL with the open quotation mark is dropped, as its
    // colon lies inside the quotes and no value can be found.
    ASSERT_EQ(c.phones.size(), 2u);
    // The reader keeps a fax number and marks it; choosing a phone for the record is left to the
    // step after it.
    EXPECT_FALSE(c.phones[0].voice_or_cell);
    EXPECT_EQ(c.phones[1].number, "tel:+1-555-0100");
    EXPECT_EQ(c.note, "one\ntwo");
    EXPECT_EQ(cards[1].number, 2);
    EXPECT_EQ(cards[1].line, 17);
    EXPECT_EQ(cards[1].contact.formatted_name, "Cut Short");
    EXPECT_EQ(notes,
              "kvatool: line 4 (card 1): \"NO COLON HERE\" is not a property that can be read; skipped\n"
              "kvatool: line 5 (card 1): \"TEL;TYPE=\"cell:+1 555\" is not a property that can be read; skipped\n"
              "kvatool: card 2 (line 17): no END:VCARD; read to the end of the file\n");

    // A pipe hands the text over in small pieces: it reads the same.
    std::string piece_notes;
    // Three bytes at a time break words, escapes and line ends at many places. Cards and notes
    // must be the same as those of the text read in one go.
    std::vector<VcardEntry> pieces = cards_of(text, piece_notes, 3);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].contact.addresses[0].street, c.addresses[0].street);
    EXPECT_EQ(piece_notes, notes);
}

TEST_F(Contacts, AByteOrderMarkIsPassedOverHoweverFewBytesComeAtATime) {
    // The mark has three bytes, so pieces of one and two bytes split it over several reads; the
    // last size gives it whole.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        std::string notes;
        // The literal is closed after \xBF and opened again, because a hex escape takes in every
        // hex digit after it, and the B and E of BEGIN are such digits.
        std::vector<VcardEntry> cards = cards_of("\xEF\xBB\xBF" "BEGIN:VCARD\r\nFN:Bo Mark\r\nEND:VCARD\r\n", notes, piece);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].contact.formatted_name, "Bo Mark");
        EXPECT_EQ(notes, "");
    }
}

// A photo is of no use to a name file and may be many times larger than the rest of the card. It
// is to be passed over as it is read, whether folded or on one line, and an overlong property that
// would be wanted is dropped with a note, so that the card is kept.
TEST_F(Contacts, PhotosAndOverlongPropertiesPassWithoutBeingHeld) {
    // 8 MB of photo in folded lines, one of 2 MB unfolded, and a note of
    // 100 KB on one line.
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pia Photo\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string line(74, 'A');
    // Each pass writes 74 letters, a line end and the blank that opens the next folded line. The
    // division gives 110376 passes, a little over 8 MB in all, and as many line numbers.
    for (int i = 0; i < 8 * 1024 * 1024 / 76; ++i) text += line + "\r\n ";
    text += "AAAA\r\nLOGO:data:image/png;base64," + std::string(2 << 20, 'B') + "\r\n";
    text += "NOTE:" + std::string(100 * 1024, 'n') + "\r\nTEL:555-0199\r\nEND:VCARD\r\n";
    // A steady clock, which does not jump when the system time is set. The limit of ten seconds is
    // wide: it is there to catch work that grows with the square of the length, not to measure
    // speed.
    const auto began = std::chrono::steady_clock::now();
    std::string notes;
    std::vector<VcardEntry> cards = cards_of(text, notes, 64 * 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].contact.formatted_name, "Pia Photo");
    EXPECT_EQ(cards[0].contact.note, "");
    // The TEL stands after the dropped NOTE, so this shows that reading takes up again at the next
    // property.
    ASSERT_EQ(cards[0].contact.phones.size(), 1u);
    EXPECT_EQ(notes, "kvatool: line " + std::to_string(8 * 1024 * 1024 / 76 + 6) +
                         " (card 1): a property longer than 64 KB (NOTE); skipped\n");
}

TEST_F(Contacts, LineEndsAndTheBase64BlocksOfVcard21) {
    // Lone CRs end lines as LFs do; a 2.1 base64 block runs on unindented
    // lines up to a blank one.
    const std::string text =
        "BEGIN:VCARD\rVERSION:2.1\rFN:Mac Classic\rPHOTO;ENCODING=BASE64;TYPE=GIF:R0lGODlhAQAB\r"
        "AIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\rAAAA+/==\r\r"
        "TEL;HOME:555-0111\r\nEND:VCARD\n";
    // In pieces of one byte a CR is seen before it is known whether an LF follows. The CR LF after
    // the TEL has to remain one line end, while the two CRs after the photo must make the blank
    // line that ends it.
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{1}}) {
        std::string notes;
        std::vector<VcardEntry> cards = cards_of(text, notes, piece);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].contact.formatted_name, "Mac Classic");
        ASSERT_EQ(cards[0].contact.phones.size(), 1u);
        EXPECT_EQ(cards[0].contact.phones[0].number, "555-0111");
        // The unindented base64 lines have no colon and would each give a note if they were taken
        // for properties.
        EXPECT_EQ(notes, "");
    }
}

TEST_F(Contacts, AnyRunOfCrAndLfIsOneLineEnd) {
    // An iPhone export ends its lines in CR CR LF; a note still names the
    // line an editor shows.
    const std::string text =
        "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Appleseed;Johnny;;;\r\r\nFN:Johnny Appleseed\r\r\n"
        "item1.ADR;type=HOME:;;1 Infinite Loop;Cupertino;CA;95014;\r\r\n"
        "TEL;type=CELL:(408) 555-0101\r\r\nNOTE:folded on\r\r\n  two lines\r\r\nNO COLON\r\r\nEND:VCARD\r\r\n";
    // With one or two bytes at a time a read ends inside the run CR CR LF, which must still be
    // counted once.
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(piece);
        std::string notes;
        std::vector<VcardEntry> cards = cards_of(text, notes, piece);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].contact.family, "Appleseed");
        EXPECT_EQ(cards[0].contact.addresses.at(0).postal_code, "95014");
        EXPECT_EQ(cards[0].contact.phones.at(0).number, "(408) 555-0101");
        // Unfolding takes away the line end and one blank; the second blank of the line is text
        // and parts the words.
        EXPECT_EQ(cards[0].contact.note, "folded on two lines");
        EXPECT_EQ(notes, "kvatool: line 9 (card 1): \"NO COLON\" is not a property that can be read; skipped\n");
    }
    // Blank lines between cards count as lines.
    std::string notes;
    std::vector<VcardEntry> cards =
        cards_of("BEGIN:VCARD\r\nFN:A B\r\nEND:VCARD\r\n\r\n\r\nBEGIN:VCARD\r\nFN:C D\r\nEND:VCARD\r\n", notes);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].line, 6);
}

TEST_F(Contacts, LinesEndedEachTheirOwnWayInOneBufferAreEachOneLine) {
    // Where one kind of line end is next found must not be taken from an
    // earlier line: each line here ends another way than the one before.
    const char* const ends[] = {"\n", "\r", "\r\n", "\r\r\n"};
    // Four rounds shift the pattern by one place each, so each of the lines is ended in all four
    // ways in turn, and each kind of end is followed by the same next kind.
    for (std::size_t first = 0; first < 4; ++first) {
        SCOPED_TRACE(first);
        std::string text;
        std::size_t e = first;
        for (const char* line : {"BEGIN:VCARD", "FN:Ada Byron", "TEL:555-0100", "NO COLON", "EMAIL:ada@example.org",
                                 "NOTE:first", " folded", "END:VCARD"})
            text += std::string(line) + ends[e++ % 4];
        std::string notes;
        std::vector<VcardEntry> cards = cards_of(text, notes);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].contact.formatted_name, "Ada Byron");
        EXPECT_EQ(cards[0].contact.phones.at(0).number, "555-0100");
        EXPECT_EQ(cards[0].contact.email, "ada@example.org");
        // The one blank before "folded" marks the fold and is taken away, so the two words meet.
        EXPECT_EQ(cards[0].contact.note, "firstfolded");
        EXPECT_EQ(notes, "kvatool: line 4 (card 1): \"NO COLON\" is not a property that can be read; skipped\n");
    }
}

// What a card holds, shown whole, to compare two readings of one text.
std::string shown(const VcardEntry& e) {
    const Contact& c = e.contact;
    std::ostringstream o;
    // Brackets around each entry and a bar after the list keep {"a b"} and {"a", "b"} apart, and
    // an empty list still leaves its bar.
    auto list = [&](const std::vector<std::string>& l) {
        for (const std::string& t : l) o << "[" << t << "]";
        o << "|";
    };
    // Flags and the kind of an address are printed as numbers directly beside the text. The tests
    // below search for such runs: "555-010001|" is the number 555-0100 with preferred 0 and
    // voice_or_cell 1. A change in the order here changes what they must look for.
    o << e.number << "@" << e.line << "|" << e.uid << "|" << e.standard << "|" << c.formatted_name << "|" << c.family
      << "|" << c.given << "|" << c.prefix << "|" << c.suffix << "|" << c.has_structured_name << "|"
      << c.organization << "|" << c.note << "|" << c.email << "|";
    list(c.additional);
    list(c.categories);
    for (const ContactAddress& a : c.addresses) {
        o << a.kind << a.preferred << a.po_box << "|" << a.extended << "|" << a.locality << "|" << a.region << "|"
          << a.postal_code << "|" << a.country << "|";
        list(a.street);
        list(a.formatted);
    }
    for (const ContactPhone& p : c.phones) o << p.number << p.preferred << p.voice_or_cell << "|";
    // Nothing is printed for a card without fields of the program's own, which differs from a card
    // that has them all empty.
    if (c.own_fields)
        for (const std::string& f : *c.own_fields) o << f << "|";
    return o.str() + "\n";
}

// A line is read as a view of the read buffer, and kept apart only where
// the next read would take its place: wherever the reads end (in a line,
// in its line end, between a property and its fold or soft line break),
// the cards and notes are those of the whole text.
TEST_F(Contacts, WhereverTheReadsEndTheCardsReadAsTheWholeText) {
    // Put together so that a read can end in every kind of awkward place: a byte order mark, soft
    // line breaks, folds, each sort of line end, a base64 block, a nested card, a line that is no
    // property, and a card cut off by the next BEGIN.
    const std::string text =
        "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John;Q.,R.;Dr.;Jr.\r\nFN:John Doe\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:caf=E9 au=\r\n lait=\r\nbien\r\n"
        "item1.ADR;TYPE=\"home,pref\";LABEL=\"1 Oak^nTroy\":;;1 Oak Lane\\, Rear;Troy;NY;\r\n 12180;USA\r\n"
        "TEL;CELL:555-0100\rTEL;TYPE=fax:555-0101\nEMAIL;PREF;INTERNET:jd@example.org\r\r\n"
        "PHOTO;ENCODING=BASE64;TYPE=GIF:R0lGODlh\r\n AQABAIAA\r\n\r\nCATEGORIES:a,b\\,c\r\n"
        "AGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\nBAD LINE\r\nUID:u-1\r\n"
        "BEGIN:VCARD\nFN;CHARSET=KLINGON:Kl\xE9\nX-KORVELLA-MISC2:own\\; text\nEND:VCARD\n";
    auto read = [&](std::size_t piece, std::string& notes) {
        std::string all;
        for (const VcardEntry& e : cards_of(text, notes, piece)) all += shown(e);
        return all;
    };
    std::string whole_notes;
    // The reading in one piece is the measure for the others. It is checked by itself first, since
    // otherwise all readings could agree on the same wrong result.
    const std::string whole = read(std::size_t{1} << 20, whole_notes);
    EXPECT_NE(whole.find("|Doe|John|Dr.|Jr.|1||"), std::string::npos) << whole;
    EXPECT_NE(whole.find("caf\xC3\xA9 au=laitbien"), std::string::npos) << whole;  // "=la" is no byte
    EXPECT_NE(whole.find("[1 Oak Lane, Rear]|[1 Oak][Troy]|"), std::string::npos) << whole;
    // The first telephone is a voice or cell number, 1, and the fax is not, 0; neither is marked
    // as preferred.
    EXPECT_NE(whole.find("555-010001|555-010100|"), std::string::npos) << whole;
    EXPECT_NE(whole.find("|u-1|"), std::string::npos) << whole;
    EXPECT_NE(whole.find("|own; text|"), std::string::npos) << whole;
    EXPECT_EQ(whole_notes,
              "kvatool: line 21 (card 1): \"BAD LINE\" is not a property that can be read; skipped\n"
              "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 23\n"
              "kvatool: line 24 (card 2): FN: the charset KLINGON is not known; read as UTF-8\n");
    // Pieces of one byte end a read after every byte of the text. The longer ones move the ends to
    // other places and leave several lines in one read, so that a line kept from the last read
    // meets lines that are still whole.
    for (std::size_t piece = 1; piece <= 64; ++piece) {
        SCOPED_TRACE(piece);
        std::string notes;
        EXPECT_EQ(read(piece, notes), whole);
        EXPECT_EQ(notes, whole_notes);
    }
}

TEST_F(Contacts, ACharsetOtherThanUtf8IsConverted) {
    std::string notes;
    // The byte E9 is é in ISO-8859-1 and becomes the two bytes C3 A9 of UTF-8. The charset belongs
    // to one property, so the unknown one named by N is told for that line and does not touch the
    // FN.
    std::vector<VcardEntry> cards = cards_of(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1:Ren\xE9 Dupont\r\n"
        "N;CHARSET=KLINGON:Dupont;Ren\xE9\r\nEND:VCARD\r\n",
        notes);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].contact.formatted_name, "Ren\xC3\xA9 Dupont");
    EXPECT_EQ(notes, "kvatool: line 4 (card 1): N: the charset KLINGON is not known; read as UTF-8\n");
}

// A value with no escape and nothing to decode is split into its parts
// as it stands: the parts of N and ADR come out as they do from the same
// value decoded (quoted-printable that changes nothing).
TEST_F(Contacts, AnNOrAdrValueReadsTheSameWhetherDecodedOrNot) {
    // Values with empty parts, blanks around parts, empty entries in lists, more parts than either
    // property has, and no text at all. These are the places where splitting in place and
    // splitting a decoded copy could come to differ.
    const std::vector<std::string> values = {
        ";;1 Main Street;Springfield;IL;10000;USA",
        "PO 7;Apt 2,Floor 3; a , ,b,;Troy ;;;",
        "  lone  ",
        "a;b;c;d;e;f;g;h,i;j",
        "",
        "x,y;;;;;;",
        ";;, ,;;;;",
    };
    // The same value is given to N and to ADR, with the parameters under test on both, so that one
    // reading covers the name's way of splitting and the address's.
    auto read = [](const std::string& value, const std::string& params) {
        std::string notes;
        std::vector<VcardEntry> cards =
            cards_of("BEGIN:VCARD\r\nN" + params + ":" + value + "\r\nADR" + params + ":" + value + "\r\nEND:VCARD\r\n",
                     notes);
        EXPECT_EQ(notes, "");
        if (cards.size() != 1) return std::string("no card");
        // This text holds the property lines with their parameters, which differ between the two
        // readings by design; left in, it would make every comparison fail.
        cards[0].standard.clear();  // the lines themselves differ
        return shown(cards[0]);
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(read(value, ""), read(value, ";ENCODING=QUOTED-PRINTABLE"));
    }
    // As N the list "Apt 2,Floor 3" is the given name, joined with a blank, and "a , ,b," gives
    // the middle names a and b: blanks are trimmed and empty entries dropped.
    EXPECT_NE(read(values[1], "").find("||PO 7|Apt 2 Floor 3|Troy||1||||[a][b]||"), std::string::npos)
        << read(values[1], "");
    // As ADR the same list is the extended address and keeps its comma, and a and b are two street
    // lines.
    EXPECT_NE(read(values[1], "").find("PO 7|Apt 2, Floor 3|Troy||||[a][b]|"), std::string::npos)
        << read(values[1], "");
    // Parts after the seventh are not read; one past the value's end is empty.
    EXPECT_NE(read(values[3], "").find("a|b|d|e|1|"), std::string::npos) << read(values[3], "");
    // The value has nine parts. In an address c is the street, which shown() prints last, and the
    // parts "h,i" and "j" appear nowhere; in the name above just the first five are used.
    EXPECT_NE(read(values[3], "").find("a|b|d|e|f|g|[c]|"), std::string::npos) << read(values[3], "");
    EXPECT_NE(read(values[2], "").find("|00lone||||||||"), std::string::npos) << read(values[2], "");
}

// BASE64, ENCODING=B, VALUE=BINARY and QUOTED-PRINTABLE are told anywhere in
// the parameters, in any letter case: a base64 property is passed over
// with its lines, and a quoted-printable one goes on after a soft line break.
TEST_F(Contacts, EncodingWordsAnywhereInTheParametersAreTold) {
    struct Case {
        // The parameters are put directly after NOTE, so each text begins with its own semicolon.
        std::string params, note;
    };
    // The NOTE is "a=" with a line "b" after it, so its value tells how the parameters were
    // understood. Empty means base64, passed over with its lines; "ab" means quoted-printable,
    // joined at the soft line break; "a=" means plain text, with the "b" left as a line of its
    // own. A bare B, or a B as the value of another parameter, is not a sign of base64.
    const Case cases[] = {
        {";ENCODING=b", ""},
        {";encoding=B", ""},
        {";BASE64", ""},
        {";Value=Binary", ""},
        {";X-ENCODING=BX", ""},
        {";ENCODING=QUOTED-PRINTABLE", "ab"},
        {";quoted-printable", "ab"},
        {";X-Q=Quoted-Printable", "ab"},
        {";VALUE=B", "a="},
        {";B", "a="},
        {";TYPE=bbs;X-B=qb", "a="},
        // Longer heads, the word at the first or last byte of eight or after them.
        {";X-LONG-NAME=1;BASE64", ""},
        {";TYPE=HOME;ENCODING=b", ""},
        {";X-A=12;quoted-printable;TYPE=HOME", "ab"},
        {";X-LONG=1;Value=Binary;TYPE=X", ""},
        {";TYPE=HOME;TYPE=WORK;X-NOTHING=HERE", "a="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        std::string notes;
        const std::vector<VcardEntry> cards =
            cards_of("BEGIN:VCARD\r\nFN:Eve\r\nNOTE" + c.params + ":a=\r\nb\r\nEND:VCARD\r\n", notes);
        // The card has to survive in every case: skipping a base64 value must stop before it
        // swallows the END:VCARD.
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].contact.note, c.note);
    }
}

// ---- where a card begins and ends

TEST_F(Contacts, EachCardEndsAtItsEndOrAtTheNextBeginWhateverTheLineBefore) {
    // Covers the limits of a card. What is at stake is that one damaged card must not take the
    // cards after it along, and that a soft line break, a fold or a nested card just before BEGIN
    // or END does not hide that line.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;  // as export writes them
        // Compared exactly, so an empty text means that the case must pass without a note.
        std::string notes;               // after the line "read as vCard"
    };
    // One card without its END before a hundred whole ones. If the reader went on looking for an
    // END, the first good card would be lost or mixed into the open one.
    std::string many = "BEGIN:VCARD\r\nFN:Una Ended\r\n";
    std::vector<std::string> many_names = {"Una Ended,,,,Dear Una,,,,"};
    for (int i = 100; i < 200; ++i) {
        many += "BEGIN:VCARD\r\nFN:Name " + std::to_string(i) + "\r\nEND:VCARD\r\n";
        // The first word of the name makes the greeting, so all hundred have "Dear Name". The
        // numbers have three digits each, which keeps the rows distinct and of one length.
        many_names.push_back("Name " + std::to_string(i) + ",,,,Dear Name,,,,");
    }
    const std::vector<Case> cases = {
        {"an unterminated card before a hundred good ones", many, many_names,
         "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 3\n"},
        {"a soft line break before END:VCARD",
         "BEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:Anna Smith=\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nFN:Bob Jones\r\nEND:VCARD\r\n",
         {"Anna Smith,,,,Dear Anna,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: line 2 (card 1): FN: the quoted-printable text ends in a soft line break (\"=\") before "
         "END:VCARD; it ends there\n"},
        {"a soft line break before the BEGIN:VCARD of the next card",
         "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Anna Smith=\nbegin:vcard \nFN:Bob Jones\nEND:VCARD\n",
         {"Anna Smith,,,,Dear Anna,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: line 2 (card 1): FN: the quoted-printable text ends in a soft line break (\"=\") before "
         "BEGIN:VCARD; it ends there\n"
         "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 3\n"},
        {"a soft line break before a property, and one that goes on with the text",
         "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=\r\n=C3=B6rg\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE:Call me=\r\nitem1.TEL:555-0100\r\nEND:VCARD\r\n",
         {"Jörg Müller,,,,Dear Jörg,555-0100,Call me,,"},
         "kvatool: line 4 (card 1): NOTE: the quoted-printable text ends in a soft line break (\"=\") before the "
         "property TEL; it ends there\n"},
        {"a folded line after the BEGIN:VCARD that ends a card goes on nothing",
         "BEGIN:VCARD\r\nFN:Ann Able\r\nNOTE:kept\r\nBEGIN:VCARD\r\n folded\r\nFN:Bob Jones\r\nEND:VCARD\r\n",
         {"Ann Able,,,,Dear Ann,,kept,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 4\n"
         "kvatool: line 5 (card 2): \" folded\" is not a property that can be read; skipped\n"},
        {"a folded line after END:VCARD does not keep the card open",
         "BEGIN:VCARD\nFN:Ann Able\nEND:VCARD\n x\nBEGIN:VCARD\nFN:Bob Jones\nEND:VCARD\n",
         {"Ann Able,,,,Dear Ann,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: line 4: \" x\" is not a property that can be read; skipped\n"},
        {"the card of an AGENT is passed over",
         "BEGIN:VCARD\nFN:Ann Able\nAGENT:\nBEGIN:VCARD\nFN:Agent Smith\nEND:VCARD\nTEL:555-0101\nEND:VCARD\n",
         {"Ann Able,,,,Dear Ann,555-0101,,,"}, ""},
        {"a BEGIN:VCARD after the folded lines of an AGENT that is passed over begins a card",
         "BEGIN:VCARD\nFN:Ann Able\nAGENT;ENCODING=b:\n QUFB\n QUFB\nBEGIN:VCARD\nFN:Bob Jones\nEND:VCARD\n",
         {"Ann Able,,,,Dear Ann,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 6\n"},
        {"an AGENT's card without its END is ended by the next card",
         "BEGIN:VCARD\nFN:Ann Able\nAGENT:\nBEGIN:VCARD\nFN:Agent Smith\n\nBEGIN:VCARD\nFN:Bob Jones\nEND:VCARD\n",
         {"Ann Able,,,,Dear Ann,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: card 1 (line 1): no END:VCARD; read up to the BEGIN:VCARD of line 7\n"},
        {"the file ends inside a card", "BEGIN:VCARD\r\nFN:Bob Jones\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Ann Able",
         {"Ann Able,,,,Dear Ann,,,,", "Bob Jones,,,,Dear Bob,,,,"},
         "kvatool: card 2 (line 4): no END:VCARD; read to the end of the file\n"},
        {"an END:VCARD with no card open", "BEGIN:VCARD\nFN:Ann Able\nEND:VCARD\nEND:VCARD\n",
         {"Ann Able,,,,Dear Ann,,,,"}, "kvatool: line 4: END:VCARD outside a card; skipped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string vcf = dir.file("cards.vcf"), names = dir.file("NAMES");
        // The file names are the same in every case, so the name file of the case before is
        // removed; its names would otherwise be counted again.
        fs::remove(names);
        write_file(vcf, c.text);
        Result r = kvatool({"import", vcf, names});
        ASSERT_EQ(r.status, EXIT_OK) << r.err;
        EXPECT_EQ(r.err, "kvatool: " + vcf + ": read as vCard\n" + c.notes);
        // The number of names imported is read from the start of the message, with the singular
        // for one name. It is checked besides the rows, as it is what the user sees.
        EXPECT_EQ(r.out.substr(0, r.out.find(" imported")),
                  "kvatool: " + std::to_string(c.names.size()) + (c.names.size() == 1 ? " name" : " names"));
        // In the order of the cards, whatever order export gives them.
        std::vector<std::string> got;
        std::istringstream exported(names_of(names));
        // getline takes off the LF and leaves the CR of the export, which the substr removes.
        for (std::string l; std::getline(exported, l);) got.push_back(l.substr(0, l.size() - 1));
        std::vector<std::string> expected = c.names;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// ---- bounded notes and work, whatever a card holds

TEST_F(Contacts, AnAddressOfThousandsOfLinesIsReadUpToItsCapWithOneNote) {
    // The lines of one address, as street lines or as the lines of its label.
    for (const bool label : {false, true}) {
        SCOPED_TRACE(label ? "label" : "street");
        // The notes of the two sizes, the smaller at 0 and the larger at 1, to be compared after
        // the inner loop.
        std::string notes[2];
        // The two counts differ by a factor of ten. Notes that grew with the input would show in
        // the comparison of the two.
        for (const int count : {2'100, 21'000}) {
            std::string text;
            // The same line break in two spellings: ^n inside a quoted parameter, and a backslash
            // with n inside a value.
            for (int i = 0; i < count; ++i) text += label ? "x^n" : "x\\n";
            const std::string adr = label ? "ADR;LABEL=\"" + text + "Troy NY 12180\":;;;;;;"
                                          : "ADR:;;" + text + ";Troy;NY;12180;";
            const std::string vcf = dir.file("big.vcf"), names = dir.file("NAMES");
            fs::remove(names);
            write_file(vcf, "BEGIN:VCARD\r\nFN:Ann Able\r\n" + adr + "\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nFN:Bob Jones\r\nEND:VCARD\r\n");
            Result r = kvatool({"import", vcf, names});
            ASSERT_EQ(r.status, EXIT_OK) << r.err;
            const std::string told = r.err.substr(r.err.find('\n') + 1);
            notes[count == 21'000] = told;
            // At most 64 lines are kept. A label has the place as one more line after the x lines,
            // so 2,100 of them leave 2037 over, while for a street, whose place stands in its own
            // parts, 2036 are left over.
            const int left_out = count + (label ? 1 : 0) - 64;
            EXPECT_NE(told.find("add1: more than 64 address lines; the " + std::to_string(left_out) +
                                " after them are left out\n"),
                      std::string::npos)
                << told;
            EXPECT_LE(std::count(told.begin(), told.end(), '\n'), 10) << told;
            const std::string all = names_of(names);
            // Each field is filled with as many joined lines as fit: ten of them with their commas
            // come to 29 characters, and an eleventh would pass 30. The place still gets ADD3,
            // though in the label it stands after thousands of other lines.
            EXPECT_NE(all.find("Ann Able,\"x, x, x, x, x, x, x, x, x, x,\",\"x, x, x, x, x, x, x, x, x, x,\","
                               + std::string(label ? "Troy NY 12180" : "\"Troy, NY 12180\"") + ",Dear Ann,"),
                      std::string::npos)
                << all;
            EXPECT_NE(all.find("Bob Jones,"), std::string::npos) << all;
        }
        // Ten times the lines, the same notes but for the count left out.
        EXPECT_EQ(std::count(notes[0].begin(), notes[0].end(), '\n'),
                  std::count(notes[1].begin(), notes[1].end(), '\n'));
        // The one difference is the count of the lines left out, 2036 against 20936 for the
        // street, which is longer by one digit.
        EXPECT_EQ(notes[0].size() + 1, notes[1].size()) << notes[0] << notes[1];
    }
}

// The limit of twenty notes is counted for each card, and anew for the lines between cards, so
// that one bad card does not use up the notes of the rest. The cards themselves are imported in
// full.
TEST_F(Contacts, ACardOfThousandsOfUnreadableLinesGivesTwentyNotesAndACount) {
    std::string text = "BEGIN:VCARD\r\nFN:Ann Able\r\n";
    for (int i = 0; i < 3'000; ++i) text += "bad\r\n";
    text += "END:VCARD\r\n";
    for (int i = 0; i < 500; ++i) text += "stray\r\n";
    text += "BEGIN:VCARD\r\nFN:Bob Jones\r\nEND:VCARD\r\n";
    const std::string vcf = dir.file("bad.vcf"), names = dir.file("NAMES");
    write_file(vcf, text);
    Result r = kvatool({"import", vcf, names});
    ASSERT_EQ(r.status, EXIT_OK) << r.err;
    std::string expected = "kvatool: " + vcf + ": read as vCard\n";
    for (int line = 3; line < 23; ++line)
        expected += "kvatool: line " + std::to_string(line) + " (card 1): \"bad\" is not a property that can be read; "
                    "skipped\n";
    expected += "kvatool: card 1 (line 1): and 2980 more lines with notes as those of this card; not told\n";
    for (int line = 3004; line < 3024; ++line)
        expected +=
            "kvatool: line " + std::to_string(line) + ": \"stray\" is not a property that can be read; skipped\n";
    expected += "kvatool: line 3503: and 480 more lines with notes as those outside a card; not told\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(names_of(names), lines({"Ann Able,,,,Dear Ann,,,,", "Bob Jones,,,,Dear Bob,,,,"}));
}

TEST_F(Contacts, NotesQuoteAtMostSixtyFourCharacters) {
    // A name of 60,000 letters, its given name as long, and a place as
    // long: each note quotes the start of what it tells of.
    const std::string big(60'000, 'x');
    Contact c;
    c.formatted_name = big + " Smith";
    c.given = big;
    c.family = "Smith";
    c.has_structured_name = true;
    ContactAddress a;
    a.locality = big;
    a.postal_code = "12180";
    c.addresses = {a};
    namefile::NameRecord r;
    std::ostringstream err;
    ASSERT_TRUE(record_of_contact(c, "US", "at: ", r, err));
    // The place is cut to the 24 letters that leave room for a blank and the five digits of the
    // code.
    EXPECT_EQ(r[namefile::F_ADD1], std::string(24, 'x') + " 12180");
    // A quoted text stops after 64 characters and shows by its three dots that it goes on.
    const std::string told = err.str(), quoted = "\"" + std::string(64, 'x') + "...\"";
    // Several notes are given for this contact, each about a text of 60,000 letters; together they
    // must stay shorter than a thousand bytes.
    EXPECT_LT(told.size(), 1'000u) << told;
    EXPECT_NE(told.find("name: " + quoted + " is longer than 30"), std::string::npos) << told;
    EXPECT_NE(told.find("add1: the place " + quoted), std::string::npos) << told;
}

// ---- export and back

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one byte after the last find, so places that overlap are counted as well.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads the records directly from the name file, with the fields in their stored width. If the
// file cannot be opened the list is empty, and callers check its size before they take an element.
std::vector<namefile::NameRecord> records_of(const std::string& path) {
    std::unique_ptr<NameFile> file = open_name_file(path, namefile::OPEN_EXISTING, true).file;
    std::vector<namefile::NameRecord> out;
    if (!file) return out;
    namefile::NameRecord r;
    // Places in a name file are counted from 1 up to and including entry_count. Deleted entries
    // keep their place and have to be skipped.
    for (int p = 1; p <= file->names.entry_count; ++p) {
        if (namefile::is_deleted(file->names.at(p))) continue;
        namefile::read_name(file->names, p, r);
        out.push_back(r);
    }
    // Sorted by the fields, beginning with the name, so that two files with the same names compare
    // equal whatever order their places are in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.fields < b.fields; });
    return out;
}

TEST_F(Contacts, ExportToVcardAndBackGivesEveryFieldAsItWas) {
    const std::string csv = dir.file("varied.csv"), names = dir.file("NAMES"), vcf = dir.file("out.vcf"),
                      back = dir.file("BACK");
    // Rows chosen for what a vCard could lose: separators and backslashes, the ^ used in
    // parameters, leading blanks, a row without a name, a name without anything else, a street of
    // the full 30 characters, letters and signs beyond ASCII, and codes with leading zeros.
    write_file(csv, lines({
                        "name,add1,add2,add3,dear,phone,misc1,misc2,code",
                        "Charles Carrow Smith *CARRO,9 Windmill Row,,\"Dover, DE 19901\",Dear Charles,302-555-0175,"
                        "Tenor,,10",
                        "José Ibáñez,\"  two; semi, colon\",a\\b\\\\c\\n,\"Ça; va, \\N\",,,\"x:y\",^n^^,9999",
                        "Only A Name,,,,,,,,",
                        ",1 Lonely Street,,,,,,,",
                        "Über Größe Straße Ñandú Ærø,123456789012345678901234567890,ÇüéâäàåçêëèïîìÄÅ,ÉæÆôöòûùÿÖÜ¢£¥₧ƒ,"
                        "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°,∙·√ⁿ²■,a@b.example,,1",
                        "Mr. John Q. *Public Jr.,Esc ← here,\"tab\u25CB bell\u2022\",,Dear Sir,,,,0042",
                        "Carlos García López *GARCI,,,,Dear Carlos,,carlos@example.org,Friend,",
                    }));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    Result out = kvatool({"export", names, vcf});
    ASSERT_EQ(out.status, EXIT_OK) << out.err;
    const std::string text = read_file(vcf);
    EXPECT_TRUE(text.starts_with("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
    // Other programs read the standard properties.
    EXPECT_NE(text.find("FN:Charles Carrow Smith\r\nN:Carrow Smith;Charles;;;\r\n"), std::string::npos) << text;
    // N from the name's words: the family name from the word the key comes
    // from, prefixes and suffixes in their places.
    EXPECT_NE(text.find("FN:Mr. John Q. Public Jr.\r\nN:Public;John;Q.;Mr.;Jr.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FN:Carlos García López\r\nN:García López;Carlos;;;\r\n"), std::string::npos) << text;
    // Every card has a UID of its own; the X- form only where the standard
    // property cannot give the field back (here a note before the e-mail).
    EXPECT_EQ(count_of(text, "\r\nUID:urn:uuid:"), 7u);
    EXPECT_NE(text.find("EMAIL:carlos@example.org\r\nNOTE:Friend\r\nX-KORVELLA-NAME:Carlos García López *GARCI\r\n"
                        "X-KORVELLA-MISC1:carlos@example.org\r\nX-KORVELLA-MISC2:Friend\r\nEND:VCARD"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ADR;TYPE=home:;;9 Windmill Row;Dover;DE;19901;\r\n"), std::string::npos);
    // vCard asks for lines of at most 75 bytes, not counting the line end. Counting bytes matters
    // here, as a letter such as ñ takes two in UTF-8.
    for (std::size_t at = 0, nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2)
        EXPECT_LE(nl - at, 75u) << text.substr(at, nl - at);

    Result in = kvatool({"import", vcf, back});
    ASSERT_EQ(in.status, EXIT_OK) << in.err;
    // Nothing but the line on the format: a card that comes back unchanged must not be told as
    // edited.
    EXPECT_EQ(in.err, "kvatool: " + vcf + ": read as vCard\n");
    const std::vector<namefile::NameRecord> before = records_of(names), after = records_of(back);
    ASSERT_EQ(before.size(), 7u);
    // Whole records are compared and not their exported text, so a difference in the blanks of a
    // field would show too.
    EXPECT_EQ(after, before);
    // Exported again, the names give the same bytes, UIDs and all.
    EXPECT_EQ(kvatool({"export", "--format", "vcard", back}).out, text);

    // --format vcard to standard output, .VCF in any letter case.
    Result piped = kvatool({"export", "--format", "vcard", names});
    EXPECT_EQ(piped.out, text);
    // The form follows the ending of the output file here, with no --format given, and capital
    // letters are taken alike.
    ASSERT_EQ(kvatool({"export", names, dir.file("OUT.VCF")}).status, EXIT_OK);
    EXPECT_EQ(read_file(dir.file("OUT.VCF")), text);
    EXPECT_EQ(kvatool({"export", "--format", "xml", names}).status, EXIT_USAGE);
}

// An exported card may hold a field twice, in a standard property and in an X-KORVELLA- one. On
// the way back the own field wins as long as the standard property still says what was exported;
// once that was edited, the edit wins and a note says so.
TEST_F(Contacts, AnExportedCardEditedElsewhereComesBackWithTheEdits) {
    const std::string csv = dir.file("one.csv"), names = dir.file("NAMES"), vcf = dir.file("edited.vcf"),
                      back = dir.file("BACK");
    write_file(csv, lines({"name,add1,add2,add3,dear,phone,misc1,misc2,code",
                           "Charles Carrow Smith *CARRO,9 Windmill Row,,\"Dover, DE 19901\",Dear Charles,302-555-0175,"
                           "Tenor,,10"}));
    ASSERT_EQ(kvatool({"import", csv, names}).status, EXIT_OK);
    const std::string exported = kvatool({"export", "--format", "vcard", names}).out;
    // Replaces the first place where the text is found. If it is not there the check fails and the
    // text comes back unchanged, so that a change in the export's wording is reported here and not
    // as an odd result of the import.
    auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Saved again by another address book without an edit: its own letter
    // case and parameters, the properties in another order.
    std::string resaved = replaced(exported, "TEL;VALUE=text;TYPE=voice:302-555-0175\r\n", "");
    // Puts the telephone line back in front of the FN, in small letters and with another
    // parameter, so both order and spelling differ while the value does not.
    resaved = replaced(resaved, "FN:", "tel;type=VOICE:302-555-0175\r\nfn:");
    // Edited there: a new telephone number and address.
    std::string edited = replaced(exported, "TEL;VALUE=text;TYPE=voice:302-555-0175",
                                  "TEL;type=CELL;type=VOICE;type=pref:(302) 555-0199");
    // The address line is replaced by position, from its ADR to the line end before TEL, so its
    // parameters and text need not be repeated here. The CR LF stays, as adr_end points at it.
    const std::size_t adr = edited.find("ADR;"), adr_end = edited.find("\r\nTEL");
    ASSERT_LT(adr, adr_end);
    edited.replace(adr, adr_end - adr, "item1.ADR;type=HOME;type=pref:;;12 Loockerman St;Dover;DE;19904;");
    struct Case {
        const char* what;
        std::string card;
        std::string name, phone, add1, add2, add3, notes;
    };
    // Name and family name are both changed, as an address book would do. The stored name then
    // needs no star, since the family name is the last word again.
    const std::string renamed = replaced(exported, "FN:Charles Carrow Smith\r\nN:Carrow Smith;Charles;;;",
                                         "FN:Charles Carrow-Smith\r\nN:Carrow-Smith;Charles;;;");
    // A property named by its group alone ("item1.:") is none of the
    // standard ones.
    const std::string grouped = replaced(exported, "FN:", "item1.:x\r\nFN:");
    const std::vector<Case> cases = {
        {"saved again", resaved, "Charles Carrow Smith *CARRO", "302-555-0175", "9 Windmill Row", "", "Dover, DE 19901", ""},
        {"with a property of no name", grouped, "Charles Carrow Smith *CARRO", "302-555-0175", "9 Windmill Row", "",
         "Dover, DE 19901", ""},
        {"renamed", renamed, "Charles Carrow-Smith", "302-555-0175", "9 Windmill Row", "", "Dover, DE 19901",
         "kvatool: card 1 (line 1): name, dear: taken from FN and N (changed since kvatool exported the card), not "
         "from its X-KORVELLA- fields\n"},
        {"edited", edited, "Charles Carrow Smith *CARRO", "(302) 555-0199", "12 Loockerman St", "Dover, DE 19904", "",
         // (TEL gives the phone of an exported card whether changed or not.)
         "kvatool: card 1 (line 1): add1, add2, add3: taken from ADR (changed since kvatool exported the card), "
         "not from its X-KORVELLA- fields\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(vcf, c.card);
        fs::remove(back);
        Result in = kvatool({"import", vcf, back});
        ASSERT_EQ(in.status, EXIT_OK) << in.err;
        EXPECT_EQ(in.err, "kvatool: " + vcf + ": read as vCard\n" + c.notes);
        std::vector<namefile::NameRecord> r = records_of(back);
        ASSERT_EQ(r.size(), 1u);
        // Stored fields are filled up with blanks to their width; they are trimmed to compare with
        // the plain texts of the cases.
        for (std::string& f : r[0].fields) namefile::trim_right(f);
        EXPECT_EQ(r[0][namefile::F_NAME], c.name);
        // The same in all cases, even in the renamed one, where it is made anew from the given
        // name.
        EXPECT_EQ(r[0][namefile::F_DEAR], "Dear Charles");
        EXPECT_EQ(r[0][namefile::F_PHONE], c.phone);
        EXPECT_EQ(r[0][namefile::F_ADD1], c.add1);
        EXPECT_EQ(r[0][namefile::F_ADD2], c.add2);
        EXPECT_EQ(r[0][namefile::F_ADD3], c.add3);
        // MISC1 and CODE were not edited in any case, so they show that an edit to one property
        // leaves the other fields as exported.
        EXPECT_EQ(r[0][namefile::F_MISC1], "Tenor");
        EXPECT_EQ(r[0][namefile::F_CODE], "10");
    }
}

// Name-based UUIDs of names whose UTF-8 takes one SHA-1 block, just too
// much for one (the length no longer fits after the text), and more than a
// whole block; each the UUID (version 5) of the name in the namespace.
TEST(NameUids, AreTheVersion5UuidsOfTheirNames) {
    struct Case {
        std::string name;  // CP437
        // Tells names that are the same apart: 0 for the first of them, 1 for the next. Two people
        // called Sam Lee would otherwise share one UID.
        int occurrence;
        const char* uid;
    };
    // CP437 bytes, with the literal broken after \x81 because the d and e of the next word would
    // be read as more hex digits.
    const std::string long_name = "M\x81ller-L\x81" "denscheidt, Anna-Maria \x90l\x82onore Fran\x87oise";
    const Case cases[] = {
        {"Sam Lee", 0, "urn:uuid:1d12eedd-0f0f-5338-a313-20aaa37b3035"},
        {"Sam Lee   ", 1, "urn:uuid:6909dfc8-62a7-5263-8b56-05b33247813a"},
        {"\x90l\x82 \xA5\x81\xA4" "ez-\x80\x85rdenas \x99grenc \x9Ar\x81", 0,
         "urn:uuid:02583192-9256-52db-b2e1-614ac71f3e00"},
        {long_name, 0, "urn:uuid:39d41920-ee90-552b-a712-b05ca22325ae"},
        {long_name, 12, "urn:uuid:45fff0f4-a6dc-53e6-a87c-15e7460a72be"},
    };
    // The values are written out and not computed, so any change to the way they are made fails
    // here. The 5 that begins the third group is the version of the UUID.
    for (const Case& c : cases) EXPECT_EQ(uid_of_name(c.name, c.occurrence), c.uid) << c.name;
}

TEST_F(Contacts, ACardsUidIsKeptAndEveryOtherNameGetsItsOwn) {
    const std::string vcf = dir.file("server.vcf"), names = dir.file("NAMES");
    // As a contact server hands cards out: one with a UID of its own, two
    // of the same name without one.
    write_file(vcf, lines({"BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Sabre//Sabre VObject 4.4.2//EN",
                           "UID:4f5a6b7c-1111-4222-8333-944455556666", "FN:Ada Lovelace", "N:Lovelace;Ada;;;",
                           "END:VCARD", "BEGIN:VCARD", "VERSION:3.0", "FN:Sam Lee", "N:Lee;Sam;;;", "END:VCARD",
                           "BEGIN:VCARD", "VERSION:3.0", "FN:Sam Lee", "N:Lee;Sam;;;", "TEL:555-0100", "END:VCARD"}));
    Result in = kvatool({"import", vcf, names});
    ASSERT_EQ(in.status, EXIT_OK) << in.err;
    // Kept beside the name file, which holds the names as ever.
    EXPECT_EQ(read_file(names + ".uid"), "4f5a6b7c-1111-4222-8333-944455556666\tAda Lovelace\n");
    ASSERT_EQ(records_of(names).size(), 3u);

    const std::string text = kvatool({"export", "--format", "vcard", names}).out;
    // In the order of the names: Sam Lee twice, then Ada Lovelace.
    std::vector<std::string> uids;
    // Steps from one UID line to the next. The text found is 6 bytes long with its CR LF, so the
    // value begins at + 6, and the search for its end starts at + 2 to pass over the CR it was
    // found by.
    for (std::size_t at = text.find("\r\nUID:"); at != std::string::npos; at = text.find("\r\nUID:", at + 1))
        uids.push_back(text.substr(at + 6, text.find('\r', at + 2) - at - 6));
    ASSERT_EQ(uids.size(), 3u);
    EXPECT_EQ(uids[2], "4f5a6b7c-1111-4222-8333-944455556666");
    EXPECT_EQ(uids[0], uid_of_name("Sam Lee"));
    // The two cards with the name Sam Lee differ in their UID by their order among names that are
    // alike.
    EXPECT_NE(uids[1], uids[0]);
    // A name-based UUID (version 5) that no later version may change: a
    // contact server takes a new UID for a new contact.
    EXPECT_EQ(uids[0], "urn:uuid:1d12eedd-0f0f-5338-a313-20aaa37b3035");
    // Every export gives the same UIDs, and so does an export of the names
    // imported back from it.
    EXPECT_EQ(kvatool({"export", "--format", "vcard", names}).out, text);
    write_file(dir.file("again.vcf"), text);
    ASSERT_EQ(kvatool({"import", dir.file("again.vcf"), dir.file("AGAIN")}).status, EXIT_OK);
    // The UIDs have to survive a name file that is built from the exported cards, the one taken
    // from the server included.
    EXPECT_EQ(kvatool({"export", "--format", "vcard", dir.file("AGAIN")}).out, text);
}

// The texts a contact is laid out in are reused from contact to contact:
// none of one contact's parts (a middle name, a foreign country, an
// organisation) shows in the next, and each contact gives the same record
// whatever came before it.
TEST_F(Contacts, EachContactIsLaidOutAsIfItWereTheFirst) {
    Contact anna;
    anna.has_structured_name = true;
    anna.given = "Anna";
    anna.additional = {"Maria"};
    anna.family = "Meyer";
    anna.organization = "ACME";
    ContactAddress berlin;
    berlin.street = {"Hauptstr. 1"};
    berlin.locality = "Berlin";
    berlin.postal_code = "10115";
    berlin.country = "Germany";
    anna.addresses = {berlin};
    Contact bob;
    bob.has_structured_name = true;
    bob.given = "Bob";
    bob.family = "Smith";
    ContactAddress springfield;
    springfield.street = {"1 Main St"};
    springfield.locality = "Springfield";
    springfield.region = "IL";
    springfield.postal_code = "62701";
    springfield.country = "USA";
    bob.addresses = {springfield};
    Contact cleo;  // an organisation only, its address in lines
    // No person, and an address as lines where the others have parts: the contact least like those
    // before it, so left-over text would show most clearly.
    cleo.organization = "Cleo's Bakery";
    ContactAddress lines;
    lines.formatted = {"2 Rue Neuve", "75001 Paris", "France"};
    cleo.addresses = {lines};

    // Joins the fields in the order of the CSV columns with a bar after each, so an empty field
    // still counts and a value that slipped into the next field is seen.
    auto fields = [](const namefile::NameRecord& r) {
        std::string out;
        for (int f = 0; f < CSV_FIELDS; ++f) out += r[f] + "|";
        return out;
    };
    const std::string anna_fields = "Anna Maria Meyer|Hauptstr. 1|10115 Berlin|Germany|Dear Anna||ACME|||";
    const std::string bob_fields = "Bob Smith|1 Main St|Springfield, IL 62701||Dear Bob|||||";
    const std::string cleo_fields = "Cleo's Bakery|2 Rue Neuve|75001 Paris|France||||||";
    std::ostringstream notes;
    namefile::NameRecord r;
    // The order matters: Bob and Cleo each come after both of the others, and Anna is laid out
    // first of all and again after Cleo. One record r is used throughout, so a field that a later
    // contact leaves unset would show the old text.
    for (const auto& [contact, expected] : std::vector<std::pair<const Contact*, std::string>>{
             {&anna, anna_fields}, {&bob, bob_fields}, {&cleo, cleo_fields}, {&anna, anna_fields},
             {&cleo, cleo_fields}, {&bob, bob_fields}}) {
        ASSERT_TRUE(record_of_contact(*contact, "US", "kvatool: ", r, notes));
        EXPECT_EQ(fields(r), expected);
    }
    EXPECT_EQ(notes.str(), "");
}

// An address book's columns are found by their headers whatever their
// case and blanks (the first of two alike), Google's numbered ones
// wherever their numbers start; and a row read into the contact of the
// row before keeps none of its values.
TEST_F(Contacts, AnAddressBooksColumnsAreFoundOnceAndEachRowStandsAlone) {
    // The headers carry what may vary: a leading blank and capitals, a column given twice, and
    // groups numbered from 3, 2 and 7 instead of 1.
    const std::vector<std::string> header = {" first NAME", "Last Name", "last name", "Phone 3 - Value",
                                             "Phone 3 - Label", "Address 2 - City", "Address 2 - Type",
                                             "E-mail 7 - Value"};
    ASSERT_EQ(address_book_of_header(header), AddressBook::none);  // no "1" columns: named with --from
    // The columns are looked up here, once for the file; each row is then read by the places
    // found.
    const AddressBookColumns book(AddressBook::google, header);
    const CsvRow full{2, {"Ann", "Lee", "Other", "555-0100 ::: 555-0101", "Mobile", "Springfield", "Home", "a@b.c"}};
    const CsvRow bare{3, {"Bo", "", "", "", "", "", "", ""}};
    Contact c;
    book.contact_of_row(full, c);
    EXPECT_EQ(c.given, "Ann");
    // "Lee" and not "Other": of two columns with the same header the first counts.
    EXPECT_EQ(c.family, "Lee");
    ASSERT_EQ(c.phones.size(), 2u);
    EXPECT_EQ(c.phones[1].number, "555-0101");
    ASSERT_EQ(c.addresses.size(), 1u);
    EXPECT_EQ(c.addresses[0].locality, "Springfield");
    EXPECT_EQ(c.addresses[0].kind, ContactAddress::home);
    EXPECT_EQ(c.email, "a@b.c");
    // Read into the same contact on purpose. The row's empty cells must clear the family name,
    // phones, address and e-mail of the row before.
    book.contact_of_row(bare, c);
    EXPECT_EQ(c.given, "Bo");
    EXPECT_EQ(c.family, "");
    EXPECT_TRUE(c.phones.empty());
    EXPECT_TRUE(c.addresses.empty());
    EXPECT_EQ(c.email, "");
}

}  // namespace
}  // namespace kva::kvatool
