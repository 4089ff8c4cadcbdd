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
void show_multi_use_lower(Session& s, int n);
void clear_prompt_rows(Session& s);
// 0 redraw, 99 marker only, <0 select, >0 de-select the name at current_pos.
void update_selection_status(Session& s, int action);
void show_opening(Session& s);

}  // namespace kva::shell
