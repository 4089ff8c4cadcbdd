#pragma once
// Steps that many end-to-end tests take through KORVELLA's screens: the
// main menu's prompt, a new file from C, a name typed on the blank form.
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "e2e/tmux_screen.h"

namespace kva::e2e {

// The column where the fields of the name form begin.
constexpr int FORM_COL = 14;

// The main menu, its cursor at the prompt.
inline void at_menu(TmuxScreen& screen) {
    ASSERT_TRUE(screen.wait_for_text(23, 49, "SELECT BY LETTER:")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(23, 67)) << screen.dump();
}

// C, the name typed as it is after the prompt's "A:", and the editor's blank form.
inline void create_file(TmuxScreen& screen, std::string_view name) {
    screen.keys({"c"});
    ASSERT_TRUE(screen.wait_for_text(24, 50, "NEW FILE: A:")) << screen.dump();
    screen.type(name);
    screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_for_text(20, 3, "F1 Add New Name(s)")) << screen.dump();
    ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
}

// Types a name and its first address line on the blank form; Enter on
// ADD1 and through to the end of the form stores it and gives a blank form.
inline void add_name(TmuxScreen& screen, std::string_view name, std::string_view add1) {
    ASSERT_TRUE(screen.wait_for_cursor(8, FORM_COL)) << screen.dump();
    screen.type(name);
    screen.keys({"Enter"});
    screen.type(add1);
    for (int i = 0; i < 8; ++i) screen.keys({"Enter"});
    ASSERT_TRUE(screen.wait_until([&] {
        return screen.text_at(8, FORM_COL, 30) == std::string(30, ' ') && screen.cursor() == std::pair{8, FORM_COL};
    })) << screen.dump();
}

}  // namespace kva::e2e
