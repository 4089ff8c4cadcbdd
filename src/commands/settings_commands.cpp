#include "commands/settings_commands.h"
#include "namefile/field_text.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "namefile/settings.h"
#include "text/decimal.h"
#include "shell/colours.h"
#include "shell/display.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "shell/text_and_sound.h"
#include "session.h"

namespace kva::commands {

namespace {

constexpr int COLOUR_PROMPTS = 9;
constexpr int TEXT_ROW = 23;
constexpr int BACKGROUND_ROW = 24;
constexpr int VALUE_COL = 67;
constexpr int COLOUR_FIELD_LENGTH = 3;
constexpr int COLOUR_CURSOR = 2;  // on the first digit
constexpr int HIGHEST_TEXT_COLOUR = 15;
constexpr int HIGHEST_BACKGROUND_COLOUR = 7;
constexpr shell::ScreenPos BEEPS_MESSAGE_POS = 2349;
// How long "BEEPS TURNED ON/OFF" stays up before the prompt is written over
// it; without the pause it could not be seen at all while the beeps are off.
constexpr int BEEPS_MESSAGE_MS = 1000;

// A number as the screen shows it: a blank (or a minus sign), then the digits.
std::string number_text(int n) { return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n); }

// The number a typed text begins with (after blanks: a sign, digits, a
// fraction, an exponent); 0 when it begins with none.
double number_at_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    std::string number;
    auto take_digits = [&] {
        std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') number += text[at++];
        return at > first;
    };
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) number += text[at++];
    bool digits = take_digits();
    if (at < text.size() && text[at] == '.') {
        number += text[at++];
        digits = take_digits() || digits;
    }
    if (!digits) return 0;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        std::string exponent = "e";
        std::size_t mark = at++;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) exponent += text[at++];
        std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') exponent += text[at++];
        if (at > first) number += exponent;
        else at = mark;
    }
    // A "+" leads no number that read_decimal takes; it changes nothing.
    if (number.front() == '+') number.erase(0, 1);
    const std::optional<platform::Decimal> value = platform::read_decimal(number);
    return value ? value->value : 0;
}

enum class Answer { value, empty, esc };

// One colour field: asks until the typed number is 0 to highest. The old
// value goes back into the field after a number out of range (the screen
// keeps what was typed until it is typed over).
Answer ask_colour(Session& s, int row, int old_value, int highest, int& value) {
    const std::string old_text = number_text(old_value);
    for (;;) {
        s.input.field_text = old_text;
        s.input.field_length = -COLOUR_FIELD_LENGTH;
        s.input.cursor_index = COLOUR_CURSOR;
        s.input.esc_is_text = false;
        s.io.console.set_cursor(row, VALUE_COL);
        if (shell::input_field(s) == shell::KEY_F6) return Answer::esc;
        std::string typed = s.input.field_text;
        if (namefile::trim_right(typed) == 0) return Answer::empty;
        const double number = platform::round_half_away(number_at_start(typed));
        if (number >= 0 && number <= highest) {
            value = static_cast<int>(number);
            return Answer::value;
        }
    }
}

}  // namespace

void choose_colours(Session& s) {
    namefile::Settings& st = s.settings;
    for (;;) {
        shell::clear_prompt_rows(s);
        shell::show_text(s, COLOUR_PROMPTS);
        shell::print_at(s, TEXT_ROW * 100 + VALUE_COL, number_text(st.text_colour));
        shell::print_at(s, BACKGROUND_ROW * 100 + VALUE_COL, number_text(st.background_colour));

        int text = 0, background = 0;
        Answer answer = ask_colour(s, TEXT_ROW, st.text_colour, HIGHEST_TEXT_COLOUR, text);
        if (answer == Answer::esc) return;
        if (answer == Answer::empty) continue;
        do {
            answer = ask_colour(s, BACKGROUND_ROW, st.background_colour, HIGHEST_BACKGROUND_COLOUR, background);
        } while (answer == Answer::empty);
        if (answer == Answer::esc) continue;
        if (background == text) {
            shell::beep_error(s);
            continue;
        }
        st.text_colour = text;
        st.background_colour = background;
        return;
    }
}

MenuReturn choose_screen_colours(Session& s) {
    choose_colours(s);
    shell::apply_colours(s);
    shell::draw_layout(s);
    namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    return MenuReturn::redraw;
}

MenuReturn switch_beeps(Session& s) {
    std::string message = "BEEPS TURNED ON ";
    if (s.settings.beeps_off != 0) {
        s.settings.beeps_off = 0;
    } else {
        s.settings.beeps_off = 1;
        message.replace(14, 2, "FF");
    }
    shell::print_at(s, BEEPS_MESSAGE_POS, message + "     ");
    s.io.console.flush();
    shell::beep_ok(s);
    pause(s, BEEPS_MESSAGE_MS);
    namefile::write_settings(s.io.disk, s.settings, s.names.file_name);
    return MenuReturn::prompt;
}

}  // namespace kva::commands
