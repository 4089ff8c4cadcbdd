// M and F: the set-up panels, their checks, the print menu and what
// reaches the printer, byte for byte against fixtures written out here.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands/print_commands.h"
#include "namefile/field_text.h"
#include "platform/disk/posix_disk.h"
#include "printing/setup_entries.h"
#include "shell/text_and_sound.h"
#include "unit/editing/test_name_editor_fixture.h"

namespace kva::test {
namespace {

using namespace namefile;
using commands::MenuReturn;

const std::string CRLF = "\r\n";
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A label with the start values: NAME, ADD1, ADD2, ADD3 at full width and
// two filler lines.
std::string label(const std::string& name, const std::string& add1, const std::string& add3) {
    return padded(name, 30) + CRLF + padded(add1, 30) + CRLF + blanks(30) + CRLF + padded(add3, 30) + CRLF +
           " \r\n \r\n";
}
const std::string ADAMS = label("Ann Adams", "1 A Street", "Springfield, IL 62704");
const std::string BROWN = label("Bob Brown", "2 B Street", "Albany, NY 12207");
const std::string COLE = label("Cat Cole", "3 C Street", "Zenith, CA 90210");

class PrintCommandsTest : public EditorTest {
protected:
    void SetUp() override {
        load_file({name_of("Cat Cole", "3 C Street", "Zenith, CA 90210", "7"),
                   name_of("Ann Adams", "1 A Street", "Springfield, IL 62704", "12"),
                   name_of("Bob Brown", "2 B Street", "Albany, NY 12207")});
        printing::open_printer_channel(s.printer);
    }

    std::optional<MenuReturn> command(MenuReturn (*cmd)(Session&)) {
        std::optional<MenuReturn> result;
        run([&] { result = cmd(s); });
        return result;
    }
    std::optional<MenuReturn> labels() { return command(&commands::run_labels); }
    std::optional<MenuReturn> letters() { return command(&commands::run_letters); }

    FakeKeyboard& enter(int times) {
        for (int i = 0; i < times; ++i) keys().enter();
        return keys();
    }
    // Keys of the print menu, each read only when the menu waits for it
    // (keys typed ahead would be taken by the Esc tests while printing).
    FakeKeyboard& menu(const std::string& letters) {
        for (char c : letters) keys().when_waiting().type(std::string(1, c));
        return keys();
    }
    // Deletes what an entry holds and types text in its place.
    FakeKeyboard& retype(const std::string& text, int length = 9) {
        for (int i = 0; i < length; ++i) keys().scan(platform::SCAN_DEL);
        return keys().type(text);
    }

    std::string entry_shown(int k, int length) { return rig.console.text_at(k + 9, 66, length); }
    int error_beeps() const {
        int n = 0;
        for (const auto& t : rig.sound.tones) n += t.first == 200;
        return n;
    }
    std::string name_at(int pos) {
        std::string name = stored_at(pos)[F_NAME];
        namefile::trim_right(name);
        return name;
    }
    // The message area's row 22 without the blanks around the text.
    std::string message_line() {
        std::string line = rig.console.text_at(22, 2, 43);
        const std::size_t first = line.find_first_not_of(' ');
        return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
    }
    // At the end of the last set the command list comes back at once, the
    // message under it.
    void expect_ended_with(const std::string& message) {
        EXPECT_EQ(message_line(), message);
        EXPECT_EQ(s.areas.multi_use_showing, 1);
        EXPECT_EQ(rig.console.text_at(8, 49, 13), "D - DISPLAY  ");
        EXPECT_EQ(s.error_code, 1) << "the message stays up for one prompt";
    }
};

// ---- starting and leaving

TEST_F(PrintCommandsTest, RefusedWhileChangesAreNotStored) {
    for (auto cmd : {&commands::run_labels, &commands::run_letters}) {
        s.names.file_state = FILE_CHANGED;
        settle();
        keys().enter();
        EXPECT_EQ(command(cmd), MenuReturn::prompt);
        EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
        EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
        EXPECT_EQ(keys().keys.size(), 1u) << "no set-up was shown";
        keys().keys.clear();
    }
}

TEST_F(PrintCommandsTest, LabelSetUpShowsItsEntriesAndTheLineNumbers) {
    s.editor.current_record = name_of("On The Form");
    editing::show_form(s);
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(rig.console.text_at(8, 56, 12), "LABEL SET-UP");
    const std::vector<std::string> shown = {"A:CLUB", "Y", "Y", "1234", "1", "6", "0"};
    const int lengths[] = {14, 1, 1, 9, 3, 2, 2};
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(entry_shown(k, lengths[k - 1]), padded(shown[static_cast<std::size_t>(k - 1)], lengths[k - 1]));
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(rig.console.text_at(k + 7, 2, 2), " " + std::to_string(k));
    EXPECT_EQ(form_name(), blanks(30));
    EXPECT_EQ(s.label_setup_step, 1);
    EXPECT_EQ(rig.console.cursor_row(), 10);
    EXPECT_EQ(rig.console.cursor_col(), 68) << "behind the drive";

    keys().esc();
    EXPECT_EQ(labels(), MenuReturn::redraw);
    EXPECT_EQ(s.label_setup_step, 0);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(rig.console.text_at(k + 7, 2, 2), "  ");
    EXPECT_EQ(rig.printer.output, "");
}

// ---- the entries

TEST(EntryValue, NumbersAtTheStartRoundedWithinSixteenBits) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const std::vector<Case> cases = {
        {"6", 6},          {"6.4", 6},         {"6.5", 7},      {"-2.5", -3},   {"1e2", 100},
        {"3E4", 30000},    {"4e4", std::nullopt}, {"32767", 32767}, {"32768", std::nullopt},
        {"+3", 3},         {".5", 1},          {"12abc", 12},   {"1e", 1},      {"1.5e1", 15},
        {"abc", 0},        {"", 0},            {" ", 0},        {" 12", 12},    {"e5", 0},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::entry_value(c.text), c.value) << '"' << c.text << '"';
}

// A printout made without the set-ups (kvatool's) reads the numbers the
// entries start as: they are the ones the set-ups' start texts spell.
TEST(SetupEntries, StartNumbersAreThoseTheStartTextsSpell) {
    const printing::SetupEntries start;
    EXPECT_EQ(commands::entry_value(start.label_setup[printing::SETS_ENTRY]), printing::START_SETS);
    EXPECT_EQ(commands::entry_value(start.label_setup[printing::SPACING_ENTRY]), printing::START_SPACING);
    EXPECT_EQ(commands::entry_value(start.label_setup[printing::LABEL_MARGIN_ENTRY]), printing::START_LABEL_MARGIN);
    EXPECT_EQ(commands::entry_value(start.letter_setup[printing::LETTER_MARGIN_ENTRY]), printing::START_LETTER_MARGIN);
}

TEST_F(PrintCommandsTest, LabelEntriesAreCheckedAndStoredInCapitals) {
    struct Case {
        int entry;
        const char* typed;
        int length;          // the entry's field
        const char* stored;  // nullptr: refused with the error beep
    };
    const std::vector<Case> cases = {
        {2, "y", 1, "Y"},         {2, "q", 1, nullptr},     {3, "n", 1, "N"},
        {4, "listing", 9, "LISTING"}, {4, "LIST", 9, "LIST"}, {4, "0129", 9, "0129"},
        {4, "12a", 9, nullptr},   {4, "", 9, nullptr},      {5, "0", 3, nullptr},
        {5, "999", 3, "999"},     {5, "2.6", 3, "2.6"},     {5, "1e3", 3, nullptr},
        {5, "4e4", 3, nullptr},   {6, "1", 2, nullptr},     {6, "2", 2, "2"},
        {6, "66", 2, "66"},       {6, "67", 2, nullptr},    {7, "61", 2, "61"},
        {7, "62", 2, nullptr},    {7, "", 2, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " \"" + c.typed + "\"");
        s.setups = {};
        settle();
        keys().keys.clear();
        enter(c.entry - 1);
        retype(c.typed, c.length).enter();
        EXPECT_EQ(labels(), std::nullopt);
        if (c.stored != nullptr) {
            EXPECT_EQ(s.setups.label_setup[static_cast<std::size_t>(c.entry)], c.stored);
            EXPECT_EQ(error_beeps(), 0);
            EXPECT_NE(s.label_setup_step, c.entry);
        } else {
            EXPECT_EQ(error_beeps(), 1);
            EXPECT_EQ(s.label_setup_step, c.entry) << "the same entry again";
            EXPECT_EQ(rig.console.text_at(c.entry + 9, 66, static_cast<int>(std::string(c.typed).size())), c.typed)
                << "with the typed text";
        }
    }
}

TEST_F(PrintCommandsTest, MovesStopAtTheEndsAndOtherKeysBeepButStore) {
    keys().scan(platform::SCAN_UP);                // entry 1 stays entry 1
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.label_setup_step, 1);

    s.setups = {};
    enter(3);
    retype("9").scan(platform::SCAN_PGUP);  // stored, with a beep, same entry
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.setups.label_setup[4], "9");
    EXPECT_EQ(s.label_setup_step, 4);
    EXPECT_EQ(error_beeps(), 1);

    s.setups = {};
    for (int i = 0; i < 9; ++i) keys().scan(platform::SCAN_DOWN);  // Down on 7 stays 7
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.label_setup_step, 7);
    EXPECT_EQ(rig.printer.output, "") << "only Enter starts printing";
}

TEST_F(PrintCommandsTest, NamingAnotherFileRetrievesIt) {
    const std::string club = rig.disk.bytes("A:CLUB");
    rig.disk.bytes("A:OTHER") = club;
    rig.disk.bytes("A:LETTER.TXT") = "Dear BLANK\r\n";

    retype("MISSING", 12).enter();  // cannot be opened: the file in memory stays
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.areas.message_showing, 60);
    EXPECT_EQ(s.names.file_name, "A:CLUB");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(entry_shown(1, 14), padded("A:CLUB", 14));
    EXPECT_EQ(s.label_setup_step, 1);

    keys().keys.clear();
    retype("letter.txt", 12).enter();  // not a name file: none in memory
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.areas.message_showing, 70);
    EXPECT_EQ(s.names.file_state, NO_FILE);

    keys().keys.clear();
    retype("other", 12).enter();
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.names.file_name, "A:OTHER");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(s.names.name_count, 3);
    EXPECT_EQ(s.label_setup_step, 2);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club);

    // Typed without its drive, and with blanks around it: on the field's drive.
    keys().keys.clear();
    s.label_setup_step = 0;
    keys().scan(platform::SCAN_LEFT).scan(platform::SCAN_LEFT);
    retype(" club ", 14).enter();
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.names.file_name, "A:CLUB");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(entry_shown(1, 14), padded("A:CLUB", 14));

    // Another drive typed behind the one in the field takes its place.
    keys().keys.clear();
    s.label_setup_step = 0;
    rig.disk.bytes("B:OTHER") = club;
    keys().type("B:OTHER").enter();
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(s.names.file_name, "B:OTHER");
    EXPECT_EQ(entry_shown(1, 14), padded("B:OTHER", 14));
}

// ---- the print menu

TEST_F(PrintCommandsTest, OneLabelEachPInZipOrderThenTheNextSet) {
    enter(4);
    retype("2", 3).enter();  // two sets
    enter(2);
    menu("pppppppp");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, BROWN + ADAMS + COLE + BROWN + ADAMS + COLE);
    EXPECT_TRUE(keys().keys.empty()) << "the eighth P ended the command";
    expect_ended_with("6 Labels Printed");
    EXPECT_EQ(rig.console.text_at(22, 20, 7), "Printed");

    // Back in alphabetical order, on the name that stood first in zip order.
    EXPECT_EQ(name_at(1), "Ann Adams");
    EXPECT_EQ(name_at(3), "Cat Cole");
    EXPECT_EQ(name_at(s.editor.current_pos), "Bob Brown");
    EXPECT_EQ(s.label_setup_step, 0);
}

TEST_F(PrintCommandsTest, NonStopPrintsEverySetWithoutTheMenu) {
    enter(4);
    retype("2", 3).enter();
    enter(2);
    menu("n");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, BROWN + ADAMS + COLE + BROWN + ADAMS + COLE);
    expect_ended_with("6 Labels Printed");
}

TEST_F(PrintCommandsTest, AlphabeticalOrderAndOnlyTheSelected) {
    enter(1).type("n").enter();                                   // USE ALL NAMES: N
    keys().type("kz62704").enter().enter().enter().type("x");    // Adams alone
    keys().type("n").enter();                                     // ZIP CODE ORDER: N
    enter(4);
    menu("n");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, ADAMS);
    expect_ended_with("1 Label Printed");

    // With nobody selected the P that ends the only set ends the command,
    // and says why nothing was printed.
    s.setups = {};
    settle();
    enter(1).type("n").enter();
    keys().type("kx");
    enter(5);
    menu("p");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, "");
    expect_ended_with("NO NAMES SELECTED");
    EXPECT_EQ(error_beeps(), 1);
}

TEST_F(PrintCommandsTest, EachSetWithoutASelectedNameSaysSo) {
    // Two sets, nobody selected.
    auto set_up = [&] {
        settle();
        keys().keys.clear();
        enter(1).type("n").enter();
        keys().type("kx");
        enter(2);
        retype("2", 3).enter();
        enter(2);
    };
    set_up();
    menu("p");  // the first set ends: the menu again, with the message
    EXPECT_EQ(labels(), std::nullopt);
    EXPECT_EQ(message_line(), "NO NAMES SELECTED");
    EXPECT_EQ(error_beeps(), 1);
    EXPECT_EQ(rig.console.text_at(24, 53, 17), "SELECT BY LETTER:");

    set_up();
    menu("pp");  // the last set ends the command
    EXPECT_EQ(labels(), MenuReturn::prompt);
    expect_ended_with("NO NAMES SELECTED");
    EXPECT_EQ(error_beeps(), 2);
    EXPECT_EQ(rig.printer.output, "");
}

TEST_F(PrintCommandsTest, ReprintChangeAndLeave) {
    enter(7);
    menu("r");  // nothing printed yet: an error beep, nothing else
    menu("prR");
    menu("c");
    enter(7);
    menu("p\x1B");
    EXPECT_EQ(labels(), MenuReturn::redraw);
    EXPECT_EQ(rig.printer.output, BROWN + BROWN + BROWN + BROWN) << "C starts again at the first name";
    EXPECT_EQ(error_beeps(), 1);

    for (auto out : {"X", "F6"}) {
        settle();
        enter(7);
        if (std::string(out) == "F6") {
            keys().when_waiting().fkey(6);
        } else {
            menu(out);
        }
        EXPECT_EQ(labels(), MenuReturn::redraw) << out;
    }
}

TEST_F(PrintCommandsTest, EscCutsANonStopLabelOffAndTheMenuComesBack) {
    enter(7);
    menu("n");
    keys().esc();  // while the first label prints
    menu("rx");    // the cut label again, in full
    EXPECT_EQ(labels(), MenuReturn::redraw);
    EXPECT_EQ(rig.printer.output, padded("Bob Brown", 30) + CRLF + BROWN);
}

TEST_F(PrintCommandsTest, PrinterProblemBringsTheMenuBackAndRPrintsTheLabelAgain) {
    rig.printer.fail_at_byte = static_cast<long>(BROWN.size()) + 40;  // in the second label
    enter(7);
    menu("pprpp");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    // The torn line is ended before the label is printed again.
    EXPECT_EQ(rig.printer.output, BROWN + ADAMS.substr(0, 40) + CRLF + ADAMS + COLE);
    EXPECT_EQ(error_beeps(), 1);
    expect_ended_with("3 Labels Printed");
}

// PRINTER PROBLEM stays up while printouts fail, and goes with the first
// one that is printed in full.
TEST_F(PrintCommandsTest, APrintoutThatSucceedsClearsThePrinterProblem) {
    struct Case {
        const char* keys;
        bool fail_always;
        int message;  // showing when the print menu waits again
    };
    for (const Case& c : {Case{"pp", false, 80}, Case{"ppr", false, 0}, Case{"ppp", false, 0},
                          Case{"pr", true, 80}}) {
        SCOPED_TRACE(c.keys);
        settle();
        keys().keys.clear();
        rig.printer.fail_writes = c.fail_always;
        rig.printer.fail_at_byte = c.fail_always ? -1 : static_cast<long>(BROWN.size()) + 40;
        enter(7);
        menu(c.keys);
        EXPECT_EQ(labels(), std::nullopt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(rig.console.text_at(20, 18, 15), c.message == 80 ? "PRINTER PROBLEM" : std::string(15, ' '));
    }
    rig.printer.fail_writes = false;
}

// The count leaves out a label that a failure cut off and that was not
// printed again.
TEST_F(PrintCommandsTest, ALabelCutOffAndNotPrintedAgainIsNotCounted) {
    rig.printer.fail_at_byte = static_cast<long>(BROWN.size()) + 40;
    enter(7);
    menu("pppp");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, BROWN + ADAMS.substr(0, 40) + CRLF + COLE) << "P goes on after the label that failed";
    expect_ended_with("2 Labels Printed");
}

TEST_F(PrintCommandsTest, NonStopFailureGoesBackToTheLabelItCutOff) {
    // With margin 40 every label line is 72 characters long.
    auto line = [](const std::string& text) { return blanks(40) + padded(text, 30) + CRLF; };
    const std::string brown = line("Bob Brown") + line("2 B Street") + line("") + line("Albany, NY 12207") + " \r\n \r\n";
    const std::string adams =
        line("Ann Adams") + line("1 A Street") + line("") + line("Springfield, IL 62704") + " \r\n \r\n";
    const std::string cole = line("Cat Cole") + line("3 C Street") + line("") + line("Zenith, CA 90210") + " \r\n \r\n";
    // Non-stop output is held for larger writes: the failure comes out only
    // when the printout is handed over, in the first line of the second label.
    rig.printer.fail_at_byte = static_cast<long>(brown.size()) + 60;
    enter(6);
    retype("40", 2).enter();
    menu("n");
    menu("rpp");
    EXPECT_EQ(labels(), MenuReturn::prompt);
    expect_ended_with("3 Labels Printed");
    // R prints that label again; only the 60 characters that got through
    // count on the line, so its first line starts a new one.
    EXPECT_EQ(rig.printer.output, brown + adams.substr(0, 60) + CRLF + adams + cole);
    EXPECT_EQ(error_beeps(), 1);
}

// Non-stop printing reads the names ahead; a name that cannot be read
// still stops the printout at its own label, with the disk's message.
TEST_F(PrintCommandsTest, NonStopReadFailureStopsAtItsLabel) {
    std::vector<NameRecord> names;
    std::string expected;
    for (int i = 1; i <= 40; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        names.push_back(name_of("Person " + n, n + " Main Street", "Town, ST 100" + n));
        if (i < 30) expected += label("Person " + n, n + " Main Street", "Town, ST 100" + n);
    }
    load_file(names);  // slot i holds Person i
    rig.disk.unreadable_record("A:CLUB", record_number_of_slot(30), platform::ERR_MEDIA);
    enter(7);
    menu("n");
    EXPECT_EQ(labels(), std::nullopt) << "the print menu waits";
    EXPECT_EQ(rig.printer.output, expected) << "the labels before it, whole; nothing of it";
    EXPECT_EQ(s.areas.message_showing, 64);
    EXPECT_EQ(error_beeps(), 1);
}

// ---- form letters

class LetterCommandTest : public PrintCommandsTest {
protected:
    void put_letter(const std::string& bytes) { rig.disk.bytes("A:LETTER.TXT") = bytes; }
    // Through the set-up with LINES TO USE as given and the letter named.
    void set_up(const std::string& digits) {
        enter(3);
        retype(digits).enter();
        keys().type("LETTER.TXT").enter();
    }
};

TEST_F(LetterCommandTest, LettersForTheSelectedNamesOneAPage) {
    put_letter("BLANK\r\n\r\nDear BLANK,\r\n");
    EXPECT_EQ(letters(), std::nullopt);
    EXPECT_EQ(rig.console.text_at(8, 53, 18), "FORM LETTER SET-UP");
    EXPECT_EQ(entry_shown(5, 14), padded("A:", 14)) << "the drive of the name file";

    keys().keys.clear();
    set_up("15");
    keys().enter();
    menu("n");
    EXPECT_EQ(letters(), MenuReturn::prompt);
    EXPECT_EQ(rig.printer.output, "Bob Brown\r\n\r\nDear ,\r\n\f\r\nAnn Adams\r\n\r\nDear ,\r\n\f\r\n"
                                  "Cat Cole\r\n\r\nDear ,\r\n\f\r\n");
    expect_ended_with("3 Letters Printed");
    EXPECT_EQ(s.setups.letter_setup[5], "A:LETTER.TXT") << "kept for the next use";
}

TEST_F(LetterCommandTest, TheCountOfPlaceholdersMustMatchTheDigits) {
    struct Case {
        const char* letter;
        const char* digits;
        int message;
        std::string first_line;  // of the message
        std::string counts;      // rows 22 and 23 from column 26
    };
    const std::vector<Case> cases = {
        {"BLANK BLANK\rBLANK\rBLANK BLANK\r", "1234", 73, "Less LINES-TO-USE than BLANKS in Letter", " 5 4"},
        {"BLANK BLANK\rBLANK\rBLANK BLANK\r", "123456", 73, "More LINES-TO-USE than BLANKS in Letter", " 5 6"},
        {"no placeholder\r", "1", 72, "LETTER FILE MISSING 'BLANKs'", ""},
        {"", "1", 72, "LETTER FILE MISSING 'BLANKs'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        s.setups = {};
        settle();
        keys().keys.clear();
        put_letter(c.letter);
        set_up(c.digits);
        EXPECT_EQ(letters(), std::nullopt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        const int col = c.message == 73 ? 4 : 15;
        EXPECT_EQ(rig.console.text_at(20, col, static_cast<int>(c.first_line.size())), c.first_line);
        if (!c.counts.empty()) {
            EXPECT_EQ(rig.console.text_at(22, 26, 2) + rig.console.text_at(23, 26, 2), c.counts);
        }
        EXPECT_EQ(error_beeps(), 1);
        EXPECT_EQ(s.letter_setup_step, 4) << "back to LINES TO USE, the message still up";
    }
}

TEST_F(LetterCommandTest, LinesToUseChangedAfterTheCheckIsCheckedAgain) {
    put_letter("BLANK\r");
    set_up("1");
    keys().scan(platform::SCAN_UP).scan(platform::SCAN_UP);  // back to LINES TO USE
    retype("12").enter().enter();  // through the letter file, which is checked again
    EXPECT_EQ(letters(), std::nullopt);
    EXPECT_EQ(s.areas.message_showing, 73);
    EXPECT_EQ(rig.printer.output, "");
}

TEST_F(LetterCommandTest, FilesThatAreNoLettersAreRefused) {
    const std::string line127(127, 'x');
    struct Case {
        std::string bytes;  // of A:LETTER.TXT; empty: no such file
        int message;        // 0: accepted
    };
    const std::vector<Case> cases = {
        {line127 + "\r\nBLANK\r\n", 0},
        {line127 + "x\r\nBLANK\r\n", 71},
        {std::string(300000, 'B'), 71},
        {"", 60},
    };
    for (const auto& c : cases) {
        s.setups = {};
        settle();
        keys().keys.clear();
        if (c.bytes.empty()) {
            rig.disk.files.erase("A:LETTER.TXT");
        } else {
            put_letter(c.bytes);
        }
        set_up("1");
        EXPECT_EQ(letters(), std::nullopt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(s.letter_setup_step, c.message == 0 ? 6 : 5);
        EXPECT_EQ(s.setups.letter_setup[5], "A:LETTER.TXT") << "the name is kept either way";
        if (c.message != 0) {
            EXPECT_EQ(entry_shown(5, 14), padded("A:LETTER.TXT", 14));
        }
    }
}

TEST_F(LetterCommandTest, RefusedEntriesAreSilent) {
    enter(1);
    keys().type("Q").enter();
    EXPECT_EQ(letters(), std::nullopt);
    EXPECT_TRUE(rig.sound.tones.empty());
    EXPECT_EQ(s.letter_setup_step, 2);
    EXPECT_EQ(rig.console.text_at(11, 66, 1), "Q");

    keys().keys.clear();
    s.setups = {};
    enter(3);
    retype("LIST").enter();  // no listing for letters
    EXPECT_EQ(letters(), std::nullopt);
    EXPECT_EQ(s.letter_setup_step, 4);
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(LetterCommandTest, EscCutsTheLetterWithoutAFormFeedAndRStartsItAgain) {
    put_letter("Dear BLANK,\r\nsecond\r\n");
    set_up("1");
    keys().enter();
    menu("r");  // nothing printed yet
    menu("n");
    keys().esc();
    menu("rpx");
    EXPECT_EQ(letters(), MenuReturn::redraw);
    EXPECT_EQ(rig.printer.output, "Dear Bob Brown,\r\n"
                                  "Dear Bob Brown,\r\nsecond\r\n\f\r\n"
                                  "Dear Ann Adams,\r\nsecond\r\n\f\r\n");
    EXPECT_EQ(error_beeps(), 1);
}

// A letter "file" far bigger than any letter, on a real disk: it is read
// only as far as its first line.
TEST(LetterFileOnDisk, HugeFilesAreNoLetters) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kva-letter-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    {
        std::ofstream big(folder / "BIG.TXT", std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 20; ++i) big << chunk;  // 20 MB without a line end
    }
    TestRig fakes;
    platform::PosixDisk disk(platform::DriveFolders{folder.string()});
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                disk,          fakes.printer,  fakes.memory};
    Session s(platform);
    auto& keys = fakes.keyboard;
    for (int i = 0; i < 3; ++i) keys.enter();
    for (int i = 0; i < 9; ++i) keys.scan(platform::SCAN_DEL);
    keys.type("1").enter();
    keys.type("BIG.TXT").enter();
    try {
        commands::run_letters(s);
    } catch (const ScriptEnd&) {
    }
    EXPECT_EQ(s.areas.message_showing, 71);
    EXPECT_EQ(s.letter_setup_step, 5);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kva::test
