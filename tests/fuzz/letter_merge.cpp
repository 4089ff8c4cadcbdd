// A letter file given to F: checked as the letter set-up checks it, then
// merged with the three names of a name file, non-stop. The check answers
// as the letter rules say (71 for a line over 127 characters, 72 for no
// BLANK, 73 with both counts for LINES TO USE of another length, or
// fine); what it refuses is not printed, and what it accepts prints as
// the rules make it, byte for byte: lines ended at CR (a LF right after
// it belongs to the line end), NUL skipped, the file ended at Ctrl-Z,
// every BLANK filled in order from the digits with the field of the name
// the letter is for, the margin in front, lines broken at the printer's
// width, a form feed after each letter. Esc after a line cuts the letter
// off there without its form feed; R prints it again whole and N goes on.
//
// The input: a byte for LINES TO USE (how many digits against the BLANKs
// of the letter, and which), a byte for the margin, a byte for the line
// after which Esc is pressed (0: never), then the letter file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/main_menu.h"
#include "editing/name_file.h"
#include "fuzz/fuzz_support.h"
#include "namefile/index_io.h"
#include "namefile/sort_keys.h"
#include "namefile/sorting.h"
#include "reliability/printouts.h"
#include "reliability/rig.h"
#include "reliability/screens.h"
#include "session.h"
#include "support/fake_platform.h"
#include "unit/namefile/namefile_helpers.h"

namespace {

using namespace kva;
using platform::Key;
using namefile::NameRecord;

constexpr const char* TARGET = "letter_merge";
constexpr int MAX_KEYS = 400;
constexpr std::size_t LONGEST_LINE = 127;
constexpr std::size_t LINES_TO_USE_LENGTH = 9;
constexpr int PRINTER_WIDTH = 80;

// The names the letters are for, in the order they print (alphabetical;
// "*" begins the part NAME drops). Fields of their own hold BLANK, are
// blank, or fill their width.
const std::vector<std::vector<std::string>> NAMES = {
    {"Ann *Adams", "1 High Street", "", "Bath BA1 1AA", "Dear Ann", "555-0101", "BLANK", "x", "12"},
    {"Bob Baker", "BLANKBLANK Road", "Flat 3", "York YO1 7HH", "Dear Mr Baker", "", "", "", "7"},
    {"Cy Clark", "A thirty character address ln", "Second line of the address 30", "Leeds LS1 4AP",
     "Dear Cy and all at home!!", "+44 113 496 0000 ext 999", "misc one", "misc two", "9999"},
};

NameRecord record_of(const std::vector<std::string>& fields) {
    NameRecord r;
    for (std::size_t f = 0; f < fields.size(); ++f) r[static_cast<int>(f)] = fields[f];
    r[namefile::F_RESERVED_A] = " ";
    r[namefile::F_RESERVED_B] = " ";
    return r;
}

// The name file, made by the program's own code.
const std::string& name_file() {
    static const std::string bytes = [] {
        test::TestRig rig;
        Session& s = rig.session;
        test::open_file(s, "A:NAMES", namefile::OPEN_NEW);
        for (const auto& fields : NAMES) test::add_record(s, record_of(fields));
        editing::sort_alpha(s);
        editing::store_index(s);
        return rig.disk.files["A:NAMES"];
    }();
    return bytes;
}

// ---- the letter rules

struct Letter {
    std::vector<std::string> lines;
    bool too_long = false;
    int blanks = 0;
};

Letter read_letter(std::string_view bytes) {
    Letter out;
    out.lines = reliability::letter_lines(bytes);
    for (const std::string& l : out.lines) {
        out.too_long = out.too_long || l.size() > LONGEST_LINE;
        for (std::size_t at = l.find("BLANK"); at != std::string::npos; at = l.find("BLANK", at + 5)) ++out.blanks;
    }
    return out;
}

// The text a digit puts in: its field without trailing blanks, NAME also
// without its "*" part; 0 names no field.
std::string field_text(const std::vector<std::string>& fields, char digit) {
    if (digit < '1' || digit > '9') return "";
    std::string t = fields[static_cast<std::size_t>(digit - '1')];
    if (digit == '1' && t.find('*') != std::string::npos) t.resize(t.find('*'));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// A line as the printer gets it: a line end after every 80th printable
// byte (32 and above), and one at its end.
std::string printed_line(std::string_view text) {
    std::string out;
    int column = 0;
    for (char c : text) {
        out += c;
        if (static_cast<unsigned char>(c) >= 32 && ++column >= PRINTER_WIDTH) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\r\n";
}

// The printed lines of the letter for one name, the form feed not among them.
std::vector<std::string> letter_for(const Letter& letter, const std::vector<std::string>& fields,
                                    const std::string& digits, int margin) {
    std::vector<std::string> out;
    std::size_t d = 0;
    for (std::string line : letter.lines) {
        for (std::size_t at = line.find("BLANK"); at != std::string::npos; at = line.find("BLANK", at)) {
            const std::string t = field_text(fields, digits.at(d++));
            line.replace(at, 5, t);
            at += t.size();
        }
        out.push_back(printed_line(std::string(static_cast<std::size_t>(margin), ' ') + line));
    }
    return out;
}

// ---- the run

struct Run {
    bool checked = false;
    int message = 0;
    int setup_step = 0;
    std::string counts_shown;  // rows 22 and 23, six columns from column 26, after 73
    std::string first_word;    // row 20 from column 4, after 73
    int esc_at_line = 0;       // the printed line after which Esc was found (0: none)
};

void type(std::vector<Key>& keys, std::string_view text) {
    for (char c : text) keys.push_back(Key::character(static_cast<std::uint8_t>(c)));
}
void retype(std::vector<Key>& keys, int length, std::string_view text) {
    for (int i = 0; i < length; ++i) keys.push_back(Key::scan(platform::SCAN_DEL));
    type(keys, text);
}

Run run_letters(reliability::Rig& rig, const std::string& digits, int margin, int esc_line) {
    Run run;
    enum class Step { set_up, checked, print_menu, printing, done } step = Step::set_up;
    std::vector<Key> keys;
    int sent = 0, lines_printed = 0;
    bool esc_pending = false;
    rig.keyboard.waiting = [&]() -> std::optional<Key> {
        if (step != Step::printing) return std::nullopt;
        if (++lines_printed == esc_line) {
            run.esc_at_line = esc_line;
            esc_pending = true;
            return Key::character(platform::CHAR_ESC);
        }
        return std::nullopt;
    };
    rig.keyboard.next = [&]() -> Key {
        if (++sent > MAX_KEYS) fuzz::broken(TARGET, "the letters do not come to an end");
        Session& s = rig.session();
        while (keys.empty()) {
            switch (step) {
                case Step::set_up:
                    type(keys, "R");
                    type(keys, "NAMES\r");
                    type(keys, "F\r\r");                 // the name file, all names
                    retype(keys, 1, "N\r");              // not in zip order
                    retype(keys, 9, digits + "\r");      // LINES TO USE
                    type(keys, "LETTER\r");              // the letter, on the drive shown
                    step = Step::checked;
                    break;
                case Step::checked:
                    run.checked = true;
                    run.message = s.areas.message_showing;
                    run.setup_step = s.letter_setup_step;
                    run.first_word = rig.console.text_at(20, 4, 4);
                    run.counts_shown = rig.console.text_at(22, 26, 6) + "|" + rig.console.text_at(23, 26, 6);
                    if (run.message != 0) throw kva::test::ScriptEnd();
                    retype(keys, 2, std::to_string(margin) + "\r");
                    step = Step::print_menu;
                    break;
                case Step::print_menu:
                    type(keys, "N");
                    step = Step::printing;
                    break;
                case Step::printing:
                    if (esc_pending) {
                        esc_pending = false;
                        type(keys, "RN");  // the cut letter again, then the rest
                        break;
                    }
                    if (!reliability::menu_showing(rig)) fuzz::broken(TARGET, "the letters end away from the menu");
                    step = Step::done;
                    throw kva::test::ScriptEnd();
                case Step::done:
                    throw kva::test::ScriptEnd();
            }
        }
        const Key k = keys.front();
        keys.erase(keys.begin());
        return k;
    };
    try {
        commands::run_program(rig.session());
    } catch (const kva::test::ScriptEnd&) {
    }
    return run;
}

// How the letters came out, told when the process ends: 0 for printed,
// 71, 72 and 73 for refused.
std::map<int, long>& answers() {
    static auto* counts = [] {
        auto* c = new std::map<int, long>;
        std::atexit([] {
            std::string told;
            for (const auto& [answer, n] : answers()) told += " " + std::to_string(answer) + ":" + std::to_string(n);
            std::fprintf(stderr, "kva-fuzz: letter_merge answers (0 printed):%s\n", told.c_str());
        });
        return c;
    }();
    return *counts;
}

std::string counts_text(int blanks, std::size_t digits) {
    auto shown = [](long n) {
        std::string t = " " + std::to_string(n);
        t.resize(6, ' ');
        return t;
    };
    return shown(blanks) + "|" + shown(static_cast<long>(digits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    const Letter letter = read_letter(bytes);

    // LINES TO USE: as many digits as BLANKs, one more, one fewer, or the
    // start value; the digits run on from the one the byte picks.
    const int wanted = (data[0] & 3) == 0 ? letter.blanks
                       : (data[0] & 3) == 1 ? letter.blanks + 1
                       : (data[0] & 3) == 2 ? letter.blanks - 1
                                            : 5;
    std::string digits;
    const std::size_t length = std::min<std::size_t>(LINES_TO_USE_LENGTH, static_cast<std::size_t>(std::max(1, wanted)));
    for (std::size_t i = 0; i < length; ++i) digits += "1234567890"[(data[0] / 4 + i) % 10];
    if ((data[0] & 3) == 3) digits = "12345";
    const int margin = data[1] % 62;
    const int esc_line = data[2];

    reliability::Rig rig;
    rig.session().settings.beeps_off = 1;
    rig.disk.files["A:NAMES"] = name_file();
    rig.disk.files["A:LETTER"] = bytes;
    const Run run = run_letters(rig, digits, margin, esc_line);
    if (!run.checked) fuzz::broken(TARGET, "the letter set-up never checked the letter");

    const std::string& printed = rig.printer.output;
    const int answer = letter.too_long                                 ? 71
                       : letter.blanks == 0                            ? 72
                       : static_cast<std::size_t>(letter.blanks) != digits.size() ? 73
                                                                       : 0;
    ++answers()[answer];
    if (run.message != answer)
        fuzz::broken(TARGET, "the check answers " + std::to_string(run.message) + ", the letter rules " +
                                 std::to_string(answer) + " (" + std::to_string(letter.blanks) + " BLANKs, digits " +
                                 digits + ")");
    if (answer != 0) {
        if (run.setup_step != (answer == 71 ? 5 : 4))
            fuzz::broken(TARGET, "after message " + std::to_string(answer) + " the set-up is at entry " +
                                     std::to_string(run.setup_step));
        if (answer == 73) {
            if (run.counts_shown != counts_text(letter.blanks, digits.size()))
                fuzz::broken(TARGET, "message 73 shows the counts \"" + run.counts_shown + "\"");
            const std::string word = static_cast<std::size_t>(letter.blanks) > digits.size() ? "Less" : "More";
            if (run.first_word != word) fuzz::broken(TARGET, "message 73 begins with " + run.first_word);
        }
        if (!printed.empty()) fuzz::broken(TARGET, "a letter the check refused was printed");
        return 0;
    }

    // The letters as the rules make them, with the cut by Esc.
    std::string expected;
    int line_number = 0;
    bool cut = false;
    for (const auto& fields : NAMES) {
        const std::vector<std::string> lines = letter_for(letter, fields, digits, margin);
        bool this_one_cut = false;
        for (const std::string& l : lines) {
            expected += l;
            if (!cut && ++line_number == run.esc_at_line) {
                cut = this_one_cut = true;
                break;
            }
        }
        if (this_one_cut)
            for (const std::string& l : lines) expected += l;  // R: the cut letter again, whole
        expected += "\f\r\n";
    }
    if (esc_line != 0 && esc_line <= line_number && run.esc_at_line != esc_line)
        fuzz::broken(TARGET, "Esc after line " + std::to_string(esc_line) + " was never looked for");
    if (printed != expected) {
        std::size_t at = 0;
        while (at < printed.size() && at < expected.size() && printed[at] == expected[at]) ++at;
        auto near = [at](const std::string& t) {
            std::string out;
            for (char c : t.substr(at > 20 ? at - 20 : 0, 60))
                out += static_cast<unsigned char>(c) < 32 ? "\\x" + std::to_string(static_cast<int>(c)) : std::string(1, c);
            return out;
        };
        fuzz::broken(TARGET, "the printout differs from the letters from byte " + std::to_string(at) + " of " +
                                 std::to_string(expected.size()) + " (" + std::to_string(printed.size()) +
                                 " printed): \"" + near(printed) + "\", not \"" + near(expected) + "\"");
    }
    return 0;
}
