// Letter files as the program reads them, and letters as the printer gets
// them, byte for byte against fixtures written out here by hand.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/letter_merge.h"
#include "unit/printing/channel_on_fake.h"

namespace kva::test {
namespace {

using namespace namefile;
using printing::LetterReader;

// The loop stops at the first answer other than Line::read, so the end of the file and any other
// refusal look alike here; a case sees only the lines gathered before it.
std::vector<std::string> lines_of(const std::string& bytes) {
    platform::TextInMemory file(bytes);
    LetterReader reader(file);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line) == LetterReader::Line::read) lines.push_back(line);
    return lines;
}

struct ReadCase {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
};

// A CR ends a line and takes at most one LF with it, so "one\r\n\ntwo" gives "one" and "\ntwo".
// Text cut short by Ctrl-Z or by the end of the file still counts as a line. The null case states
// its length because a plain literal would stop at the first null; its 7 bytes take in the
// literal's own closing null, which follows the CR and must not become a line either.
TEST(LetterReader, LineEndsNullsAndCtrlZ) {
    const std::vector<ReadCase> cases = {
        {"CR and CR LF", "one\rtwo\r\nthree", {"one", "two", "three"}},
        {"a lone LF is a character", "one\ntwo\r", {"one\ntwo"}},
        {"only one LF belongs to the line end", "one\r\n\ntwo", {"one", "\ntwo"}},
        {"empty lines", "\r\r\n\r", {"", "", ""}},
        {"nulls skipped", std::string("o\0n\0e\r", 7), {"one"}},
        {"Ctrl-Z ends the file", "one\rtwo\x1A three\r", {"one", "two"}},
        {"no line end at all", "just text", {"just text"}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(lines_of(c.bytes), c.lines);
    }
}

// In "BLANBLANK" the first try fails on the second B, and that same B begins the real word: a
// search that stepped past it would count 0.
TEST(LetterReader, BlanksAreCountedFromTheLeftWithoutOverlap) {
    EXPECT_EQ(printing::count_blanks("BLANK"), 1);
    EXPECT_EQ(printing::count_blanks("BLANKBLANK BLANKS"), 3);
    EXPECT_EQ(printing::count_blanks("BLANBLANK"), 1);
    EXPECT_EQ(printing::count_blanks("blank Blank BLANc"), 0);
}

TEST(LetterCheck, LinesOverTheLimitMarkFilesThatAreNoLetters) {
    auto check = [](const std::string& bytes) {
        platform::TextInMemory file(bytes);
        return printing::check_letter(file);
    };
    // 127 characters make the longest line that passes, its line end not counted; the extra x
    // further down makes 128 and marks the file.
    const std::string line127(127, 'x');
    EXPECT_FALSE(check(line127 + "\r\nBLANK\r\n").too_long);
    EXPECT_EQ(check(line127 + "\r\nBLANK\r\n").blank_count, 1);
    EXPECT_TRUE(check(line127 + "x\r\nBLANK\r\n").too_long);
    EXPECT_TRUE(check(std::string(1024 * 1024, 'B')).too_long) << "a big file without line ends";

    // A fixed seed gives the same bytes on every run. That matters because a stray CR ends a line
    // and a Ctrl-Z ends the file, so whether a line grows past the limit depends on the sequence
    // drawn.
    std::mt19937 random(7);
    std::string binary;
    for (int i = 0; i < 100000; ++i) binary += static_cast<char>(random() % 256);
    EXPECT_TRUE(check(binary).too_long);
}

// Letters for a record given, on a disk and a printer of their own, with
// no session.
class LetterMergeTest : public ::testing::Test {
protected:
    // The cases rest on this order of digits: 1 NAME, 2 ADD1, 3 ADD2, 4 ADD3, 5 DEAR, 6 PHONE, 7
    // MISC1. ADD2 is left unset to serve as the empty field. NAME prints as "Charles", without the
    // part from the asterisk on. DEAR brings its own "Dear", hence "Dear Dear Charles" in the
    // expected bytes.
    LetterMergeTest() {
        record[F_NAME] = "Charles *Carrow Smith";
        record[F_ADD1] = "9 Windmill Row";
        record[F_ADD3] = "Dover, DE 19901";
        record[F_DEAR] = "Dear Charles";
        record[F_PHONE] = "302-555-0175";
        record[F_MISC1] = "BLANKET FUND";
    }

    // The next letter of the printout that open belongs to.
    bool merge_next(printing::OpenLetter& open, const printing::LetterLayout& layout,
                    const printing::GoOn& go_on = printing::always_go_on) {
        // This has to come before the merge, which prints from open. A letter already kept in open
        // is not read again, so calls sharing one open act as one printout.
        printing::ready_letter(disk, open, layout.file_name);
        return printing::merge_letter(printer.channel, open, record, layout, go_on);
    }

    bool merge(const std::string& letter, const std::string& digits, int margin = 0,
               const printing::GoOn& go_on = printing::always_go_on) {
        disk.bytes("A:LETTER.TXT") = letter;
        output.clear();
        // A new OpenLetter for each call makes sure the bytes just put on the disk are the ones
        // read. The printer channel is not renewed, so its column carries over from the call
        // before.
        printing::OpenLetter open;
        return merge_next(open, {"A:LETTER.TXT", digits, margin}, go_on);
    }

    NameRecord record;
    FakeDisk disk;
    ChannelOnFake printer;
    // Bound to the string inside printer, so it must stay declared after printer.
    std::string& output = printer.port.output;
};

TEST_F(LetterMergeTest, PlaceholdersTakeTheFieldsInTheOrderOfTheDigits) {
    struct Case {
        const char* label;
        std::string letter;
        std::string digits;
        std::string bytes;
    };
    // With digits "156" the lone BLANK on the first line takes 1, and the two on the second line
    // take 5 and 6: the count does not start again at a line end. With "71" the text of MISC1
    // contains BLANK, yet digit 1 goes to the letter's second placeholder.
    const std::vector<Case> cases = {
        {"an address block and a salutation", "BLANK\r\nBLANK\r\nBLANK\r\nBLANK\r\n\r\nDear BLANK\r\n", "12345",
         "Charles\r\n9 Windmill Row\r\n\r\nDover, DE 19901\r\n\r\nDear Dear Charles\r\n\f\r\n"},
        {"two on a line, digits across lines", "BLANK\rBLANK BLANK!\r", "156",
         "Charles\r\nDear Charles 302-555-0175!\r\n\f\r\n"},
        {"a field holding the word is not looked into", "BLANK BLANK\r", "71", "BLANKET FUND Charles\r\n\f\r\n"},
        {"inside a word", "BLANKS and xBLANKy\r", "11", "CharlesS and xCharlesy\r\n\f\r\n"},
        {"an empty field closes up", "at BLANK now\r", "3", "at  now\r\n\f\r\n"},
        {"the digit 0 takes the placeholder away", "at BLANK now\r", "0", "at  now\r\n\f\r\n"},
        {"small letters are text", "blank Blank\r", "", "blank Blank\r\n\f\r\n"},
        {"a lone LF and Esc go to the printer", "a\nb\x1B" "E\r", "", "a\nb\x1B" "E\r\n\f\r\n"},
        {"an empty letter is a form feed", "", "", "\f\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(merge(c.letter, c.digits));
        EXPECT_EQ(output, c.bytes);
    }
}

// On a printer that closes up (the PDF printer), an address line a field
// left empty between filled ones goes; a text printer gets every line.
TEST_F(LetterMergeTest, EmptyAddressLinesCloseUpOnlyWhereThePrinterDoes) {
    record[F_ADD2] = "";
    struct Case {
        const char* label;
        std::string letter;
        std::string digits;
        bool closes_up;
        std::string bytes;
        // Last and with a default, so that a case without a margin can leave it out.
        int margin = 0;
    };
    const std::string address = "BLANK\r\nBLANK\r\nBLANK\r\nBLANK\r\n\r\nDear BLANK\r\n";
    // With "12345" the third line holds only the empty ADD2 and has filled lines on both sides, so
    // it goes. With "12045" the third line is emptied by the digit 0, not by a field, and stays.
    // With "13" no filled address line follows the empty one, so it stays too.
    const std::vector<Case> cases = {
        {"ADD2 between filled lines goes", address, "12345", true,
         "Charles\r\n9 Windmill Row\r\nDover, DE 19901\r\n\r\nDear Dear Charles\r\n\f\r\n"},
        {"a text printer keeps it", address, "12345", false,
         "Charles\r\n9 Windmill Row\r\n\r\nDover, DE 19901\r\n\r\nDear Dear Charles\r\n\f\r\n"},
        {"a line of the digit 0 stays", address, "12045", true,
         "Charles\r\n9 Windmill Row\r\n\r\nDover, DE 19901\r\n\r\nDear Dear Charles\r\n\f\r\n"},
        {"an empty last line is not between", "BLANK\rBLANK\rNext\r", "13", true,
         "Charles\r\n\r\nNext\r\n\f\r\n"},
        {"a margin in front, the text around kept", "To:\r  BLANK\r  BLANK\r  BLANK\rEnd\r", "134", true,
         "   To:\r\n     Charles\r\n     Dover, DE 19901\r\n   End\r\n\f\r\n", 3},
        {"a blank line of the letter is no address line", "BLANK\r\rBLANK\r", "14", true,
         "Charles\r\n\r\nDover, DE 19901\r\n\f\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        printer.port.closes_up = c.closes_up;
        EXPECT_TRUE(merge(c.letter, c.digits, c.margin));
        EXPECT_EQ(output, c.bytes);
    }
    // Told to stop in the held address, it stops there.
    printer.port.closes_up = true;
    // The answer is asked for after each line printed. The no comes after ADD1, so neither the
    // rest of the address nor a form feed follows.
    StopAt second{2};
    EXPECT_FALSE(merge(address, "12345", 0, second.go_on()));
    EXPECT_EQ(output, "Charles\r\n9 Windmill Row\r\n");
}

TEST_F(LetterMergeTest, TheMarginCountsTowardsTheWidth) {
    // The line is 80 columns wide. Margin 20 leaves room for 60 of the 70 characters, and the
    // other 10 wrap without a margin. Margin 9 reaches column 79 and fits. Margin 10 fills all 80,
    // so the automatic line end comes first and the letter's own then gives an empty line.
    const std::string line(70, 'x');
    merge(line + "\r", "", 20);
    EXPECT_EQ(output, std::string(20, ' ') + std::string(60, 'x') + "\r\n" + std::string(10, 'x') + "\r\n\f\r\n");
    merge(line + "\r", "", 9);
    EXPECT_EQ(output, std::string(9, ' ') + line + "\r\n\f\r\n");
    merge(line + "\r", "", 10);
    EXPECT_EQ(output, std::string(10, ' ') + line + "\r\n\r\n\f\r\n");
}

TEST_F(LetterMergeTest, ANoToGoOnStopsWithoutAFormFeed) {
    StopAt first{1};
    EXPECT_FALSE(merge("Dear BLANK,\r\nmore\r\n", "5", 0, first.go_on()));
    EXPECT_EQ(output, "Dear Dear Charles,\r\n");
}

TEST_F(LetterMergeTest, ALetterIsReadOncePerPrintout) {
    disk.bytes("A:LETTER.TXT") = "first BLANK\r";
    printing::OpenLetter open;
    const printing::LetterLayout layout{"A:LETTER.TXT", "1", 0};
    merge_next(open, layout);
    disk.bytes("A:LETTER.TXT") = "second BLANK\r";
    merge_next(open, layout);  // the same printout
    // Closing is what lets the changed file in: until then the second merge still prints "first".
    open.close();              // the next one
    merge_next(open, layout);
    EXPECT_EQ(output, "first Charles\r\n\f\r\nfirst Charles\r\n\f\r\nsecond Charles\r\n\f\r\n");

    // A letter too big to keep is read from its file for each letter.
    output.clear();
    open.close();
    std::string big = "one BLANK\r";
    while (big.size() <= printing::MAX_LETTER_KEPT) big += "-\r";
    disk.bytes("A:LETTER.TXT") = big;
    merge_next(open, layout);
    merge_next(open, layout);
    // The first line, "one BLANK" and its CR, is 10 bytes, and each dash line adds 2. Both letters
    // must come out whole, so the second one has to start again from the top of the file.
    const std::size_t dashes = (big.size() - 10) / 2;
    std::string letter = "one Charles\r\n";
    for (std::size_t i = 0; i < dashes; ++i) letter += "-\r\n";
    EXPECT_EQ(output, letter + "\f\r\n" + letter + "\f\r\n");
}

// What goes wrong is told apart, and the letter is closed so that the next
// letter reads it afresh.
TEST_F(LetterMergeTest, FailuresGoToTheCallerAndCloseTheLetter) {
    printing::OpenLetter open;
    const printing::LetterLayout layout{"A:LETTER.TXT", "", 0};
    disk.bytes("A:LETTER.TXT") = "one\r\ntwo\r\n";
    // Three bytes go out and the CR after "one" fails.
    printer.port.fail_at_byte = 3;
    EXPECT_THROW(merge_next(open, layout), platform::DeviceError);
    EXPECT_EQ(output, "one");
    EXPECT_FALSE(open.is_open());

    disk.files.erase("A:LETTER.TXT");
    // This throws only because the failure above closed the letter; one still kept would not need
    // the missing file.
    EXPECT_THROW(printing::ready_letter(disk, open, "A:LETTER.TXT"), printing::ReadFailure);
    EXPECT_FALSE(open.is_open());

    // Changed since the check: a line too long is its own failure.
    disk.bytes("A:LETTER.TXT") = std::string(200, 'x') + "\r";
    EXPECT_THROW(printing::ready_letter(disk, open, "A:LETTER.TXT"), printing::LetterTooLong);
    EXPECT_FALSE(open.is_open());
}

// A line with its placeholders filled, on its own: the digits go on from
// where the lines before left them.
TEST(FillBlanks, TakesTheDigitsFromWhereTheLastLineLeftThem) {
    NameRecord r;
    r[F_NAME] = "Ann *ADAMS";
    r[F_ADD1] = "BLANK Street  ";
    // Starts at index 1, as if an earlier line had used up the 9.
    std::size_t digit = 1;
    // Digit 1 gives "Ann" and digit 2 gives ADD1 without its trailing blanks, its own BLANK left
    // alone. A placeholder with no digit left stays as text, unlike one with the digit 0, which
    // vanishes.
    EXPECT_EQ(printing::fill_blanks("To BLANK at BLANK, BLANK", r, "912", digit), "To Ann at BLANK Street, BLANK");
    EXPECT_EQ(digit, 3u) << "the third placeholder has no digit left";
    // The index now equals the length of the digits, and a further line must leave it at that and
    // read nothing past the end.
    EXPECT_EQ(printing::fill_blanks("BLANK", r, "912", digit), "BLANK");
}

}  // namespace
}  // namespace kva::test
