// One step of the print loops in the interactive program: the name read
// and printed, Esc after each line, and what a failure shows.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "commands/record_printout.h"
#include "unit/editing/test_name_editor_fixture.h"

namespace kva::test {
namespace {

using namespace namefile;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
const std::string CRLF = "\r\n";

NameRecord fiona() {
    NameRecord r;
    r[F_NAME] = "Fiona Gallagher";
    r[F_ADD1] = "12 Larch Court";
    r[F_DEAR] = "Dear Fiona";
    return r;
}

// The file holds one name; it is at position 1.
class RecordPrintoutTest : public EditorTest {
protected:
    void SetUp() override {
        load_file({fiona()});
        s.editor.current_pos = 1;
        printing::open_printer_channel(s.printer);
    }
    bool label(const printing::LabelLayout& layout) { return commands::print_label_record(s, 1, layout); }
    bool letter(const std::string& text, const std::string& digits) {
        rig.disk.bytes("A:LETTER.TXT") = text;
        printing::OpenLetter open;
        return commands::print_letter_record(s, open, {"A:LETTER.TXT", digits, 0});
    }
};

TEST_F(RecordPrintoutTest, EscStopsAfterTheLineOtherKeysAreLost) {
    keys().type("q");  // read by the test after the first line, and dropped
    keys().esc();      // seen after the second line
    EXPECT_FALSE(label({"1234", 6, 0}));
    EXPECT_EQ(rig.printer.output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch Court" + blanks(16) + CRLF);
    EXPECT_TRUE(keys().keys.empty());
    EXPECT_EQ(s.areas.message_showing, 0) << "Esc is no failure";

    keys().esc();  // a listing entry is tested once, after its four lines: no filler
    rig.printer.output.clear();
    EXPECT_FALSE(label({"LIST", 6, 0}));
    EXPECT_EQ(std::count(rig.printer.output.begin(), rig.printer.output.end(), '\n'), 4);

    keys().esc();
    rig.printer.output.clear();
    EXPECT_FALSE(letter("Dear BLANK,\r\nmore\r\n", "5"));
    EXPECT_EQ(rig.printer.output, "Dear Dear Fiona,\r\n") << "no form feed";
}

TEST_F(RecordPrintoutTest, PrinterFailureIsAPrinterProblemADiskFailureIsNot) {
    rig.printer.fail_at_byte = 40;
    EXPECT_FALSE(label({"1234", 6, 0}));
    EXPECT_EQ(rig.printer.output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch");
    EXPECT_EQ(s.areas.message_showing, 80);
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);

    settle();
    rig.disk.fail_after(0, platform::ERR_MEDIA);  // the name record cannot be read
    EXPECT_FALSE(label({"1234", 6, 0}));
    EXPECT_EQ(rig.printer.output, "");
    EXPECT_EQ(s.areas.message_showing, 64);

    settle();
    rig.printer.fail_writes = true;
    EXPECT_FALSE(letter("one\r\ntwo\r\n", ""));
    EXPECT_EQ(s.areas.message_showing, 80);
    rig.printer.fail_writes = false;

    settle();
    rig.disk.files.erase("A:LETTER.TXT");
    printing::OpenLetter open;
    EXPECT_FALSE(commands::print_letter_record(s, open, {"A:LETTER.TXT", "", 0}));
    EXPECT_EQ(s.areas.message_showing, 60) << "the letter is gone: its own message";
    EXPECT_EQ(rig.printer.output, "");

    settle();
    EXPECT_FALSE(letter(std::string(200, 'x') + "\r", ""));
    EXPECT_EQ(s.areas.message_showing, 71) << "changed since the check: not a letter of plain text lines";
    EXPECT_EQ(rig.printer.output, "");
}

// The fallback report of a failure goes straight to the printer as a line
// of its own; the channel then counts from the left edge again, so a
// listing entry after it does not begin with a line end of its own.
TEST_F(RecordPrintoutTest, AfterTheFallbackLineTheChannelStartsAtTheLeftEdge) {
    printing::printer_put(s.printer, "abc");
    rig.disk.fail_after(0, 80);
    EXPECT_FALSE(label({"LIST", 4, 0}));
    const std::string oops = "abcOops - Error 80  - Please notify Torvin !!\r\n";
    ASSERT_EQ(rig.printer.output, oops);
    EXPECT_TRUE(label({"LIST", 4, 0}));
    EXPECT_TRUE(rig.printer.output.starts_with(oops + "Fiona Gallagher")) << rig.printer.output;
}

TEST_F(RecordPrintoutTest, PrintedToItsEndSaysSo) {
    EXPECT_TRUE(label({"12", 2, 0}));
    EXPECT_TRUE(letter("BLANK\r", "1"));
    EXPECT_EQ(rig.printer.output, "Fiona Gallagher" + blanks(15) + CRLF + "12 Larch Court" + blanks(16) + CRLF +
                                      "Fiona Gallagher\r\n\f\r\n");
    EXPECT_TRUE(rig.sound.tones.empty());
}

}  // namespace
}  // namespace kva::test
