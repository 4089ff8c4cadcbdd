// The post's style of an address block, line by line against what the
// post reads best, and through the label printout itself.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/label_print.h"
#include "printing/postal_style.h"
#include "unit/printing/channel_on_fake.h"

namespace kva::test {
namespace {

using Lines = std::vector<std::string>;

// home is the code of the country the mail is sent from. It decides which country line is dropped
// and in which language another country is named. out can be shorter than in.
struct StyleCase {
    const char* what;
    const char* home;
    Lines in, out;
};

TEST(PostalStyle, AddressesAsThePostReadsThem) {
    // Accented letters are CP437 bytes, and some literals are split in two because a hex escape
    // would otherwise swallow a following "e" or "a" as a further digit. One letter can become
    // two: the sharp s turns into SS. Hyphens depend on their place: kept in "12-B", in ZIP+4 and
    // in "105-0011", but a blank in "SMITH JONES".
    const std::vector<StyleCase> cases = {
        {"capitals, no stops or commas, two blanks before ZIP+4", "US",
         {"Dr. Henry Baxter", "220 Elm St.", "Springfield, IL 62704-1234"},
         {"DR HENRY BAXTER", "220 ELM ST", "SPRINGFIELD IL  62704-1234"}},
        {"house number keeps / and -, other hyphens go", "US",
         {"Ann Smith-Jones", "12-B 1/2 Main St., Apt. #4", "Erie, PA 16501"},
         {"ANN SMITH JONES", "12-B 1/2 MAIN ST APT 4", "ERIE PA  16501"}},
        {"a hyphen after the house number goes", "US",
         {"J. O'Brien", "9 North-East Rd.", "Dover DE 19901"},
         {"J OBRIEN", "9 NORTH EAST RD", "DOVER DE  19901"}},
        {"home country line left out", "US",
         {"Walter Jankowski", "3 Mill Pond Road", "Erie, PA 16501", "U.S.A."},
         {"WALTER JANKOWSKI", "3 MILL POND ROAD", "ERIE PA  16501"}},
        {"Canada from the US: code split and spaced, country in English", "US",
         {"Maple Leaf Co.", "100 Wellington St.", "Ottawa, ON K1A0B1", "Canada"},
         {"MAPLE LEAF CO", "100 WELLINGTON ST", "OTTAWA ON  K1A 0B1", "CANADA"}},
        {"Germany from the US, accents to CP437 capitals", "US",
         {"Hans M\x81ller", "Hauptstra\xe1" "e 5", "10115 Berlin", "Deutschland"},
         {"HANS M\x9aLLER", "HAUPTSTRASSE 5", "10115 BERLIN", "GERMANY"}},
        {"the US from Germany, in German", "DE",
         {"Ruth Abernathy", "300 Riverside Drive", "New York, NY 10025", "USA"},
         {"RUTH ABERNATHY", "300 RIVERSIDE DRIVE", "NEW YORK NY  10025", "VEREINIGTE STAATEN"}},
        {"Spain from France, in French; elision parts the words", "FR",
         {"Ana Beltr\xa0n", "Calle de l'Olmo 4", "28001 Madrid", "Espa\xa4" "a"},
         {"ANA BELTRAN", "CALLE DE L OLMO 4", "28001 MADRID", "ESPAGNE"}},
        {"another post's code of digits keeps its hyphen", "US",
         {"Kenji Sato", "2-1-5 Minato", "Tokyo 105-0011", "Japan"},
         {"KENJI SATO", "2-1-5 MINATO", "TOKYO 105-0011", "JAPAN"}},
        {"blank lines and the margin stay; trailing blanks go", "US",
         {"   Fiona Gallagher   ", "  ", "   Boston, MA 02118"},
         {"   FIONA GALLAGHER", "  ", "   BOSTON MA  02118"}},
        {"a name alone is never a country", "US", {"Jordan"}, {"JORDAN"}},
    };
    // Whole lists are compared, so a country line wrongly kept or dropped fails as surely as a
    // wrong letter.
    for (const StyleCase& c : cases)
        EXPECT_EQ(printing::post_style_lines(c.in, c.home), c.out) << c.what;
}

TEST(PostalStyle, PlainLeavesTheLinesAsTheyAre) {
    const Lines lines = {"Dr. Henry Baxter", "Springfield, IL 62704", "U.S.A."};
    // The last line names the home country, which the post's style would leave out; plain must
    // keep even that.
    EXPECT_EQ(printing::styled_lines(lines, platform::PostalStyle::plain, "US"), lines);
}

TEST(PostalStyle, LabelPrintoutIsStyledAndTheRecordUntouched) {
    namefile::NameRecord r;
    r[namefile::F_NAME] = "Dr. Henry Baxter *BAXTE";
    r[namefile::F_ADD1] = "220 Elm St.";
    r[namefile::F_ADD3] = "Springfield, IL 62704";
    // Copied before printing, so the comparison at the end catches any styling done in the record
    // itself instead of on the printed lines.
    const namefile::NameRecord before = r;
    ChannelOnFake printer;
    // Fields 1 to 4, six lines to a label and a margin of 2. Four lines come from the fields, and
    // the two lines of a single blank at the end fill the label up to six.
    printing::LabelLayout layout{"1234", 6, 2};
    layout.postal = platform::PostalStyle::post;
    ASSERT_TRUE(printing::print_label_block(printer.channel, r, layout, printing::always_go_on));
    // NAME's sort key is blanked before the style; the empty ADD2 stays as
    // it was, blanks at its full width (the text printer keeps blank lines).
    EXPECT_EQ(printer.port.output, "  DR HENRY BAXTER\r\n  220 ELM ST\r\n" + std::string(32, ' ') +
                                       "\r\n  SPRINGFIELD IL  62704\r\n \r\n \r\n");
    EXPECT_EQ(r, before);
}

}  // namespace
}  // namespace kva::test
