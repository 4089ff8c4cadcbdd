#pragma once
// input_field: the program's only keyboard reader (single keys and
// one-line fields with overwrite and insert typing).
#include <string>

namespace kva { struct Session; }

namespace kva::shell {

using KeyCode = int;
constexpr KeyCode KEY_ENTER = 0;
constexpr KeyCode KEY_LEFT = -1;
constexpr KeyCode KEY_RIGHT = -2;
constexpr KeyCode KEY_UP = -10;
constexpr KeyCode KEY_DOWN = -11;
constexpr KeyCode KEY_PGUP = -12;
constexpr KeyCode KEY_PGDN = -13;
constexpr KeyCode KEY_HOME = -14;
constexpr KeyCode KEY_END = -15;
constexpr KeyCode KEY_F1 = -30;
constexpr KeyCode KEY_F2 = -31;
constexpr KeyCode KEY_F3 = -32;
constexpr KeyCode KEY_F4 = -33;
constexpr KeyCode KEY_F5 = -34;
constexpr KeyCode KEY_F6 = -35;  // also Esc
constexpr KeyCode KEY_F7 = -36;
constexpr KeyCode KEY_F8 = -37;
constexpr KeyCode KEY_F9 = -38;
constexpr KeyCode KEY_F10 = -39;

struct InputState {
    int field_length = 0;     // 0 single key; >0 new blank field; <0 edit field_text
    std::string field_text;   // the field's text (CP437)
    int cursor_index = 0;     // 1-based cursor position in the field
    int field_start_col = 0;  // screen column of the field's first character
    bool insert_mode = false;
    bool field_changed = false;
    bool esc_is_text = false;
    std::string last_key;     // one character, or NUL + scan code

    // Cursor shapes (scan lines), set at start from the display type.
    int cursor_normal_start = 7;
    int cursor_insert_start = 4;
    int cursor_end = 7;
};

// Sets the cursor shapes for a monochrome or a colour display.
void set_cursor_shapes(Session& s, bool monochrome);

KeyCode input_field(Session& s);

}  // namespace kva::shell
