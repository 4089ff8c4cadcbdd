// Keeping a list across two runs of the program in a real terminal: C
// creates a file, names are typed and paged, F6 and S store them, X ends
// the program; the next run brings the file back with R and E shows the
// first name in alphabetical order. The file written is checked byte by
// byte against the record layout.
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/program_steps.h"
#include "e2e/tmux_screen.h"

namespace kva::e2e {
namespace {

// Where each field of the form is: its row, and its width on disk.
constexpr std::array<int, 9> FIELD_WIDTHS = {30, 30, 30, 30, 25, 25, 25, 25, 4};

using Name = std::array<std::string, 9>;  // NAME .. CODE as typed

// Typed in this order; in alphabetical order they are Adams, Jones, Smith.
const std::vector<Name> NAMES = {
    {"John Smith", "1 High Street", "", "Bath BA1 1AA", "Dear John", "01225 555 010", "choir", "tenor", "12"},
    {"Mary Adams", "2 Low Road", "Flat 3", "York YO1 7HH", "Dear Mary", "01904 555 020", "", "", "7"},
    {"Ann Jones", "3 Mill Lane", "", "Leeds LS1 4AP", "Dear Ann", "0113 555 030", "alto", "", ""},
};
const Name& SMITH = NAMES[0];
const Name& ADAMS = NAMES[1];
const Name& JONES = NAMES[2];

std::string padded(const std::string& text, int width) {
    std::string t = text;
    t.resize(static_cast<std::size_t>(width), ' ');
    return t;
}

class KeepAList : public ::testing::Test {
protected:
    static void expect_form_shows(TmuxScreen& screen, const Name& name) {
        ASSERT_TRUE(screen.wait_for_text(8, FORM_COL, padded(name[0], 30))) << screen.dump();
        for (int f = 0; f < 9; ++f)
            EXPECT_EQ(screen.text_at(8 + f, FORM_COL, FIELD_WIDTHS[static_cast<std::size_t>(f)]),
                      padded(name[static_cast<std::size_t>(f)], FIELD_WIDTHS[static_cast<std::size_t>(f)]))
                << "field " << f + 1 << "\n" << screen.dump();
    }

    // Types a name into the blank form, Enter after every field; Enter on
    // CODE stores it and gives a blank form for the next one.
    static void type_name(TmuxScreen& screen, const Name& name) {
        ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
        ASSERT_EQ(screen.text_at(8, FORM_COL, 30), std::string(30, ' ')) << screen.dump();
        for (const std::string& field : name) {
            if (!field.empty()) screen.type(field);
            screen.keys({"Enter"});
        }
        ASSERT_TRUE(screen.wait_until([&] {
            return screen.text_at(8, FORM_COL, 30) == std::string(30, ' ') && screen.cursor() == std::pair{8, FORM_COL};
        })) << screen.dump();
    }

    std::string file_bytes(const char* name) {
        std::ifstream in(folder.drive() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScratchFolder folder{"keep-a-list"};
};

// Bytes of a little-endian 16-bit slot number.
std::string slot_bytes(int slot) { return {static_cast<char>(slot & 0xFF), static_cast<char>(slot >> 8)}; }

TEST_F(KeepAList, CreateTypeStoreEndStartRetrieveAndEdit) {
    {
        TmuxScreen screen{folder};
        at_menu(screen);
        screen.keys({"c"});
        ASSERT_TRUE(screen.wait_for_text(23, 50, "NAME FOR")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A:")) << screen.dump();
        screen.type("club");
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.wait_for_text(20, 3, "F1 Add New Name(s)")) << screen.dump();
        for (const Name& name : NAMES) type_name(screen, name);

        // PgUp after adding shows the name before the last one added, in
        // alphabetical order; PgDn on the last name stays there.
        screen.keys({"PPage"});
        expect_form_shows(screen, ADAMS);
        screen.keys({"NPage"});
        expect_form_shows(screen, JONES);
        screen.keys({"NPage"});
        expect_form_shows(screen, SMITH);
        screen.keys({"NPage"});
        expect_form_shows(screen, SMITH);

        screen.keys({"F6"});
        ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();
        screen.keys({"x"});  // not yet: the names are not stored
        ASSERT_TRUE(screen.wait_for_text(22, 15, "STORE FIRST !!")) << screen.dump();
        screen.keys({"s"});
        ASSERT_TRUE(screen.wait_for_text(22, 14, "File Index Stored")) << screen.dump();
        screen.keys({"x"});
        ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
        screen.keys({"Space"});
        EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
        EXPECT_TRUE(screen.close_wrapper());
    }

    // The file: an index record and the three names in slots 1 to 3.
    const std::string file = file_bytes("CLUB");
    ASSERT_EQ(file.size(), 4u * 256u);
    const std::string index = file.substr(0, 256);
    EXPECT_EQ(index.substr(0, 13), slot_bytes(2) + "ADAMS" + "YO1 7H");
    EXPECT_EQ(index.substr(13, 13), slot_bytes(3) + "JONES" + "LS1 4A");
    EXPECT_EQ(index.substr(26, 13), slot_bytes(1) + "SMITH" + "BA1 1A");
    EXPECT_EQ(index.substr(39 + 2, 5), "|||||") << "the end marker";
    EXPECT_EQ(index.substr(247, 7), "NAME1.1");

    const std::string smith = file.substr(256, 256);  // slot 1 is record 2
    const int offsets[] = {0, 30, 60, 90, 120, 145, 170, 195, 220};
    for (int f = 0; f < 9; ++f)
        EXPECT_EQ(smith.substr(static_cast<std::size_t>(offsets[f]), static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(f)])),
                  padded(SMITH[static_cast<std::size_t>(f)], FIELD_WIDTHS[static_cast<std::size_t>(f)]))
            << "field " << f + 1;
    EXPECT_EQ(smith.substr(224, 2), "  ") << "the reserved bytes";
    EXPECT_EQ(smith.substr(226, 5), "SMITH");
    EXPECT_EQ(smith.substr(231, 6), "BA1 1A");
    EXPECT_EQ(file.substr(512 + 220, 4), "7   ") << "Mary Adams' CODE in slot 2";
    EXPECT_EQ(file.substr(768, 9), "Ann Jones");

    {
        TmuxScreen screen{folder};
        at_menu(screen);
        screen.keys({"r"});
        ASSERT_TRUE(screen.wait_for_text(23, 50, "EXISTING")) << screen.dump();
        ASSERT_TRUE(screen.wait_for_text(24, 50, "FILE NAME: A:")) << screen.dump();
        screen.type("club");
        screen.keys({"Enter"});
        ASSERT_TRUE(screen.wait_for_text(22, 8, "File Loaded - Press E to Edit")) << screen.dump();
        screen.keys({"e"});
        expect_form_shows(screen, ADAMS);
        EXPECT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
        screen.keys({"NPage"});
        expect_form_shows(screen, JONES);
        screen.keys({"F6"});
        ASSERT_TRUE(screen.wait_for_text(14, 49, "E - EDIT FILE")) << screen.dump();
        screen.keys({"x"});
        ASSERT_TRUE(screen.wait_for_text(20, 26, " PRESS <Space> FOR DOS PROMPT ")) << screen.dump();
        screen.keys({"Space"});
        EXPECT_EQ(screen.wait_for_exit(), "KVA-EXIT status=0 tty=same") << screen.dump();
        EXPECT_EQ(screen.program_stderr(), "");
    }
    EXPECT_EQ(file_bytes("CLUB"), file) << "looking at the names wrote nothing";
}

}  // namespace
}  // namespace kva::e2e
