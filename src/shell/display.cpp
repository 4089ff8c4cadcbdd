/*
 * Draws screen texts from a table: show_text walks the items after a numbered header, moving
 * text_row and text_col as it goes, and hands each text to print_at, which uses up the pending
 * attribute on it.
 */
#include "shell/display.h"

#include <charconv>

#include "shell/screen_text.h"
#include "session.h"

namespace kva::shell {

void print_at(Session& s, ScreenPos pos, std::string_view text) {
    s.io.console.put(pos / 100, pos % 100, text, s.screen.pending_attribute);
    s.screen.pending_attribute = s.screen.normal_attribute;
}

namespace {

int number_after(std::string_view item) {
    int n = 0;
    // Without digits n stays 0.
    std::from_chars(item.data() + 1, item.data() + item.size(), n);
    return n;
}

// "@r.cc": the row is the integer part, the column the two decimals.
void set_position(Session& s, std::string_view item) {
    // "@5.07" gives row 5, column 7, and so does "@5.7"; without a point the column is 0.
    std::string_view rest = item.substr(1);
    std::size_t point = rest.find('.');
    int row = 0, col = 0;
    std::from_chars(rest.data(), rest.data() + (point == std::string_view::npos ? rest.size() : point), row);
    if (point != std::string_view::npos)
        std::from_chars(rest.data() + point + 1, rest.data() + rest.size(), col);
    s.screen.text_row = row;
    s.screen.text_col = col;
}

}  // namespace

void show_text(Session& s, int n) {
    auto items = screen_text_items();
    std::size_t i = 0;
    while (i < items.size() && !(items[i].starts_with('#') && number_after(items[i]) >= n)) ++i;
    // The search takes the first header numbered n or higher, so headers must ascend; when none
    // qualifies, nothing is shown.
    for (++i; i < items.size(); ++i) {
        std::string_view item = items[i];
        if (item.starts_with('#')) return;
        if (item.starts_with('@')) {
            set_position(s, item);
            continue;
        }
        print_at(s, s.screen.text_row * 100 + s.screen.text_col, item);
        ++s.screen.text_row;
    }
}

}  // namespace kva::shell
