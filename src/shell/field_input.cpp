#include "shell/field_input.h"

#include <algorithm>
#include <string_view>

#include "session.h"
#include "shell/errors.h"

namespace kva::shell {

namespace {

using platform::Key;

// The code an extended key ends input with, or 0 when it has none.
KeyCode code_of_scan(std::uint8_t scan) {
    if (scan >= platform::SCAN_F1 && scan <= platform::SCAN_F10) return 29 - scan;
    switch (scan) {
        case platform::SCAN_HOME: return KEY_HOME;
        case platform::SCAN_UP: return KEY_UP;
        case platform::SCAN_PGUP: return KEY_PGUP;
        case platform::SCAN_LEFT: return KEY_LEFT;
        case platform::SCAN_RIGHT: return KEY_RIGHT;
        case platform::SCAN_END: return KEY_END;
        case platform::SCAN_DOWN: return KEY_DOWN;
        case platform::SCAN_PGDN: return KEY_PGDN;
        default: return 0;
    }
}

// Every printable CP437 character is typed into a field: ASCII from the
// blank to "~" and the accented letters, signs and box characters above
// 127 (the terminal hands over what it can turn into CP437). 127 and the
// control codes are keys, not text.
bool is_typed_character(std::uint8_t c) { return c >= 32 && c != 127; }

void set_shape(Session& s, bool insert) {
    const InputState& in = s.input;
    s.io.console.set_cursor_shape(insert ? in.cursor_insert_start : in.cursor_normal_start, in.cursor_end);
}

// The cursor is visible only while the program waits for the key.
Key next_key(Session& s) {
    forget_device_causes(s);
    s.io.console.show_cursor(true);
    Key k = wait_for_key(s);
    s.io.console.show_cursor(false);
    s.input.last_key = k.extended ? std::string{'\0', static_cast<char>(k.code)}
                                  : std::string(1, static_cast<char>(k.code));
    return k;
}

KeyCode single_key(Session& s) {
    InputState& in = s.input;
    for (;;) {
        set_shape(s, false);  // single keys always wait under the normal cursor
        Key k = next_key(s);
        if (k.extended) {
            KeyCode code = code_of_scan(k.code);
            if (code < 0) return code;
            continue;  // Ins, Del and keys without a code are not answers
        }
        in.field_text = in.last_key;
        if (k.code > 31) s.io.console.echo(in.field_text);
        if (k.code == platform::CHAR_ESC) return KEY_F6;
        return k.code;
    }
}

class Field {
public:
    explicit Field(Session& s)
        : s_(s), in_(s.input), row_(s.io.console.cursor_row()), width_(in_.field_length < 0 ? -in_.field_length : in_.field_length) {}

    KeyCode run() {
        start();
        for (;;) {
            KeyCode code = 0;
            if (handle(wait(), code)) return code;
        }
    }

private:
    std::size_t at() const { return static_cast<std::size_t>(in_.cursor_index - 1); }
    std::size_t width() const { return static_cast<std::size_t>(width_); }

    void place_cursor() { s_.io.console.set_cursor(row_, in_.field_start_col + in_.cursor_index - 1); }

    void start() {
        in_.field_start_col = s_.io.console.cursor_col();
        if (in_.cursor_index == 0) in_.cursor_index = 1;
        if (in_.field_length < 0) {
            // The caller has shown the text; a longer one is cut to the field.
            in_.field_text.resize(width(), ' ');
            if (in_.cursor_index > width_) in_.cursor_index = width_;
        } else {
            in_.field_text.assign(width(), ' ');
            in_.insert_mode = false;
            set_shape(s_, false);
            in_.cursor_index = 1;
            s_.io.console.echo(in_.field_text);
        }
    }

    Key wait() {
        place_cursor();
        set_shape(s_, in_.insert_mode);
        return next_key(s_);
    }

    // Shows the field from the cursor position to its end.
    void redraw_rest() { s_.io.console.echo(std::string_view(in_.field_text).substr(at())); }

    void type(char c) {
        if (in_.insert_mode) {
            in_.field_text.insert(at(), 1, c);
            in_.field_text.resize(width());
            redraw_rest();
        } else {
            in_.field_text[at()] = c;
            s_.io.console.echo(std::string_view(&c, 1));
        }
        in_.field_changed = true;
        if (in_.cursor_index < width_) ++in_.cursor_index;
    }

    void backspace() {
        in_.field_changed = true;
        in_.field_text[at()] = ' ';
        s_.io.console.echo(" ");
        if (in_.cursor_index > 1) --in_.cursor_index;
    }

    void del() {
        in_.field_changed = true;
        if (in_.cursor_index == width_) {
            in_.field_text[at()] = ' ';
            s_.io.console.echo(" ");
            return;
        }
        in_.field_text.erase(at(), 1);
        in_.field_text.push_back(' ');
        redraw_rest();
    }

    void toggle_insert() {
        in_.insert_mode = !in_.insert_mode;
        set_shape(s_, in_.insert_mode);
    }

    // True when the key ends input; its code is then in code.
    bool handle(Key k, KeyCode& code) {
        if (!k.extended) {
            std::uint8_t c = k.code;
            if (is_typed_character(c) || (c == platform::CHAR_ESC && in_.esc_is_text)) {
                type(static_cast<char>(c));
            } else if (c == platform::CHAR_BACKSPACE) {
                backspace();
            } else if (c == platform::CHAR_ENTER) {
                in_.insert_mode = false;
                code = KEY_ENTER;
                return true;
            } else if (c == platform::CHAR_ESC) {
                code = KEY_F6;
                return true;
            } else if (c == platform::CHAR_TAB) {
                in_.cursor_index = std::min(in_.cursor_index + 5, width_);
            }
            return false;
        }
        switch (k.code) {
            case platform::SCAN_LEFT:
                if (in_.cursor_index > 1) {
                    --in_.cursor_index;
                    return false;
                }
                break;
            case platform::SCAN_RIGHT:
                if (in_.cursor_index < width_) {
                    ++in_.cursor_index;
                    return false;
                }
                break;
            case platform::SCAN_DEL:
                del();
                return false;
            case platform::SCAN_INS:
                toggle_insert();
                return false;
            default:
                break;
        }
        code = code_of_scan(k.code);
        return code < 0;
    }

    Session& s_;
    InputState& in_;
    int row_;
    int width_;
};

}  // namespace

void set_cursor_shapes(Session& s, bool monochrome) {
    InputState& in = s.input;
    in.cursor_normal_start = monochrome ? 11 : 7;
    in.cursor_insert_start = monochrome ? 8 : 4;
    in.cursor_end = monochrome ? 12 : 7;
}

KeyCode input_field(Session& s) {
    if (!s.input.insert_mode) set_shape(s, false);
    s.input.field_changed = false;
    if (s.input.field_length == 0) return single_key(s);
    return Field(s).run();
}

}  // namespace kva::shell
