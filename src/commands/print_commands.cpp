#include "commands/print_commands.h"
#include "namefile/field_text.h"
#include "editing/name_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/file_name_prompt.h"
#include "editing/name_editor.h"
#include "editing/record_selection.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/read_ahead.h"
#include "namefile/sorting.h"
#include "text/decimal.h"
#include "commands/record_printout.h"
#include "printing/setup_entries.h"
#include "printing/label_format.h"
#include "printing/letter_merge.h"
#include "printing/printer_channel.h"
#include "shell/display.h"
#include "shell/errors.h"
#include "shell/field_input.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"
#include "shell/messages.h"

namespace kva::commands {

namespace {

using shell::KeyCode;

enum class Kind { labels, letters };

constexpr int LETTER_PANEL = 20, LABEL_PANEL = 21;
constexpr int LINES_HELP = 26, SPACING_HELP = 27;
constexpr int PRINT_MENU = 28, NON_STOP_TEXT = 29;
constexpr shell::ScreenPos PRINTED_WORD_POS = 2220;  // the count and its word end just before it
constexpr int COMMAND_LIST = 1;
constexpr std::string_view LESS_WORD = "Less";
constexpr std::string_view LISTED_WORD = "Listed ";  // over "Printed"
constexpr int ENTRY_COL = 66, ENTRY_ROW_OFFSET = 9;  // entry k on row k + 9
constexpr int FORM_ROW_OFFSET = 7;                   // form line k on row k + 7
constexpr int FILE_CURSOR = 3;                       // just after the drive
constexpr int MENU_ROW = 24, MENU_COL = 71;

// Entry numbers.
using printing::ALL_NAMES_ENTRY, printing::FILE_ENTRY, printing::LINES_ENTRY, printing::ZIP_ORDER_ENTRY;
using printing::LABEL_MARGIN_ENTRY, printing::SETS_ENTRY, printing::SPACING_ENTRY;
using printing::LETTER_FILE_ENTRY, printing::LETTER_MARGIN_ENTRY;

constexpr std::array<int, 8> LABEL_FIELD_LENGTHS = {0, 14, 1, 1, 9, 3, 2, 2};
constexpr std::array<int, 7> LETTER_FIELD_LENGTHS = {0, 14, 1, 1, 9, 14, 2};

// What sets the two set-ups apart is asked of these few helpers.

int entry_count(Kind kind) { return kind == Kind::labels ? 7 : 6; }

std::string& entry(Session& s, Kind kind, int k) {
    auto& e = s.setups;
    return kind == Kind::labels ? e.label_setup[static_cast<std::size_t>(k)]
                                : e.letter_setup[static_cast<std::size_t>(k)];
}

int& setup_step(Session& s, Kind kind) { return kind == Kind::labels ? s.label_setup_step : s.letter_setup_step; }

int field_length(Kind kind, int k) {
    return kind == Kind::labels ? LABEL_FIELD_LENGTHS[static_cast<std::size_t>(k)]
                                : LETTER_FIELD_LENGTHS[static_cast<std::size_t>(k)];
}

bool is_file_entry(Kind kind, int k) { return k == FILE_ENTRY || (kind == Kind::letters && k == LETTER_FILE_ENTRY); }

int help_text(Kind kind, int k) {
    if (k == LINES_ENTRY) return LINES_HELP;
    if (kind == Kind::labels && k == SPACING_ENTRY) return SPACING_HELP;
    return 0;
}

// The label set-up beeps at a refused entry; the letter set-up is silent.
void refuse(Session& s, Kind kind) {
    if (kind == Kind::labels) shell::beep_error(s);
}

void show_entry(Session& s, Kind kind, int k) {
    std::string text = entry(s, kind, k);
    text.resize(static_cast<std::size_t>(field_length(kind, k)), ' ');
    shell::print_at(s, (k + ENTRY_ROW_OFFSET) * 100 + ENTRY_COL, text);
}

bool only_digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool value_within(const std::string& text, int low, int high) {
    std::optional<int> v = entry_value(text);
    return v && *v >= low && *v <= high;
}

int value_of(const std::string& text) { return entry_value(text).value_or(0); }

std::string drive_of(const std::string& file_name) {
    return file_name.size() >= 2 && file_name[1] == ':' ? file_name.substr(0, 2) : "A:";
}

void show_line_numbers(Session& s, bool shown) {
    for (int k = 1; k <= 9; ++k) {
        if (shown) {
            shell::print_at(s, (k + FORM_ROW_OFFSET) * 100 + 2, " " + std::to_string(k));
        } else {
            shell::print_at(s, (k + FORM_ROW_OFFSET) * 100 + 3, " ");
        }
    }
}

void start_setup(Session& s, Kind kind) {
    auto& n = s.names;
    shell::show_multi_use(s, kind == Kind::labels ? LABEL_PANEL : LETTER_PANEL);
    entry(s, kind, FILE_ENTRY) = n.file_name;
    if (kind == Kind::letters && !s.setups.letter_file_named) {
        entry(s, kind, LETTER_FILE_ENTRY) = drive_of(n.file_name);
        s.setups.letter_file_named = true;
    }
    for (int k = 1; k <= entry_count(kind); ++k)
        shell::print_at(s, (k + ENTRY_ROW_OFFSET) * 100 + ENTRY_COL, entry(s, kind, k));
    s.editor.current_record.clear();
    editing::show_form(s);
    show_line_numbers(s, true);
    setup_step(s, kind) = 1;
}

enum class Check { accepted, refused, again };  // again: the entry loop from its first step

// Entry 1: the file named is the one in memory, or is retrieved in its
// place; either way the names are counted.
Check check_file(Session& s, Kind kind, const std::string& a) {
    auto& n = s.names;
    if (a != n.file_name) {
        if (!shell::trapped(s, [&] { s.io.disk.test_open(a); })) {
            show_entry(s, kind, FILE_ENTRY);  // the file in memory stays
            return Check::again;
        }
        editing::clear_index(s);
        const std::string drive = n.file_name;
        n.file_state = namefile::FILE_STORED;
        n.file_name = a;
        editing::open_name_file(s, namefile::OPEN_EXISTING);
        if (n.file_state == namefile::NO_FILE) {
            // Its message is up; no file is in memory until one is named.
            n.file_name = drive;
            show_entry(s, kind, FILE_ENTRY);
            return Check::again;
        }
    }
    namefile::count_names(s.names);
    return Check::accepted;
}

Check check_all_names(Session& s, const std::string& a) {
    auto& n = s.names;
    if (a == "Y") {
        for (int p = 1; p <= n.name_count; ++p) n.at(p).slot = static_cast<std::int16_t>(-std::abs(n.at(p).slot));
        n.selected_count = n.name_count;
        editing::update_selection_status(s, 0);
        return Check::accepted;
    }
    if (a == "N") {
        editing::select_records(s);
        return Check::accepted;
    }
    return Check::refused;
}

// LINES TO USE against the placeholders of the letter: 72 when it has
// none, else 73 with both counts; then back to LINES TO USE, the message
// staying up.
void count_mismatch(Session& s) {
    const int digits = static_cast<int>(entry(s, Kind::letters, LINES_ENTRY).size());
    const int blanks = s.setups.blank_count;
    shell::beep_error(s);
    if (blanks == 0) {
        shell::show_message(s, shell::Message::no_blanks_in_letter);
    } else {
        shell::show_message(s, shell::Message::more_lines_than_blanks);
        if (digits < blanks) shell::print_at(s, 2004, LESS_WORD);
        shell::print_at(s, 2226, " " + std::to_string(blanks));
        shell::print_at(s, 2326, " " + std::to_string(digits));
    }
    s.letter_setup_step = LINES_ENTRY;
}

bool counts_match(Session& s) {
    return static_cast<int>(entry(s, Kind::letters, LINES_ENTRY).size()) == s.setups.blank_count;
}

Check check_letter_file(Session& s, const std::string& a) {
    entry(s, Kind::letters, LETTER_FILE_ENTRY) = a;
    printing::LetterCheck check;
    const bool read = shell::trapped(s, [&] {
        std::unique_ptr<platform::TextFile> file = s.io.disk.open_text(a);
        check = printing::check_letter(*file);
    });
    if (read && check.too_long) {
        s.error_code = shell::NOT_ASCII_ERROR;
        shell::report_error(s);
    }
    if (!read || check.too_long) {
        show_entry(s, Kind::letters, LETTER_FILE_ENTRY);
        return Check::again;
    }
    s.setups.blank_count = check.blank_count;
    if (counts_match(s)) return Check::accepted;
    count_mismatch(s);
    return Check::again;
}

Check check_entry(Session& s, Kind kind, int k, const std::string& a, int length) {
    if (k == FILE_ENTRY) return check_file(s, kind, a);
    if (k == ALL_NAMES_ENTRY) return check_all_names(s, a);
    if (k == ZIP_ORDER_ENTRY) return a == "Y" || a == "N" ? Check::accepted : Check::refused;
    bool valid = false;
    if (kind == Kind::labels) {
        switch (k) {
            case LINES_ENTRY: valid = length > 0 && (printing::is_listing(a) || only_digits(a)); break;
            case SETS_ENTRY: valid = value_within(a, 1, 999); break;
            case SPACING_ENTRY: valid = value_within(a, 2, 66); break;
            case LABEL_MARGIN_ENTRY: valid = value_within(a, 0, 61); break;
            default: break;
        }
    } else {
        switch (k) {
            case LINES_ENTRY: valid = length > 0 && only_digits(a); break;
            case LETTER_FILE_ENTRY: return check_letter_file(s, a);
            case LETTER_MARGIN_ENTRY: valid = value_within(a, 0, 61); break;
            default: break;
        }
    }
    return valid ? Check::accepted : Check::refused;
}

// leave: Esc or X; done: the last set has been printed.
enum class Next { leave, print, change_setup, done };

// The entries, from the set-up step on, until Enter on the last one
// (print) or Esc (leave).
Next take_entries(Session& s, Kind kind) {
    auto& in = s.input;
    const int last = entry_count(kind);
    for (;;) {
        int k = setup_step(s, kind);
        if (s.error_code > 0) {
            s.error_code = 0;  // the message of the last pass stays up
        } else {
            shell::show_message(s, 0);
        }
        shell::show_multi_use_lower(s, help_text(kind, k), editing::setup_entries_showing(s));
        in.field_text = entry(s, kind, k);
        in.field_length = -field_length(kind, k);
        in.cursor_index = is_file_entry(kind, k) ? FILE_CURSOR : 1;
        in.esc_is_text = false;
        for (;;) {
            s.io.console.set_cursor(k + ENTRY_ROW_OFFSET, ENTRY_COL);
            const KeyCode key = shell::input_field(s);
            if (key == shell::KEY_F6) return Next::leave;
            std::string a = in.field_text;
            int length = namefile::trim_upper(a);
            // A file name follows the rule of every file name prompt: on
            // the field's drive when typed without one.
            if (is_file_entry(kind, k) && length > 0) {
                if (auto named = typed_file_name(a, drive_of(entry(s, kind, k)))) {
                    a = *named;
                    length = static_cast<int>(a.size());
                }
            }
            const Check check = check_entry(s, kind, k, a, length);
            if (check == Check::refused) {
                refuse(s, kind);
                continue;
            }
            if (check == Check::again) break;
            entry(s, kind, k) = a;
            show_entry(s, kind, k);
            if (key == shell::KEY_ENTER) {
                if (k < last) {
                    ++k;
                } else if (kind == Kind::letters && !counts_match(s)) {
                    count_mismatch(s);  // LINES TO USE changed after the letter was checked
                    break;
                } else {
                    return Next::print;
                }
            } else if (key == shell::KEY_DOWN) {
                k = std::min(k + 1, last);
            } else if (key == shell::KEY_UP) {
                k = std::max(k - 1, 1);
            } else {
                refuse(s, kind);  // the entry is stored all the same
                continue;
            }
            setup_step(s, kind) = k;
            break;
        }
    }
}

// A print-menu letter, or nullopt for any other key; F6 (Esc) gives X.
std::optional<char> print_menu_choice(Session& s) {
    shell::beep_ok(s);
    shell::show_multi_use_lower(s, PRINT_MENU, editing::setup_entries_showing(s));
    s.io.console.set_cursor(MENU_ROW, MENU_COL);
    s.input.field_length = 0;
    const KeyCode key = shell::input_field(s);
    if (key == shell::KEY_F6) return 'X';
    if (key < 0) return std::nullopt;
    std::string letter = s.input.field_text;
    namefile::trim_upper(letter);
    if (letter.size() != 1 || std::string_view(PRINT_MENU_KEYS).find(letter) == std::string_view::npos)
        return std::nullopt;
    return letter[0];
}

// The labels or letters a print loop has printed: each place (set and
// name) once, so that R of one already printed adds none, and one that a
// failure cut off counts once it is printed again.
class PrintedPlaces {
public:
    void start(int sets, int names) {
        per_set_ = names + 1;
        done_.assign(static_cast<std::size_t>(sets) * static_cast<std::size_t>(per_set_), false);
        count_ = 0;
    }
    void mark(printing::RecordPlace place, bool printed) {
        if (place.pos == 0 || place.pos >= per_set_ || place.set_number < 1) return;
        const std::size_t at = static_cast<std::size_t>(place.set_number - 1) * static_cast<std::size_t>(per_set_) +
                               static_cast<std::size_t>(place.pos);
        if (at >= done_.size() || done_[at] == printed) return;
        done_[at] = printed;
        count_ += printed ? 1 : -1;
    }
    int count() const { return count_; }

private:
    std::vector<bool> done_;
    int per_set_ = 1;
    int count_ = 0;
};

// The print loop's own state.
struct PrintLoop {
    Kind kind;
    int sets = 1;
    int set_number = 1;
    bool non_stop = false;
    PrintedPlaces printed{};
    // The record printed last in this print loop, which R prints again;
    // pos 0 before the first.
    printing::RecordPlace last;
    printing::LabelLayout label;
    printing::LetterLayout letter;
    printing::OpenLetter& letter_file;
    // While printing non-stop, the marked names' records are read ahead.
    std::optional<namefile::ReadingAhead> names_ahead{};
};

// Where a printout goes on after a failed write: the record the failure
// cut off counts as the one printed last, so that R prints it again and P
// goes on after it.
void go_back_to_cut_off(Session& s, PrintLoop& loop) {
    const printing::RecordPlace cut = s.printer.cut_off;
    if (cut.pos == 0) return;
    loop.set_number = cut.set_number;
    s.editor.current_pos = cut.pos;
    loop.last = cut;
    loop.printed.mark(cut, false);
}

// Hands what was printed over to the printer (a spooler gets it as one
// job). False after a failure, which is reported.
bool finish_printout(Session& s, PrintLoop& loop) {
    loop.letter_file.close();  // the next printout reads the letter afresh
    if (shell::trapped(s, [&] { printing::end_printout(s.printer); }, shell::PRINTER_ERROR)) return true;
    go_back_to_cut_off(s, loop);
    return false;
}

// A record printed to its end clears the message of an earlier printout
// that failed: it is no longer true. False when Esc or a failure stopped
// it.
bool print_record(Session& s, PrintLoop& loop, int set_number) {
    const bool printed = loop.kind == Kind::labels ? print_label_record(s, set_number, loop.label)
                                                   : print_letter_record(s, loop.letter_file, loop.letter);
    if (!printed) return false;
    loop.printed.mark({set_number, s.editor.current_pos}, true);
    shell::show_message(s, 0);
    return true;
}

// R: the record printed last, again; the print loop does not move on.
void print_again(Session& s, PrintLoop& loop) {
    if (loop.last.pos == 0) {
        shell::beep_error(s);  // nothing printed yet in this print loop
        return;
    }
    const int pos = s.editor.current_pos;
    s.editor.current_pos = loop.last.pos;
    print_record(s, loop, loop.last.set_number);
    s.editor.current_pos = pos;
}

bool any_selected(const namefile::NameIndex& n) {
    for (int p = 1; p <= n.name_count; ++p)
        if (n.at(p).slot < 0) return true;
    return false;
}

// A set that ends without a name to print says so: the user may have
// answered N to USE ALL NAMES and marked none.
void tell_none_selected(Session& s) {
    shell::beep_error(s);
    shell::show_message(s, shell::Message::no_names_selected);
}

// P, and each step of non-stop printing: the next selected name. False
// at the end of the list: the set has ended.
bool next_selected(Session& s) {
    auto& n = s.names;
    do {
        if (s.editor.current_pos >= n.name_count) return false;
        ++s.editor.current_pos;
    } while (n.at(s.editor.current_pos).slot >= 0);
    return true;
}

// What a printout is, as its title and its closing notice name it.
enum class Printout { labels, envelopes, listing, letters };

Printout printout_of(const Session& s, Kind kind, const printing::LabelLayout& label) {
    if (kind == Kind::letters) return Printout::letters;
    if (printing::is_listing(label.lines_to_use)) return Printout::listing;
    return printing::prints_envelopes(s.printer) ? Printout::envelopes : Printout::labels;
}

std::string_view printout_word(const Session& s, Kind kind, const printing::LabelLayout& label) {
    switch (printout_of(s, kind, label)) {
        case Printout::envelopes: return "envelopes";
        case Printout::listing: return "listing";
        case Printout::letters: return "letters";
        case Printout::labels: break;
    }
    return "labels";
}

// printed_count: at the end of the last set, how many labels or letters
// were printed; printout: what they were.
Next run_print_loop(Session& s, Kind kind, printing::OpenLetter& letter_file, int& printed_count,
                    Printout& printout) {
    auto& n = s.names;
    setup_step(s, kind) = 0;
    PrintLoop loop{kind, 1, 1, false, {}, {}, {}, {}, letter_file};
    if (kind == Kind::labels) {
        loop.sets = value_of(entry(s, kind, SETS_ENTRY));
        loop.label = {entry(s, kind, LINES_ENTRY), value_of(entry(s, kind, SPACING_ENTRY)),
                      value_of(entry(s, kind, LABEL_MARGIN_ENTRY))};
        // The postal style and the home country as set; a setting not
        // understood is told at the end of the run.
        std::string unused;
        loop.label.postal = platform::postal_style(platform::postal_settings_from_environment(), unused);
        loop.label.home_country = platform::home_country_from_environment(unused);
    } else {
        loop.letter = {entry(s, kind, LETTER_FILE_ENTRY), entry(s, kind, LINES_ENTRY),
                       value_of(entry(s, kind, LETTER_MARGIN_ENTRY))};
        letter_file.close();  // the set-up may name another letter now
    }
    printing::title_printouts(s.printer, printout_word(s, kind, loop.label), n.file_name);
    if (entry(s, kind, ZIP_ORDER_ENTRY) == "Y") {
        editing::sort_zip(s);
        shell::show_message(s, 0);
    }
    loop.printed.start(loop.sets, n.name_count);
    s.editor.current_pos = 0;
    for (;;) {
        if (!loop.non_stop) {
            // What was printed goes to the printer before the menu waits.
            finish_printout(s, loop);
            const std::optional<char> choice = print_menu_choice(s);
            if (!choice) continue;
            if (*choice == 'X') return Next::leave;
            if (*choice == 'C') return Next::change_setup;
            if (*choice == 'R') {
                print_again(s, loop);
                continue;
            }
            if (*choice == 'N') {
                loop.non_stop = true;
                loop.names_ahead.emplace(s.names);
                printing::hold_output(s.printer);
                shell::show_multi_use_lower(s, NON_STOP_TEXT, editing::setup_entries_showing(s));
            }
        }
        if (!next_selected(s)) {
            ++loop.set_number;
            if (loop.set_number <= loop.sets) {
                s.editor.current_pos = 0;  // the next set: at once in non-stop printing
                if (!loop.non_stop && !any_selected(n)) tell_none_selected(s);
                continue;
            }
            // The last set: a non-stop printout that cannot be handed over
            // ends at the menu, with the record it cut off to print again.
            if (loop.non_stop && !finish_printout(s, loop)) {
                loop.non_stop = false;
                loop.names_ahead.reset();
                continue;
            }
            printed_count = loop.printed.count();
            printout = printout_of(s, kind, loop.label);
            return Next::done;
        }
        loop.last = {loop.set_number, s.editor.current_pos};
        if (!print_record(s, loop, loop.set_number)) {
            go_back_to_cut_off(s, loop);
            loop.non_stop = false;
            loop.names_ahead.reset();
        }
    }
}

void leave(Session& s, Kind kind, printing::OpenLetter& letter_file) {
    letter_file.close();
    shell::trapped(s, [&] { printing::end_printout(s.printer); }, shell::PRINTER_ERROR);
    setup_step(s, kind) = 0;
    s.editor.current_pos = 1;
    show_line_numbers(s, false);
    shell::show_multi_use_lower(s, 0, editing::setup_entries_showing(s));
    editing::sort_alpha(s);
}

// The end of the last set: how many were printed, or that no name was
// selected; the command list comes back with the message under it.
// "40 Labels Printed", "40 Envelopes Printed", "40 Letters Printed"; a
// listing lists names: "40 Names Listed".
MenuReturn tell_printed(Session& s, Printout printout, int count) {
    shell::show_multi_use(s, COMMAND_LIST);
    if (count == 0 && !any_selected(s.names)) {
        tell_none_selected(s);
        return MenuReturn::prompt;
    }
    const char* what = printout == Printout::envelopes ? " Envelope"
                       : printout == Printout::listing ? " Name"
                       : printout == Printout::letters ? " Letter"
                                                       : " Label";
    std::string counted = std::to_string(count) + what;
    if (count != 1) counted += "s";
    tell_printout_done(s, counted, printout == Printout::listing);
    return MenuReturn::prompt;
}

MenuReturn run_print_command(Session& s, Kind kind) {
    if (namefile::must_store_first(s.names)) {
        shell::beep_error(s);
        shell::show_message(s, shell::Message::store_first);
        return MenuReturn::prompt;
    }
    start_setup(s, kind);
    printing::OpenLetter letter_file;
    Next next = Next::leave;
    int printed_count = 0;
    Printout printout = Printout::labels;
    for (;;) {
        if (take_entries(s, kind) == Next::leave) {
            next = Next::leave;
            break;
        }
        next = run_print_loop(s, kind, letter_file, printed_count, printout);
        if (next != Next::change_setup) break;
        setup_step(s, kind) = 1;
    }
    leave(s, kind, letter_file);
    if (next == Next::done) return tell_printed(s, printout, printed_count);
    return MenuReturn::redraw;
}

}  // namespace

std::optional<int> entry_value(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The number's own characters: digits, a point and digits, and an
    // exponent only when digits follow its letter.
    auto digits_from = [&](std::size_t at) {
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at;
    };
    std::size_t end = digits_from(0);
    std::size_t mantissa_digits = end;
    if (end < text.size() && text[end] == '.') {
        std::size_t after = digits_from(end + 1);
        mantissa_digits += after - end - 1;
        end = after;
    }
    if (mantissa_digits == 0) return 0;
    if (end < text.size() && (text[end] == 'E' || text[end] == 'e')) {
        std::size_t at = end + 1;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t after = digits_from(at);
        if (after > at) end = after;
    }
    const std::optional<platform::Decimal> number = platform::read_decimal(text.substr(0, end));
    if (number && number->out_of_range) return std::nullopt;
    if (!number) return 0;
    const double value = platform::round_half_away(negative ? -number->value : number->value);
    if (!(value >= -32768.0 && value <= 32767.0)) return std::nullopt;
    return static_cast<int>(value);
}

void tell_printout_done(Session& s, std::string_view what, bool listed) {
    const std::string counted = std::string(what) + " ";
    shell::show_message(s, shell::Message::printed);
    shell::print_at(s, PRINTED_WORD_POS - static_cast<int>(counted.size()), counted);
    if (listed) shell::print_at(s, PRINTED_WORD_POS, LISTED_WORD);
}

MenuReturn run_labels(Session& s) { return run_print_command(s, Kind::labels); }

MenuReturn run_letters(Session& s) { return run_print_command(s, Kind::letters); }

}  // namespace kva::commands
