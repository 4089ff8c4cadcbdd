// Command X: refused with unstored changes; otherwise the farewell screen,
// the settings stored, the files closed, and any key ends the program.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/exit_command.h"
#include "commands/main_menu.h"
#include "namefile/name_index.h"
#include "support/fake_platform.h"
#include "version.h"

namespace kva::commands {
namespace {

using platform::Key;
using test::ScriptEnd;
using test::TestRig;

// The refusal test compares the whole recorded tone list with this, so an extra, missing or
// reordered tone fails it.
const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

std::string times(int n, const char* s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An 80-column row of blanks with the given texts at their columns.
std::string row_of(const std::vector<std::pair<int, std::string>>& pieces) {
    // Columns count from 1, as on the screen, hence the col - 1. Each piece replaces as many
    // blanks as it has bytes, so the row stays 80 long as long as no text runs past column 80.
    // Later pieces overwrite earlier ones.
    std::string row(80, ' ');
    for (const auto& [col, text] : pieces) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return row;
}

// The farewell screen as it must look, written out by hand.
std::vector<std::string> farewell_rows(char echoed) {
    const std::string V = "\xB3";
    // One corner, 52 line bytes and one corner make 54, so a border placed at column 14 ends at
    // column 67, where boxed() puts the right side.
    const std::string top = "\xDA" + times(52, "\xC4") + "\xBF";
    const std::string bottom = "\xC0" + times(52, "\xC4") + "\xD9";
    // Takes its pieces by value because it adds the two sides to them. The sides go in first, so a
    // text that is too long would overwrite the right one and show up in the comparison.
    auto boxed = [&](std::vector<std::pair<int, std::string>> pieces) {
        pieces.insert(pieces.begin(), {{14, V}, {67, V}});
        return row_of(pieces);
    };
    // Index 0 is screen row 1. Rows not assigned below stay blank, and the screen must be blank
    // there too.
    std::vector<std::string> rows(25, std::string(80, ' '));
    rows[1] = row_of({{14, top}});
    rows[2] = boxed({{16, "Thank you for using KORVELLA, the keyboard"}});
    rows[3] = boxed({{16, "mailing-list program for labels and letters."}});
    rows[4] = boxed({});
    rows[5] = boxed({{16, "Version " KVA_VERSION}});
    rows[6] = boxed({{16, "Register your copy and you will receive:"}});
    rows[7] = boxed({});
    rows[8] = boxed({{26, "- A Full Owners Manual."}});
    rows[9] = boxed({{26, "- The next Program Revision."}});
    rows[10] = boxed({{26, "- Newsletters announcing other"}});
    rows[11] = boxed({{28, "programs as they appear."}});
    rows[12] = row_of({{14, bottom}});
    rows[13] = row_of({{14, top}});
    rows[14] = boxed({{16, "Send Your Suggestions"}, {42, "Torvin Vask"}});
    rows[15] = boxed({{16, "---------------------->"}, {42, "  48 Larkspur Row #2"}});
    rows[16] = boxed({{16, "  Comments, Etc., to:"}, {42, "    Fenwick, ZZ  00000"}});
    rows[17] = row_of({{14, bottom}});
    // The echoed key lands in column 1 of screen row 20, the same row as the prompt.
    rows[19] = row_of({{1, std::string(1, echoed)}, {26, " PRESS <Space> FOR DOS PROMPT "}});
    return rows;
}

class ExitTest : public ::testing::Test {
protected:
    TestRig rig;
    // Must stay below rig: members are initialised in declaration order, and this binds to a part
    // of rig.
    Session& s = rig.session;
};

TEST_F(ExitTest, ShowsTheFarewellScreenAndEndsOnAKey) {
    s.settings.text_colour = 14;
    s.settings.background_colour = 1;
    // Matches the two settings above: background 1 * 16 + text 14 = 0x1E.
    s.screen.normal_attribute = 0x1E;
    s.screen.inverse_attribute = 0x61;
    rig.console.set_colours(0x1E);
    // Left over from before the exit. Row 22 is expected blank, so this proves that the old screen
    // is cleared.
    rig.console.put(22, 2, "A MESSAGE", 0x1E);
    rig.keyboard.type("Q");

    EXPECT_EQ(exit_program(s), MenuReturn::exit);

    const std::vector<std::string> expected = farewell_rows('Q');
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rig.console.row_text(row), expected[static_cast<std::size_t>(row - 1)]) << "row " << row;
    for (int col = 1; col <= 80; ++col) {
        // The prompt is 30 characters with its outer blanks, columns 26 to 55. The echoed key in
        // column 1 keeps the normal attribute.
        const bool prompt = col >= 26 && col <= 55;
        EXPECT_EQ(rig.console.attr_at(20, col), prompt ? 0x61 : 0x1E) << "column " << col;
    }
    EXPECT_EQ(rig.console.attr_at(3, 16), 0x1E);
    EXPECT_TRUE(rig.console.screen_kept);
    EXPECT_TRUE(rig.keyboard.keys.empty());
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(ExitTest, StoresTheSettingsAndClosesTheFiles) {
    s.names.file = rig.disk.open_records("B:CLUB");
    s.names.file_state = namefile::FILE_STORED;
    s.names.file_name = "B:CLUB";
    rig.printer.open();
    rig.keyboard.type(" ");

    exit_program(s);

    // Written at every exit, whether a setting changed or not.
    const std::string& line = rig.disk.bytes("KVA.DEF");
    // An assertion that stops the test, because substr(126) throws on a line shorter than 126
    // bytes.
    ASSERT_EQ(line.size(), 130u);
    EXPECT_EQ(line.substr(126), "B:\r\n");
    EXPECT_EQ(s.names.file, nullptr);
    EXPECT_FALSE(rig.printer.is_open());
}

TEST_F(ExitTest, AnyKeyWithACodeEndsTheWaitInsAndDelDoNot) {
    const std::vector<Key> enders = {Key::character(' '), Key::character('q'), Key::character(13),
                                     Key::character(27), Key::scan(platform::SCAN_F1),
                                     Key::scan(platform::SCAN_UP), Key::scan(platform::SCAN_PGDN)};
    for (const Key& ender : enders) {
        TestRig each;
        // Nine characters follow the ender. If Ins ended the wait, 11 keys would remain, and if
        // Del did, 10; exactly 9 means that the ender was read and nothing after it.
        each.keyboard.scan(platform::SCAN_INS).scan(platform::SCAN_DEL).press(ender).type("left over");
        EXPECT_EQ(exit_program(each.session), MenuReturn::exit) << int(ender.code);
        EXPECT_EQ(each.keyboard.keys.size(), 9u) << int(ender.code);
    }
}

TEST_F(ExitTest, WithUnstoredChangesItIsRefusedAndNothingIsWritten) {
    s.names.file = rig.disk.open_records("NAMES");
    s.names.file_state = namefile::FILE_CHANGED;
    rig.printer.open();

    // No key is scripted, so the refusal has to return without waiting for one.
    EXPECT_EQ(exit_program(s), MenuReturn::prompt);

    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
    EXPECT_FALSE(rig.disk.has("KVA.DEF"));
    EXPECT_NE(s.names.file, nullptr);
    EXPECT_TRUE(rig.printer.is_open());
    EXPECT_FALSE(rig.console.screen_kept);
}

TEST_F(ExitTest, AFailingSettingsWriteDoesNotStopTheFarewell) {
    // Set before the exit, so the settings write fails; the farewell must still appear, with no
    // error tone.
    rig.disk.fail_always(platform::ERR_WRITE_PROTECTED);
    rig.keyboard.type(" ");
    EXPECT_EQ(exit_program(s), MenuReturn::exit);
    EXPECT_EQ(rig.console.text_at(20, 26, 30), " PRESS <Space> FOR DOS PROMPT ");
    EXPECT_TRUE(rig.sound.tones.empty());
}

TEST_F(ExitTest, XAtTheMenuEndsTheProgramAfterTheFarewell) {
    rig.keyboard.type("x");
    // The menu uses up the only key, so the farewell's wait runs out of script and throws. The
    // screen can then be checked as it stood during the wait.
    EXPECT_THROW(run_program(s), ScriptEnd) << "waits on the farewell screen";
    EXPECT_EQ(rig.console.text_at(20, 26, 30), " PRESS <Space> FOR DOS PROMPT ");

    // A fresh rig, as the first run was cut off in mid-wait. Here the blank after the x ends the
    // wait and run_program returns normally.
    TestRig done;
    done.keyboard.type("x ");
    run_program(done.session);
    EXPECT_TRUE(done.console.screen_kept);
    EXPECT_TRUE(done.disk.has("KVA.DEF"));
}

}  // namespace
}  // namespace kva::commands
