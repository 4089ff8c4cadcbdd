/*
 * Tells which screen of the program is waiting for a key and presses random keys that suit it.
 * Small tests read the fake console's cursor and text, and for some prompts a number kept in the
 * session; each row of the screen table pairs one such test with weighted key choices. The rows
 * are tried from the top and the first that accepts the rig wins, so their order matters. A caller
 * finds the row with screen_showing and passes its choices to press_one, which appends the keys of
 * one of them to the caller's list. The table is built on first use and only read after that, so
 * the random generator and the rig hold all that changes from one key to the next.
 */
#include "reliability/screens.h"

#include <numeric>

#include "session.h"

namespace kva::reliability {

namespace {

using platform::Key;

// The cast goes through an unsigned byte so that a character above 127, such as \x8E in ACCENTED,
// becomes 142 and not a negative number where char is signed.
Key ch(char c) { return Key::character(static_cast<std::uint8_t>(c)); }
Key sc(std::uint8_t code) { return Key::scan(code); }

// Presses the same keys in the same order each time and draws nothing from the generator. The
// closure holds its own copy of ks, so the choice can outlive the list it was made from.
KeyChoice keys(int weight, const char* name, Keys ks) {
    return {weight, name, [ks](Random&, Keys& out) { out.insert(out.end(), ks.begin(), ks.end()); }};
}
// One draw of this choice appends the whole string, one key per character: "NAMES\r" gives six
// keys. The \b and \r in t go out as character keys like the rest.
KeyChoice text(int weight, const char* name, std::string t) {
    return {weight, name, [t](Random&, Keys& out) {
                for (char c : t) out.push_back(ch(c));
            }};
}
// One character of set.
KeyChoice one_of(int weight, const char* name, std::string set) {
    // The set must not be empty, as the remainder by its size would then divide by zero. This
    // takes a second number from the generator, after the one press_one used to pick the choice.
    return {weight, name, [set](Random& r, Keys& out) { out.push_back(ch(set[r() % set.size()])); }};
}
// One key of the list.
KeyChoice any_of(int weight, const char* name, Keys ks) {
    // As with one_of, the list must not be empty and a second number is drawn. The weight belongs
    // to the list as a whole, so a longer list makes each of its keys rarer.
    return {weight, name, [ks](Random& r, Keys& out) { out.push_back(ks[r() % ks.size()]); }};
}

const std::string LETTERS = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ,.-'*0123456789|{}";
// Code page 437 letters that a user of an accented keyboard types.
const std::string ACCENTED = "\x8E\x99\x9A\x84\x94\x81\xE1\x82\x8A\xA4\xA5\x80\x87";
// Built in a loop because the first character is zero, at which a string made from a plain literal
// would end. It holds 33 characters, 0 to 31 and 127, so a "control" draw can also turn out to be
// a backspace, a tab, a carriage return or an escape.
const std::string CONTROLS = [] {
    std::string t;
    for (int c = 0; c < 32; ++c) t += static_cast<char>(c);
    return t + '\x7F';
}();

const Keys EDITOR_MOVES = {sc(platform::SCAN_UP), sc(platform::SCAN_DOWN), sc(platform::SCAN_HOME),
                           sc(platform::SCAN_END), sc(platform::SCAN_LEFT), sc(platform::SCAN_RIGHT),
                           ch(platform::CHAR_TAB)};
const Keys FIELD_EDITS = {sc(platform::SCAN_INS), sc(platform::SCAN_DEL), ch(platform::CHAR_BACKSPACE)};
// 22 codes, drawn evenly. Function keys are among them, so a row that offers "extended key" can
// press F6 or F1 even where it has no choice of that name.
const Keys ANY_SCAN = [] {
    Keys ks;
    for (std::uint8_t c : std::initializer_list<std::uint8_t>{59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 1, 120})
        ks.push_back(sc(c));
    return ks;
}();

// Compares exactly as many cells as t has characters, blanks included. What follows on the row
// does not matter, so the start of a caption is enough to know it by.
bool text_at(Rig& rig, int row, int col, std::string_view t) {
    return rig.console.text_at(row, col, static_cast<int>(t.size())) == t;
}
bool cursor_at(Rig& rig, int row, int col) {
    return rig.console.cursor_row() == row && rig.console.cursor_col() == col;
}

// The message number and the cursor must both agree; message 55 with the cursor elsewhere is not
// taken for the question.
bool delete_question(Rig& rig) { return rig.session().areas.message_showing == 55 && cursor_at(rig, 24, 20); }
bool search_prompt(Rig& rig) { return rig.session().areas.message_showing == 52 && rig.console.cursor_row() == 22; }
// Two prompts share this place on the screen, and either caption on row 23 will do while the
// cursor waits on the row below it.
bool file_name_prompt(Rig& rig) {
    return rig.console.cursor_row() == 24 && (text_at(rig, 23, 50, "EXISTING") || text_at(rig, 23, 50, "NAME FOR"));
}
// Accepts the cursor anywhere in the block of fields, without looking at any text. It therefore
// holds during selection by hand too, which needs a row of its own earlier in the table.
bool editor_form(Rig& rig) {
    const int row = rig.console.cursor_row(), col = rig.console.cursor_col();
    return row >= 8 && row <= 16 && col >= 14 && col <= 44;
}
bool anything(Rig&) { return true; }

// The label and letter set-ups: entry k waits on row k + 9 from column 66.
bool at_entry(Rig& rig, int step, std::initializer_list<int> entries) {
    const int row = rig.console.cursor_row(), col = rig.console.cursor_col();
    // The session's step and the cursor must name the same entry: step 4 matches with the cursor
    // on row 13, but not on row 12. A step number left standing while the cursor is on some other
    // row matches nothing.
    for (int k : entries)
        if (step == k && row == k + 9 && col >= 66 && col <= 80) return true;
    return false;
}
int label_step(Rig& rig) { return rig.session().label_setup_step; }
int letter_step(Rig& rig) { return rig.session().letter_setup_step; }
// Entries 1 to 3 take the same kinds of answer in both set-ups, so either step counter may match
// and one table row serves both. From entry 4 on the numbers mean different things, and each
// set-up has its own tests.
bool setup_name_file(Rig& rig) { return at_entry(rig, label_step(rig), {1}) || at_entry(rig, letter_step(rig), {1}); }
bool setup_yes_no(Rig& rig) { return at_entry(rig, label_step(rig), {2, 3}) || at_entry(rig, letter_step(rig), {2, 3}); }
bool label_lines(Rig& rig) { return at_entry(rig, label_step(rig), {4}); }
bool label_number(Rig& rig) { return at_entry(rig, label_step(rig), {5, 6, 7}); }
// Looks at the same place as label_lines, row 13 from column 66, so only the step counters tell
// the two apart. If both stood at 4, the label row would win because it comes first in the table.
bool letter_lines(Rig& rig) { return at_entry(rig, letter_step(rig), {4}); }
bool letter_file(Rig& rig) { return at_entry(rig, letter_step(rig), {5}); }
bool letter_margin(Rig& rig) { return at_entry(rig, letter_step(rig), {6}); }

// The main menu shows the same caption at another place. Here it starts at column 53 and is 17
// characters long, so the cursor waits at 71, one blank after its end.
bool print_menu(Rig& rig) { return cursor_at(rig, 24, 71) && text_at(rig, 24, 53, "SELECT BY LETTER:"); }
bool selection_menu(Rig& rig) { return cursor_at(rig, 24, 55) && text_at(rig, 19, 48, "Select records with"); }
// Both range screens take their two bounds on these rows; the heading on row 19 then tells zip
// codes from class codes.
bool range_row(Rig& rig) { return rig.console.cursor_row() == 21 || rig.console.cursor_row() == 22; }
bool zip_bound(Rig& rig) { return range_row(rig) && text_at(rig, 19, 54, "SELECT BY ZIP CODE"); }
bool code_bound(Rig& rig) { return range_row(rig) && text_at(rig, 19, 53, "SELECT BY CLASS. CODE"); }
// Narrows editor_form by the heading on row 19, so it must be tried before the plain form, or the
// F7 and F8 keys weighted for selecting would hardly be pressed.
bool manual_selection(Rig& rig) { return editor_form(rig) && text_at(rig, 19, 57, "SELECT MANUALLY"); }
// The main menu can also have its cursor at row 23, column 67, so the caption is needed to tell
// them apart. It is read from row 23 for both fields, and its five leading blanks are part of the
// match.
bool colour_field(Rig& rig) {
    const int row = rig.console.cursor_row(), col = rig.console.cursor_col();
    return (row == 23 || row == 24) && col >= 67 && col <= 70 && text_at(rig, 23, 49, "     TEXT (0-15):");
}
// Covers both fields of the rename, on rows 23 and 24, by the caption of the first. The same names
// are therefore typed into either one, and old and new can come out equal.
bool rename_field(Rig& rig) {
    const int row = rig.console.cursor_row();
    return (row == 23 || row == 24) && text_at(rig, 23, 49, "OLD NAME: ");
}
bool delete_field(Rig& rig) { return rig.console.cursor_row() == 24 && text_at(rig, 23, 49, "NAME OF FILE"); }
bool drive_prompt(Rig& rig) { return cursor_at(rig, 23, 76) && text_at(rig, 23, 49, "ENTER DRIVE TO LIST"); }
bool directory_shown(Rig& rig) { return cursor_at(rig, 25, 57) && text_at(rig, 25, 27, "Press <SPACE BAR> to continue"); }
bool manual_question(Rig& rig) { return cursor_at(rig, 23, 53) && text_at(rig, 9, 51, "PRINT 'MINI' OWNERS MANUAL"); }
bool farewell(Rig& rig) { return cursor_at(rig, 20, 1) && text_at(rig, 20, 27, "PRESS <Space> FOR DOS PROMPT"); }

// Each command gets four times its weight in COMMANDS, three parts for the capital and one for the
// small letter. Edit, at 10, has 30 + 10 = 40 of a total of 145; the four choices after the loop
// share the last 5.
std::vector<KeyChoice> menu_keys() {
    std::vector<KeyChoice> out;
    for (const CommandRow& c : COMMANDS) {
        out.push_back(keys(c.weight * 3, c.name, {ch(c.letter)}));
        // Shifts a capital to its small letter, 'R' to 'r', so the letters in COMMANDS must be
        // capitals from A to Z.
        out.push_back(keys(c.weight, c.name, {ch(static_cast<char>(c.letter - 'A' + 'a'))}));
    }
    out.push_back(one_of(2, "other key", "AGHIJLPQTUVWYZ1 "));
    out.push_back(any_of(1, "extended key", ANY_SCAN));
    out.push_back(keys(1, "Esc", {ch(platform::CHAR_ESC)}));
    out.push_back(keys(1, "Enter", {ch(platform::CHAR_ENTER)}));
    return out;
}

}  // namespace

// The weights count only against one another: edit at 10 is chosen ten times as often as exit at
// 1. Raising exit makes runs of the program shorter, as X ends them.
const std::vector<CommandRow> COMMANDS = {
    {'D', "directory", 1}, {'R', "retrieve", 5}, {'S', "store", 5}, {'N', "rename", 1},
    {'Z', "delete file", 1}, {'E', "edit", 10}, {'C', "create", 2}, {'K', "colours", 1},
    {'B', "beeps", 1}, {'M', "labels", 3}, {'F', "letters", 3}, {'O', "manual", 1},
    {'X', "exit", 1},
};

// The named choices at the top are shared by many rows and are copied into each. First call this
// after the globals of this file are built, not from another file's static initialiser, since the
// table copies COMMANDS, LETTERS and the key lists.
const std::vector<ScreenRow>& screen_table() {
    const KeyChoice esc = keys(1, "Esc", {ch(platform::CHAR_ESC)});
    const KeyChoice f6 = keys(1, "F6", {sc(platform::SCAN_F6)});
    const KeyChoice enter = keys(1, "Enter", {ch(platform::CHAR_ENTER)});
    const KeyChoice up_down = any_of(1, "up or down", {sc(platform::SCAN_UP), sc(platform::SCAN_DOWN)});
    const KeyChoice extended = any_of(1, "extended key", ANY_SCAN);
    // Takes the choice by value, so the changed weight stays in the copy: esc keeps its 1 for
    // other rows when one row asks for 2.
    auto weighted = [](KeyChoice c, int weight) {
        c.weight = weight;
        return c;
    };
    // Put a narrow test above a wider one that also accepts its screen: "selection by hand" stands
    // before "name form" because the form's test accepts both. "any other screen" accepts
    // everything and must stay last. Being static, the rows live until the program ends, so
    // references to them and their choices can be kept.
    static const std::vector<ScreenRow> table = {
        {"main menu", menu_showing, menu_keys()},
        // M and F: the set-up entries, the selection, the print menu.
        {"set-up: name file",
         setup_name_file,
         {weighted(enter, 12), text(2, "NAMES", "NAMES\r"), text(1, "OTHER", "OTHER\r"), text(1, "the letter", "LETTER\r"),
          text(1, "a missing file", "\b\bB:NOFILE\r"), up_down, esc, extended}},
        {"set-up: yes or no",
         setup_yes_no,
         {weighted(enter, 6), one_of(4, "yes", "Yy"), one_of(4, "no", "Nn"), text(1, "not yes or no", "Q\r"), up_down, esc,
          extended}},
        {"label set-up: lines to use",
         label_lines,
         {weighted(enter, 6), text(2, "1234", "1234\r"), text(1, "1", "1\r"), text(1, "10", "10\r"), text(1, "11", "11\r"),
          text(1, "9", "9\r"), text(1, "0987654321", "0987654321\r"), text(2, "LIST", "LIST\r"),
          text(1, "listing", "listing\r"), text(1, "digits and a letter", "12a\r"), up_down, esc}},
        {"label set-up: sets, spacing or margin",
         label_number,
         {weighted(enter, 8), text(2, "2", "2\r"), text(1, "1", "1\r"), text(1, "3", "3\r"), text(1, "12", "12\r"),
          text(1, "0", "0\r"), text(1, "50", "50\r"), text(1, "61", "61\r"), text(1, "62", "62\r"),
          text(1, "66", "66\r"), text(1, "2.6", "2.6\r"), text(1, "1E9", "1E9\r"), up_down, esc, extended}},
        {"letter set-up: lines to use",
         letter_lines,
         {weighted(enter, 6), text(3, "12345", "12345\r"), text(1, "1234", "1234\r"), text(1, "123456", "123456\r"),
          text(1, "15345", "15345\r"), text(1, "LIST", "LIST\r"), up_down, esc}},
        {"letter set-up: letter file",
         letter_file,
         {text(8, "LETTER", "LETTER\r"), weighted(enter, 3), text(1, "a letter without BLANK", "KVAOWN.MAN\r"),
          text(1, "a name file", "NAMES\r"), text(1, "a missing file", "NOFILE\r"), up_down, esc}},
        {"letter set-up: margin",
         letter_margin,
         {weighted(enter, 8), text(1, "10", "10\r"), text(1, "0", "0\r"), text(1, "61", "61\r"), text(1, "62", "62\r"),
          up_down, esc}},
        {"selection menu",
         selection_menu,
         {one_of(3, "A all", "Aa"), one_of(2, "Z by zip", "Zz"), one_of(2, "C by code", "Cc"), one_of(2, "M by hand", "Mm"),
          one_of(2, "K clear all", "Kk"), one_of(3, "X exit", "Xx"), weighted(enter, 1), esc, one_of(1, "other key", "BQ1 "),
          extended}},
        {"zip range",
         zip_bound,
         {text(2, "0", "0\r"), text(1, "000000", "000000\r"), text(2, "A", "A\r"), text(1, "M", "m\r"),
          text(1, "Z", "Z\r"), text(1, "9", "9\r"), weighted(enter, 3), esc}},
        {"code range",
         code_bound,
         {text(2, "1", "1\r"), text(1, "9", "9\r"), text(2, "A", "A\r"), text(1, "z", "z\r"), weighted(enter, 3), esc}},
        {"selection by hand",
         manual_selection,
         {keys(6, "F7 select", {sc(platform::SCAN_F7)}), keys(3, "F8 de-select", {sc(platform::SCAN_F8)}),
          keys(5, "PgDn", {sc(platform::SCAN_PGDN)}), keys(2, "PgUp", {sc(platform::SCAN_PGUP)}),
          keys(3, "F6 done", {sc(platform::SCAN_F6)}), one_of(1, "letter", LETTERS), weighted(esc, 1)}},
        {"print menu",
         print_menu,
         {one_of(8, "P print one", "Pp"), one_of(2, "R print again", "Rr"), one_of(3, "N non-stop", "Nn"),
          one_of(1, "C change set-up", "Cc"), one_of(2, "X exit", "Xx"), esc, one_of(1, "other key", "QZ1 "), extended}},
        // K, N, Z, D, O and the farewell of X.
        {"colour field",
         colour_field,
         {weighted(enter, 4), text(2, "7", "7\r"), text(2, "14", "14\r"), text(2, "1", "1\r"), text(1, "0", "0\r"),
          text(1, "16", "16\r"), text(1, "12abc", "12abc\r"), text(1, "nothing", "\b\b\b\r"), esc}},
        {"rename field",
         rename_field,
         {text(3, "OTHER", "OTHER\r"), text(2, "NAMES", "NAMES\r"), text(2, "COPY", "COPY\r"), text(1, "names", "names\r"),
          text(1, "LETTER", "LETTER\r"), text(1, "NEW", "NEW\r"), text(1, "too short", "\r"),
          text(1, "a bad name", "A*B?\r"), esc, extended}},
        {"delete field",
         delete_field,
         {text(3, "COPY", "COPY\r"), text(2, "OTHER", "OTHER\r"), text(1, "NAMES", "NAMES\r"),
          text(1, "a missing file", "NOFILE\r"), text(1, "too short", "\r"), weighted(esc, 2), extended}},
        {"drive prompt",
         drive_prompt,
         {one_of(6, "drive A", "Aa"), one_of(2, "another drive", "BbEH"), one_of(1, "not a drive", "1IZ "), esc}},
        {"directory",
         directory_shown,
         {text(8, "Space", " "), one_of(2, "other key", "aX\r"), extended}},
        {"manual question",
         manual_question,
         {text(6, "Space", " "), weighted(esc, 2), one_of(1, "other key", "aY\r")}},
        {"farewell",
         farewell,
         {text(6, "Space", " "), one_of(1, "other key", "qQ\r"), keys(1, "Ins", {sc(platform::SCAN_INS)}), weighted(f6, 1)}},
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
          text(1, "nothing", "\r"), text(1, "LETTER", "LETTER\r"), text(1, "COPY", "COPY\r"),
          keys(1, "Esc", {ch(platform::CHAR_ESC)}),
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

// The caption alone is not enough, as the cursor must also wait just after it: column 49 plus 17
// characters and one blank is 67.
bool menu_showing(Rig& rig) { return cursor_at(rig, 23, 67) && text_at(rig, 23, 49, "SELECT BY LETTER:"); }

// Reads the console and session as they are at the call, so ask again after each key the program
// has taken; the answer may be out of date once it has moved on.
const ScreenRow& screen_showing(Rig& rig) {
    for (const ScreenRow& row : screen_table())
        if (row.showing(rig)) return row;
    // The last row's test is always true, so the loop has returned by now. This keeps the result
    // the same catch-all row.
    return screen_table().back();
}

// Keys are added to the end of out and what it already holds is kept. The result refers to an
// element of choices, so that list must outlive its use. The weights must not be negative and
// their sum must be above zero, or the remainder below divides by zero.
const KeyChoice& press_one(const std::vector<KeyChoice>& choices, Random& random, Keys& out) {
    const int total = std::accumulate(choices.begin(), choices.end(), 0,
                                      [](int sum, const KeyChoice& c) { return sum + c.weight; });
    // Weights 6, 2 and 1 add up to 9. A draw of 16 leaves 7, which is not below 6, so 6 is taken
    // off; the 1 that remains is below 2 and the second choice is pressed.
    int pick = static_cast<int>(random() % static_cast<unsigned>(total));
    for (const KeyChoice& c : choices) {
        if (pick < c.weight) {
            // The choice may draw again here, from the same generator. Adding, removing or
            // reordering choices therefore changes every later key of a run, and an old seed no
            // longer replays it.
            c.press(random, out);
            return c;
        }
        pick -= c.weight;
    }
    return choices.back();
}

std::string key_name(const platform::Key& k) {
    // Extended keys and characters are numbered separately, so they need separate names: extended
    // 72 is Up, while character 72 is the letter H.
    if (k.extended) {
        // Relies on the ten codes being consecutive from 59: code 63 gives 63 - 58 = 5, so F5.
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
    // These names must be tried before the test for codes under 32, or Enter, code 13, would come
    // out as ^M.
    switch (k.code) {
        case platform::CHAR_ENTER: return "Enter";
        case platform::CHAR_ESC: return "Esc";
        case platform::CHAR_BACKSPACE: return "BSpace";
        case platform::CHAR_TAB: return "Tab";
        default: break;
    }
    // Adds the code to '@', so 1 is shown as ^A and 0 as ^@. This keeps raw control characters out
    // of the names.
    if (k.code < 32) return "^" + std::string(1, static_cast<char>('@' + k.code));
    if (k.code >= 127) return "\\x" + std::to_string(k.code);
    return std::string(1, static_cast<char>(k.code));
}

}  // namespace kva::reliability
