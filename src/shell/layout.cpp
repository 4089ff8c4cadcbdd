/*
 * Draws the boxes of the main screen, fills and wipes the areas inside them, and plays the
 * opening. Text goes out through print_at at row * 100 + column. The message and multi-use areas
 * keep the number of the text they show in s.areas, so a show call wipes only when something is
 * there, and 0 just wipes.
 */
#include "shell/layout.h"

#include "shell/errors.h"

#include <algorithm>
#include <string>

#include "text/cp437.h"
#include "session.h"

namespace kva::shell {

namespace {

constexpr const char* TITLE_TEXT = "KORVELLA   Mailing lists, labels, listings and form letters";
constexpr const char* SELECTED_MARKER = "  SELECTED FOR PRINTING  ";
constexpr int OPENING_PAUSE_MS = 15;  // T: the whole opening takes about two seconds
constexpr std::size_t MESSAGE_WIDTH = 43;  // columns 2-44 of rows 20-24
// Row 21 lies within the rows show_message blanks, so the cause goes away with its message.
constexpr ScreenPos CAUSE_POS = 2102;

int two_digits(std::string_view spec, std::size_t at) {
    return (spec[at] - '0') * 10 + (spec[at + 1] - '0');
}

void blank_rows(Session& s, int first_row, int last_row, int col, int width) {
    std::string blanks(static_cast<std::size_t>(width), ' ');
    for (int row = first_row; row <= last_row; ++row) print_at(s, row * 100 + col, blanks);
}

// A number as BASIC prints it in a field: a blank for the sign, the digits,
// padded on the left to five characters.
std::string counter(int n) {
    // 7 becomes "    7" and 1234 " 1234"; 12345 takes six characters and widens the line.
    std::string t = (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n);
    if (t.size() < 5) t.insert(0, 5 - t.size(), ' ');
    return t;
}

// A key pressed during the opening ends it; the key is kept for the menu.
bool key_ends_opening(Session& s) {
    // key_waiting hands back a key already kept before it polls the keyboard, so this assignment
    // loses none.
    s.typed_ahead = key_waiting(s);
    return s.typed_ahead.has_value();
}

// Pauses for ms in steps of at most the opening's T, looking for a key
// between them; true when a key came.
bool opening_pause(Session& s, int ms) {
    for (int left = ms; left > 0; left -= OPENING_PAUSE_MS) {
        pause(s, std::min(left, OPENING_PAUSE_MS));
        if (key_ends_opening(s)) return true;
    }
    return false;
}

}  // namespace

void draw_box(Session& s, std::string_view spec) {
    int top = two_digits(spec, 0), left = two_digits(spec, 2);
    int bottom = two_digits(spec, 4), right = two_digits(spec, 6);
    // Top, left, bottom, right: "05011745" runs from column 1 to 45, leaving 43 for the rule.
    // Right must exceed left, or the size wraps round.
    std::string rule(static_cast<std::size_t>(right - left - 1), '\xC4');
    print_at(s, top * 100 + left, "\xDA" + rule + "\xBF");
    for (int row = top + 1; row < bottom; ++row) {
        print_at(s, row * 100 + left, "\xB3");
        print_at(s, row * 100 + right, "\xB3");
    }
    print_at(s, bottom * 100 + left, "\xC0" + rule + "\xD9");
}

void draw_layout(Session& s) {
    s.io.console.clear(s.io.console.colours());
    draw_box(s, "01010380");
    print_at(s, 207, TITLE_TEXT);
    draw_box(s, "05011745");
    draw_box(s, "19012545");
    draw_box(s, "05472580");
    // Overwrites side cells of the boxes, so it must follow draw_box.
    print_at(s, 701, "\xC3" + std::string(43, '\xC4') + "\xB4");
    print_at(s, 747, "\xC3" + std::string(32, '\xC4') + "\xB4");
    print_at(s, 614, "NAME EDITING AREA");
    print_at(s, 656, "MULTI-USE AREA");
    show_text(s, 50);
}

void show_message(Session& s, int n) {
    if (s.areas.message_showing > 0) {
        blank_rows(s, 20, 24, 2, static_cast<int>(MESSAGE_WIDTH));
        s.areas.message_showing = 0;
    }
    if (n > 0) {
        show_text(s, n);
        s.areas.message_showing = n;
        // Replaces the number of the failure, which is why report_error picks its message before
        // calling here.
        s.error_code = 1;
    }
}

void show_message_cause(Session& s, std::string_view cause) {
    if (s.areas.message_showing == 0) return;
    // Converted before it is fitted, because fitted_cause counts bytes and a CP437 character is
    // one byte, one column.
    print_at(s, CAUSE_POS, fitted_cause(platform::outside_text_as_cp437(cause), MESSAGE_WIDTH));
}

void show_multi_use(Session& s, int n) {
    if (s.areas.multi_use_showing > 0) {
        blank_rows(s, 8, 24, 48, 32);
        s.areas.multi_use_showing = 0;
    }
    if (n > 0) {
        show_text(s, n);
        s.areas.multi_use_showing = n;
    }
}

void show_multi_use_lower(Session& s, int n, bool below_setup_entries) {
    // Starting at 19 spares row 18 when set-up entries stand above.
    int first_row = below_setup_entries ? 19 : 18;
    if (s.areas.multi_use_lower_showing > 0) {
        blank_rows(s, first_row, 24, 48, 32);
        s.areas.multi_use_lower_showing = 0;
    }
    if (n > 0) {
        show_text(s, n);
        s.areas.multi_use_lower_showing = n;
    }
}

void clear_prompt_rows(Session& s) { blank_rows(s, 22, 24, 48, 32); }

void show_selection_marker(Session& s, bool selected) {
    if (selected) {
        // Lasts for one print_at only, so it is set right before the text.
        s.screen.pending_attribute = s.screen.inverse_attribute;
        print_at(s, 1811, SELECTED_MARKER);
    } else {
        print_at(s, 1811, std::string(25, ' '));
    }
}

void show_counters_line(Session& s, int names, int selected) {
    s.screen.pending_attribute = s.screen.inverse_attribute;
    print_at(s, 1848, "  OF" + counter(names) + " NAMES" + counter(selected) + " SELECTED  ");
}

void show_opening(Session& s) {
    const int t = OPENING_PAUSE_MS;
    const std::string bar(60, '\xDB'), gap(60, ' ');
    s.io.console.clear(s.io.console.colours());
    if (key_ends_opening(s)) return;
    // The bars close in from rows 1 and 23, meet on row 12 at step 12 and end on rows 13 and 11,
    // with row 12 blank between them.
    for (int i = 1; i <= 13; ++i) {
        print_at(s, i * 100 + 11, bar);
        print_at(s, (24 - i) * 100 + 11, bar);
        if (i >= 2) {
            print_at(s, (i - 1) * 100 + 11, gap);
            print_at(s, (25 - i) * 100 + 11, gap);
        }
        if (opening_pause(s, t)) return;
    }
    // Two blocks cross on row 12 and stop at columns 60 and 21, either side of the name.
    for (int i = 11; i <= 60; ++i) {
        if (opening_pause(s, t * 4 / 5)) return;
        print_at(s, 1200 + i, "\xDB");
        print_at(s, 1200 + 81 - i, "\xDB");
        print_at(s, 1200 + i - 1, " ");
        print_at(s, 1200 + 82 - i, " ");
    }
    print_at(s, 1232, "KORVELLA");
    // The result does not matter at the end: a key pressed here is already in typed_ahead.
    opening_pause(s, t * 80);
}

}  // namespace kva::shell
