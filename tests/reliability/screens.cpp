#include "reliability/screens.h"

#include <numeric>

#include "session.h"

namespace kva::reliability {

namespace {

using platform::Key;

Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }
Key sc(std::uint8_t code) { return Key::scan(code); }

KeyChoice keys(int weight, const char* name, Keys ks) {
    return {weight, name, [ks](Random&, Keys& out) { out.insert(out.end(), ks.begin(), ks.end()); }};
}
KeyChoice text(int weight, const char* name, std::string t) {
    return {weight, name, [t](Random&, Keys& out) {
                for (char c : t) out.push_back(ch(c));
            }};
}
// One character of set.
KeyChoice one_of(int weight, const char* name, std::string set) {
    return {weight, name, [set](Random& r, Keys& out) { out.push_back(ch(set[r() % set.size()])); }};
}
// One key of the list.
KeyChoice any_of(int weight, const char* name, Keys ks) {
    return {weight, name, [ks](Random& r, Keys& out) { out.push_back(ks[r() % ks.size()]); }};
}

const std::string LETTERS = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ,.-'*0123456789|{}";
// Code page 437 letters that a user of an accented keyboard types.
const std::string ACCENTED = "\x8E\x99\x9A\x84\x94\x81\xE1\x82\x8A\xA4\xA5\x80\x87";
const std::string CONTROLS = [] {
    std::string t;
    for (int c = 0; c < 32; ++c) t += static_cast<char>(c);
    return t + '\x7F';
}();

const Keys EDITOR_MOVES = {sc(platform::SCAN_UP), sc(platform::SCAN_DOWN), sc(platform::SCAN_HOME),
                           sc(platform::SCAN_END), sc(platform::SCAN_LEFT), sc(platform::SCAN_RIGHT),
                           ch(platform::CHAR_TAB)};
const Keys FIELD_EDITS = {sc(platform::SCAN_INS), sc(platform::SCAN_DEL), ch(platform::CHAR_BACKSPACE)};
const Keys ANY_SCAN = [] {
    Keys ks;
    for (std::uint8_t c : {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 1, 120})
        ks.push_back(sc(c));
    return ks;
}();

bool text_at(Rig& rig, int row, int col, std::string_view t) {
    return rig.console.text_at(row, col, static_cast<int>(t.size())) == t;
}
bool cursor_at(Rig& rig, int row, int col) {
    return rig.console.cursor_row() == row && rig.console.cursor_col() == col;
}

bool delete_question(Rig& rig) { return rig.session().areas.message_showing == 55 && cursor_at(rig, 24, 20); }
bool search_prompt(Rig& rig) { return rig.session().areas.message_showing == 52 && rig.console.cursor_row() == 22; }
bool file_name_prompt(Rig& rig) {
    return rig.console.cursor_row() == 24 && (text_at(rig, 23, 50, "EXISTING") || text_at(rig, 23, 50, "NAME FOR"));
}
bool editor_form(Rig& rig) {
    const int row = rig.console.cursor_row(), col = rig.console.cursor_col();
    return row >= 8 && row <= 16 && col >= 14 && col <= 44;
}
bool anything(Rig&) { return true; }

std::vector<KeyChoice> menu_keys() {
    std::vector<KeyChoice> out;
    for (const CommandRow& c : COMMANDS) {
        out.push_back(keys(c.weight * 3, c.name, {ch(c.letter)}));
        out.push_back(keys(c.weight, c.name, {ch(static_cast<char>(c.letter - 'A' + 'a'))}));
    }
    out.push_back(one_of(2, "other key", "AGHIJLPQTUVWYZ1 "));
    out.push_back(any_of(1, "extended key", ANY_SCAN));
    out.push_back(keys(1, "Esc", {ch(platform::CHAR_ESC)}));
    out.push_back(keys(1, "Enter", {ch(platform::CHAR_ENTER)}));
    return out;
}

}  // namespace

const std::vector<CommandRow> COMMANDS = {
    {'D', "directory", 1}, {'R', "retrieve", 5}, {'S', "store", 5}, {'N', "rename", 1},
    {'Z', "delete file", 1}, {'E', "edit", 10}, {'C', "create", 2}, {'K', "colours", 1},
    {'B', "beeps", 1}, {'M', "labels", 1}, {'F', "letters", 1}, {'O', "manual", 1},
    {'X', "exit", 1},
};

const std::vector<ScreenRow>& screen_table() {
    static const std::vector<ScreenRow> table = {
        {"main menu", menu_showing, menu_keys()},
        {"delete question",
         delete_question,
         {one_of(6, "yes", "yY"), one_of(2, "no", "nN q"), keys(1, "Esc", {ch(platform::CHAR_ESC)}),
          keys(1, "Enter", {ch(platform::CHAR_ENTER)}), any_of(1, "extended key", ANY_SCAN)}},
        {"search prompt",
         search_prompt,
         {one_of(10, "letter", "ABCDEFGHIJKLMNOPRSTWabcdejmprs "), keys(4, "Enter", {ch(platform::CHAR_ENTER)}),
          keys(1, "Esc", {ch(platform::CHAR_ESC)}), any_of(1, "extended key", ANY_SCAN)}},
        {"file name prompt",
         file_name_prompt,
         {text(6, "NAMES", "NAMES\r"), text(3, "OTHER", "OTHER\r"), text(1, "names on B:", "\b\bB:NAMES\r"),
          text(1, "a name too long", "LONGERTHAN8\r"), text(1, "a bad name", "A*B?\r"),
          text(1, "nothing", "\r"), keys(1, "Esc", {ch(platform::CHAR_ESC)}),
          one_of(2, "letter", "ABCNOTXY:.\\/"), any_of(1, "field key", FIELD_EDITS), any_of(1, "extended key", ANY_SCAN)}},
        {"name form",
         editor_form,
         {one_of(60, "letter", LETTERS), one_of(2, "accented letter", ACCENTED), one_of(1, "control", CONTROLS),
          keys(14, "Enter", {ch(platform::CHAR_ENTER)}), any_of(6, "move", EDITOR_MOVES), any_of(3, "field edit", FIELD_EDITS),
          keys(5, "PgDn", {sc(platform::SCAN_PGDN)}), keys(4, "PgUp", {sc(platform::SCAN_PGUP)}),
          keys(4, "F1 add", {sc(platform::SCAN_F1)}), keys(2, "F2 copy", {sc(platform::SCAN_F2)}),
          keys(2, "F3 delete", {sc(platform::SCAN_F3)}), keys(1, "F4 search", {sc(platform::SCAN_F4)}),
          keys(1, "F5 print", {sc(platform::SCAN_F5)}), keys(2, "F6 done", {sc(platform::SCAN_F6)}),
          keys(1, "F7 mark", {sc(platform::SCAN_F7)}), keys(1, "F8 unmark", {sc(platform::SCAN_F8)}),
          any_of(1, "other function key", {sc(platform::SCAN_F9), sc(platform::SCAN_F10)}),
          keys(2, "Esc", {ch(platform::CHAR_ESC)})}},
        {"any other screen",
         anything,
         {keys(3, "Esc", {ch(platform::CHAR_ESC)}), keys(3, "Enter", {ch(platform::CHAR_ENTER)}),
          keys(2, "F6", {sc(platform::SCAN_F6)}), one_of(3, "letter", "yYnN aZ1"), any_of(1, "extended key", ANY_SCAN)}},
    };
    return table;
}

bool menu_showing(Rig& rig) { return cursor_at(rig, 23, 67) && text_at(rig, 23, 49, "SELECT BY LETTER:"); }

const ScreenRow& screen_showing(Rig& rig) {
    for (const ScreenRow& row : screen_table())
        if (row.showing(rig)) return row;
    return screen_table().back();
}

const KeyChoice& press_one(const std::vector<KeyChoice>& choices, Random& random, Keys& out) {
    const int total = std::accumulate(choices.begin(), choices.end(), 0,
                                      [](int sum, const KeyChoice& c) { return sum + c.weight; });
    int pick = static_cast<int>(random() % static_cast<unsigned>(total));
    for (const KeyChoice& c : choices) {
        if (pick < c.weight) {
            c.press(random, out);
            return c;
        }
        pick -= c.weight;
    }
    return choices.back();
}

std::string key_name(const platform::Key& k) {
    if (k.extended) {
        if (k.code >= platform::SCAN_F1 && k.code <= platform::SCAN_F10) return "F" + std::to_string(k.code - 58);
        switch (k.code) {
            case platform::SCAN_HOME: return "Home";
            case platform::SCAN_UP: return "Up";
            case platform::SCAN_PGUP: return "PgUp";
            case platform::SCAN_LEFT: return "Left";
            case platform::SCAN_RIGHT: return "Right";
            case platform::SCAN_END: return "End";
            case platform::SCAN_DOWN: return "Down";
            case platform::SCAN_PGDN: return "PgDn";
            case platform::SCAN_INS: return "Ins";
            case platform::SCAN_DEL: return "Del";
            default: return "scan" + std::to_string(k.code);
        }
    }
    switch (k.code) {
        case platform::CHAR_ENTER: return "Enter";
        case platform::CHAR_ESC: return "Esc";
        case platform::CHAR_BACKSPACE: return "BSpace";
        case platform::CHAR_TAB: return "Tab";
        default: break;
    }
    if (k.code < 32) return "^" + std::string(1, static_cast<char>('@' + k.code));
    if (k.code >= 127) return "\\x" + std::to_string(k.code);
    return std::string(1, static_cast<char>(k.code));
}

}  // namespace kva::reliability
