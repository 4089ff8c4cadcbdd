#pragma once
// The fixed screen layout and its areas: title box, name editing area,
// message area, multi-use area, selection marker and counters line.
#include <string_view>

#include "shell/messages.h"

namespace kva { struct Session; }

namespace kva::shell {

struct AreaState {
    int message_showing = 0;
    int multi_use_showing = 0;
    int multi_use_lower_showing = 0;
};

void draw_box(Session& s, std::string_view spec);  // "RRCCrrcc"
void draw_layout(Session& s);
void show_message(Session& s, int n);
inline void show_message(Session& s, Message m) { show_message(s, number(m)); }
// One line of outside text (UTF-8, as the system gave it) under the
// message now showing: on row 21, which no message uses, cut to the width
// of the message area. It goes when the message goes.
void show_message_cause(Session& s, std::string_view cause);
void show_multi_use(Session& s, int n);
// below_setup_entries: a set-up shows its entries, and the lower area
// begins a row further down.
void show_multi_use_lower(Session& s, int n, bool below_setup_entries);
void clear_prompt_rows(Session& s);
// The selection marker: SELECTED FOR PRINTING, or blanks.
void show_selection_marker(Session& s, bool selected);
// The counters line: OF names NAMES selected SELECTED.
void show_counters_line(Session& s, int names, int selected);
void show_opening(Session& s);

}  // namespace kva::shell
