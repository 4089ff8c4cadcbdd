/*
 * Makes a PDF of labels, envelopes or merged letters from the chosen records of a name file. A
 * command line is read through tables of options into one Request, which the later steps take
 * their choices from. print_command puts the name file's path in its final form and sends a PDF
 * meant for standard output by way of a temporary folder. print_names then gathers the printer's
 * settings, checks the sheet, envelope or letter, opens the printer port and only after that the
 * name file, and prints the chosen names one by one. A step that fails writes its reason to err
 * before it returns, so callers just pass the failure on.
 */
#include "kvatool/printouts.h"

#include <unistd.h>

#include <iostream>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "kvatool/arguments.h"
#include "kvatool/kvatool.h"
#include "kvatool/name_files.h"
#include "kvatool/path_file.h"
#include "kvatool/text_convert.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "namefile/name_ranges.h"
#include "namefile/sorting.h"
#include "platform/shared/device_error.h"
#include "platform/shared/home_country.h"
#include "platform/sheets/label_templates.h"
#include "platform/sheets/return_address_file.h"
#include "platform/printers/pdf_printer_port.h"
#include "printing/label_print.h"
#include "printing/record_printout.h"
#include "printing/letter_merge.h"
#include "printing/printer_channel.h"
#include "printing/setup_entries.h"
#include "platform/printers/printer_port_setup.h"

namespace kva::kvatool {

namespace {

using namefile::RangeField;

// Which command is running. It decides which options are known, how many files are expected and
// which of them is the name file: the second for a letter, the first otherwise.
enum class Kind { labels, letter, envelopes };

constexpr int MAX_LINES_TO_USE = 9;  // the width of the set-ups' entry

// An entry of the label or letter set-up as it starts.
std::string start_entry(Kind kind, int k) {
    // A set-up made afresh holds the entries as they start, and these stand in for --lines and
    // --order when they are not given. Envelopes share the label set-up's entries.
    const printing::SetupEntries start;
    const auto at = static_cast<std::size_t>(k);
    return kind == Kind::letter ? start.letter_setup[at] : start.label_setup[at];
}

// The two ends as range_of leaves them: from is not empty, and thru is not before it in text
// order.
struct Range {
    RangeField field;
    std::string from, thru;
};

// What one command line asks for. An optional left unset means the option was not given, and
// print_names then falls back on the set-up's starting entry or the environment. print_command
// changes operands in place, so print_names sees the resolved name file and the real output path.
struct Request {
    Kind kind;
    std::string sheet;
    std::string envelope;
    std::string return_address;
    int start = 1;
    std::optional<std::string> lines;
    std::optional<bool> zip_order;
    // Each --zip and --code appends one, so giving several widens the choice of names.
    std::vector<Range> ranges;
    std::vector<std::string> operands;  // the files, in the order of the usage
    bool force = false;  // OUT.pdf may replace a name file nobody holds
    // The postal settings given; unset ones are taken from the environment.
    std::optional<std::string> postal_style, barcode, mailer_id;
    std::optional<platform::PageOffset> offset;  // else KORVELLA_LABEL_OFFSET
    bool test_page = false;  // the sheet's outlines and centres alone, to OUT.pdf (the one operand)
};

// Goes into messages and, for labels and envelopes, into the PDF's title. The letter case leaves
// the switch for the last return, so the function ends in a return whatever the value.
const char* command_word(Kind kind) {
    switch (kind) {
    case Kind::labels:
        return "labels";
    case Kind::envelopes:
        return "envelopes";
    case Kind::letter:
        break;
    }
    return "letter";
}

// Has to be kept in step with options_of: the POSTAL line is left out for letters because that
// kind is not given the postal options.
std::string usage_of(Kind kind) {
    const char* usage =
        kind == Kind::labels
            ? "usage: kvatool labels --sheet SHEET [--start N] [--lines DIGITS] [--force] [POSTAL...]\n"
              "                      [CHOICE...] NAMEFILE OUT.pdf\n"
              "       kvatool labels --sheet SHEET [--offset X,Y] --test OUT.pdf\n"
        : kind == Kind::envelopes
            ? "usage: kvatool envelopes --envelope SIZE [--return-address FILE] [--lines DIGITS] [--force]\n"
              "                         [POSTAL...] [CHOICE...] NAMEFILE OUT.pdf\n"
            : "usage: kvatool letter [--lines DIGITS] [--force] [CHOICE...]\n"
              "                      LETTERFILE NAMEFILE OUT.pdf\n";
    std::string text =
        std::string(usage) + "       CHOICE: --order alpha|zip, --zip FROM:THRU, --code FROM:THRU, --offset X,Y\n";
    if (kind != Kind::letter) text += "       POSTAL: --postal-style plain|post, --barcode imb|none, --mailer-id DIGITS\n";
    return text;
}

// One end of a range as the selection's field takes it.
std::optional<std::string> bound_of(RangeField field, const std::string& typed, std::string& problem) {
    // The length is measured after the conversion, not as typed: an é is two bytes in UTF-8 but
    // one in CP437, and the field's width counts the latter.
    std::string text = cp437_for_import(typed).text;
    if (static_cast<int>(text.size()) > namefile::range_bound_width(field)) {
        problem = "has at most " + std::to_string(namefile::range_bound_width(field)) + " characters at each end";
        return std::nullopt;
    }
    return namefile::range_bound(field, text);
}

// "FROM:THRU", or "FROM" alone for THRU the same, as the range dialogue
// takes a blank THRU.
std::optional<Range> range_of(RangeField field, const std::string& text, std::string& problem) {
    // Only the first colon divides; a later one stays part of THRU. "10000:19999" gives two ends,
    // while "10000" has no colon, so substr takes the whole text as FROM and THRU starts out
    // empty.
    const std::size_t colon = text.find(':');
    std::optional<std::string> from = bound_of(field, text.substr(0, colon), problem);
    if (!from) return std::nullopt;
    std::optional<std::string> thru =
        colon == std::string::npos ? std::string() : bound_of(field, text.substr(colon + 1), problem);
    // No value means that the end was refused, and problem already says why; an empty text is a
    // different case and is filled in below.
    if (!thru) return std::nullopt;
    if (from->empty()) {
        problem = "needs FROM";
        return std::nullopt;
    }
    if (thru->empty()) *thru = *from;
    // These are compared byte by byte, not as numbers: ends of "9" and "10" are refused, because
    // '1' sorts before '9'.
    if (*thru < *from) {
        problem = "THRU comes before FROM (ranges are compared as texts from the left)";
        return std::nullopt;
    }
    return Range{field, *from, *thru};
}

// Also true for an empty text, so the callers check the length themselves.
bool only_digits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

using PrintOption = Option<Request>;

// The common part of --zip and --code. As with the option handlers below, what it returns is the
// complaint, and nullopt means that the value was taken.
std::optional<std::string> take_range(Request& r, RangeField field, const char* option, const std::string& value) {
    std::string problem;
    std::optional<Range> range = range_of(field, value, problem);
    if (!range) return std::string(option) + " " + value + ": " + problem;
    r.ranges.push_back(*range);
    return std::nullopt;
}

// The options every printout reads.
const PrintOption SHARED_OPTIONS[] = {
    {"--force", nullptr, false,
     [](Request& r, const std::string&) -> std::optional<std::string> {
         r.force = true;
         return std::nullopt;
     }},
    {"--lines", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // The digits stay a text because each place is a line of its own: "102" is field 1, a
         // blank line, field 2. As a number, a leading 0 and its blank line would be lost.
         if (value.empty() || value.size() > MAX_LINES_TO_USE || !only_digits(value))
             return "--lines " + value + ": give 1 to 9 digits, each a field by its number (0: a blank line)";
         r.lines = value;
         return std::nullopt;
     }},
    {"--order", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         if (value != "alpha" && value != "zip") return "--order " + value + ": give alpha or zip";
         // Set only when the option is given; otherwise print_names goes by the set-up's starting
         // entry.
         r.zip_order = value == "zip";
         return std::nullopt;
     }},
    {"--zip", "a value", true,
     [](Request& r, const std::string& value) { return take_range(r, RangeField::zip, "--zip", value); }},
    {"--code", "a value", true,
     [](Request& r, const std::string& value) { return take_range(r, RangeField::code, "--code", value); }},
    {"--offset", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         r.offset = platform::page_offset(value);
         if (!r.offset) return "--offset " + value + ": give X,Y in mm or in (such as 1mm,-0.5mm), at most 1 in";
         return std::nullopt;
     }},
};

// The options of one kind of printout only.
const PrintOption LABEL_OPTIONS[] = {
    {"--sheet", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // Kept as typed. The sheet is looked up in print_names, so an unknown one ends with
         // EXIT_FAILED there and not with the usage text.
         r.sheet = value;
         return std::nullopt;
     }},
    {"--start", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // Only the form of the number can be judged here. How many labels the sheet has is known
         // once it is loaded, and print_names compares the two then.
         std::optional<int> n = platform::label_number(value);
         if (!n) return "--start " + value + ": give the number of a label of the sheet (1 is the first)";
         r.start = *n;
         return std::nullopt;
     }},
    {"--test", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // The value joins the operands, so the output is the last operand here as in an ordinary
         // printout. Any further file then makes the count wrong, and request_of refuses it.
         r.test_page = true;
         r.operands.push_back(value);
         return std::nullopt;
     }},
};

// Both values are kept as typed; envelope_of finds the size and reads the address file.
const PrintOption ENVELOPE_OPTIONS[] = {
    {"--envelope", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         r.envelope = value;
         return std::nullopt;
     }},
    {"--return-address", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         r.return_address = value;
         return std::nullopt;
     }},
};

// The postal options of labels and envelopes.
const PrintOption POSTAL_OPTIONS[] = {
    {"--postal-style", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // Checked here but kept as text, since print_names lays it over the environment's
         // setting, which is text as well.
         if (!platform::postal_style_named(value)) return "--postal-style " + value + ": give plain or post";
         r.postal_style = value;
         return std::nullopt;
     }},
    {"--barcode", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         if (value != "imb" && value != "none") return "--barcode " + value + ": give imb or none";
         r.barcode = value;
         return std::nullopt;
     }},
    {"--mailer-id", "a value", true,
     [](Request& r, const std::string& value) -> std::optional<std::string> {
         // The length is tested before the first character, so an empty value is not indexed.
         // "123456" and "912345678" pass; "912345" and "123456789" do not, as the leading 9
         // belongs to the nine-digit form alone.
         const bool six = value.size() == 6 && value[0] != '9', nine = value.size() == 9 && value[0] == '9';
         if (!only_digits(value) || !(six || nine))
             return "--mailer-id " + value + ": give the mailer ID the US post gave you (6 digits, or 9 beginning with 9)";
         r.mailer_id = value;
         return std::nullopt;
     }},
};

// An option of another kind is left out of the list, so read_arguments does not know it: --sheet
// exists for labels only, and --barcode not for letters.
std::vector<PrintOption> options_of(Kind kind) {
    std::vector<PrintOption> options(std::begin(SHARED_OPTIONS), std::end(SHARED_OPTIONS));
    if (kind == Kind::labels) options.insert(options.end(), std::begin(LABEL_OPTIONS), std::end(LABEL_OPTIONS));
    if (kind == Kind::envelopes)
        options.insert(options.end(), std::begin(ENVELOPE_OPTIONS), std::end(ENVELOPE_OPTIONS));
    if (kind != Kind::letter) options.insert(options.end(), std::begin(POSTAL_OPTIONS), std::end(POSTAL_OPTIONS));
    return options;
}

// The command line after the command word; nullopt after telling what is
// wrong.
std::optional<Request> request_of(Kind kind, const std::vector<std::string>& args, std::ostream& err) {
    Request r{};
    r.kind = kind;
    // Returns the empty result itself, so that each check below can complain and leave in one
    // statement.
    auto wrong = [&](const std::string& what) -> std::optional<Request> {
        err << "kvatool: " << command_word(kind) << ": " << harmless(what) << "\n" << usage_of(kind);
        return std::nullopt;
    };
    const std::vector<PrintOption> options = options_of(kind);
    if (auto problem = read_arguments(args, 0, std::span<const PrintOption>(options), r)) return wrong(*problem);
    if (kind == Kind::labels && r.sheet.empty()) return wrong("--sheet SHEET is needed (see kvatool sheets)");
    if (kind == Kind::envelopes && r.envelope.empty())
        return wrong("--envelope SIZE is needed (#10, Monarch, DL, C5, C6, or an envelope of the templates)");
    // The test page still needs --sheet, checked above, but takes no name file: OUT.pdf is then
    // both the first and the last operand.
    if (r.test_page) {
        if (r.operands.size() != 1) return wrong("--test OUT.pdf prints the test page alone: give no other file");
        return r;
    }
    if (r.operands.size() != (kind == Kind::letter ? 3u : 2u)) return wrong("wrong number of files");
    return r;
}

// Why the PDF printer failed, without the printer's name.
std::string printer_failure_words(const platform::DeviceError& e) {
    // The callers put "not written: " before these words themselves, so the printer's own opening
    // would say it twice: "PDF printout not written: disk full" becomes "disk full". The two
    // openings are tried in turn, so a text that has both in this order loses both.
    std::string failure = e.what();
    for (std::string_view said : {"PDF printer: ", "PDF printout not written: "})
        if (failure.starts_with(said)) failure.erase(0, said.size());
    return harmless(failure);
}

// The letter's check, as the set-up does it: no line over 127 characters,
// and one digit of LINES TO USE for each placeholder.
bool letter_fits(const std::string& path, const std::string& lines, std::ostream& err) {
    printing::LetterCheck check;
    try {
        // The opened letter is a temporary, released once check_letter returns; the print loop
        // opens the letter again for the merge.
        check = printing::check_letter(*open_path_text(path));
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << harmless(path) << ": " << error_words(e.number()) << "\n";
        return false;
    }
    if (check.too_long) {
        err << "kvatool: " << harmless(path) << ": a line is longer than " << printing::MAX_LETTER_LINE
            << " characters: not a letter of plain text lines\n";
        return false;
    }
    if (check.blank_count == 0) {
        err << "kvatool: " << harmless(path) << ": no placeholder (" << printing::BLANK_WORD
            << ") in the letter\n";
        return false;
    }
    // Lines is the set-up's starting entry when --lines was not given, so the counts can differ
    // without the option having been used. Two placeholders and lines "123", for example, stop
    // here.
    if (check.blank_count != static_cast<int>(lines.size())) {
        err << "kvatool: " << harmless(path) << ": the letter has " << check.blank_count << " placeholders ("
            << printing::BLANK_WORD << ") and LINES TO USE " << lines << " gives " << lines.size()
            << ": give --lines with one digit for each placeholder\n";
        return false;
    }
    return true;
}

// Chooses the names as the set-ups do: all of them without a range, else
// those of every range given (each one adds names, as in the selection).
bool choose_names(namefile::NameIndex& n, const std::vector<Range>& ranges, const std::string& shown,
                  std::ostream& err) {
    // Comes first because the loop below runs up to name_count. Names are numbered from 1.
    namefile::count_names(n);
    if (ranges.empty()) {
        for (int p = 1; p <= n.name_count; ++p) namefile::mark_name(n, p, true);
        return true;
    }
    try {
        // A name that lies in two ranges is still printed once, since the print loop visits each
        // position a single time.
        for (const Range& r : ranges) namefile::mark_range(n, r.field, r.from, r.thru);
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << shown << ": " << error_words(e.number()) << "\n";
        return false;
    }
    return true;
}

// The envelopes asked for, with the return address, into the printer's
// settings, and the envelope's name; nothing after telling what is wrong.
std::optional<std::string> envelope_of(const Request& r, platform::PdfPrinterSettings& pdf, std::ostream& err) {
    // The standard sizes come first: the template folder is read only for a name they do not have,
    // so a template cannot take the place of a standard size of the same name.
    std::optional<platform::Envelope> envelope = platform::standard_envelope(r.envelope);
    std::vector<platform::NamedPaper> papers;
    const std::string folder = platform::label_template_folder_from_environment();
    if (!envelope && !folder.empty()) {
        try {
            papers = platform::load_paper_sizes(folder);
        } catch (const platform::LabelSheetError& e) {
            // Not the end of the search: papers stays empty, and the name is then refused below
            // with the list of the sizes that are known.
            err << "kvatool: " << harmless(e.what()) << "\n";
        }
        envelope = platform::library_envelope(r.envelope, papers);
    }
    if (!envelope) {
        err << "kvatool: envelopes: no envelope \"" << harmless(r.envelope) << "\"; the sizes are";
        const char* between = " ";
        for (const std::string& name : platform::envelope_names(papers)) {
            err << between << harmless(name);
            between = ", ";
        }
        err << "\n";
        return std::nullopt;
    }
    std::vector<std::string> return_address;
    // Without the option the address stays empty and is left off. A file that was named but cannot
    // be read stops the printout.
    if (!r.return_address.empty()) {
        std::string why;
        std::optional<std::vector<std::string>> lines = platform::read_return_address(r.return_address, why);
        if (!lines) {
            err << "kvatool: " << harmless(r.return_address) << ": " << harmless(why) << "\n";
            return std::nullopt;
        }
        return_address = std::move(*lines);
    }
    std::string country_problem;
    const std::string country = platform::home_country_from_environment(country_problem);
    // Only a warning; the envelope is laid out with the country that was returned.
    if (!country_problem.empty()) err << "kvatool: " << country_problem << "\n";
    // Takes pdf.label_style as it stands, so print_names has to finish the style, offset included,
    // before it calls this function.
    pdf.envelope = platform::envelope_pages(*envelope, platform::envelope_zones(*envelope, country), pdf.label_style,
                                            std::move(return_address));
    return envelope->name;
}

// A label font that was not found, told after the printout.
void tell_font_note(const platform::PdfPrinterPort& port, std::ostream& err) {
    // Read from the port's settings, since print_names has moved its own copy into the port by
    // then.
    if (!port.settings().label_problem.empty()) err << "kvatool: " << harmless(port.settings().label_problem) << "\n";
}

// One page of the sheet: each label's outline and a cross at its centre,
// moved by the offset, to hold against a real sheet.
int print_test_page(platform::PdfPrinterPort& port, const platform::LabelSheet& sheet, std::ostream& out,
                    std::ostream& err) {
    const std::string& out_path = port.settings().path;
    try {
        // A single block without any text. The outlines and crosses come from the label style,
        // where print_names switched them on for a test page.
        port.begin_label_block(1);
        port.close();
    } catch (const platform::DeviceError& e) {
        port.discard();
        err << "kvatool: " << harmless(out_path) << ": not written: " << printer_failure_words(e) << "\n";
        return EXIT_FAILED;
    }
    const platform::LabelStyle& style = port.settings().label_style;
    out << "kvatool: test page of " << harmless(platform::sheet_name(sheet)) << " ("
        << platform::placed_labels(sheet).size() << " labels";
    // The offsets are in points, 72 to the inch, and are told in millimetres: 36 points give 36 *
    // 25.4 / 72 = 12.7 mm. A move to the left or up shows as a negative number, and no move at all
    // is not mentioned.
    if (style.offset_x != 0 || style.offset_y != 0) {
        char moved[64];
        std::snprintf(moved, sizeof moved, ", moved %.1f mm right and %.1f mm down", style.offset_x * 25.4 / 72,
                      style.offset_y * 25.4 / 72);
        out << moved;
    }
    out << ") written to " << harmless(out_path) << "\n";
    return EXIT_OK;
}

// Makes the whole printout for a request whose paths are final: the last operand is a real path
// here, not "-". What can be refused without the names is checked first, so a mistake in the
// settings is told before the name file is opened.
int print_names(const Request& r, std::ostream& out, std::ostream& err, WriteFile write_file) {
    // A reference into operands, not a copy: the check against OUT.pdf below compares addresses to
    // tell the name file from the letter. For a test page it refers to OUT.pdf and is not used as
    // a name file.
    const std::string& name_path = r.operands[r.kind == Kind::letter ? 1 : 0];
    const std::string& out_path = r.operands.back();
    const std::string shown = harmless(name_path);
    const std::string lines = r.lines.value_or(start_entry(r.kind, printing::LINES_ENTRY));
    const bool zip_order = r.zip_order.value_or(start_entry(r.kind, printing::ZIP_ORDER_ENTRY) == "Y");

    platform::PdfPrinterSettings pdf;
    pdf.path = out_path;
    pdf.naming = platform::PdfNaming::exact;
    pdf.paper = platform::paper_from_setting(std::getenv("KORVELLA_PAPER"), pdf.paper_problem);
    pdf.write_file = write_file;
    // A paper setting that cannot be used is only told; the printout goes on.
    if (!pdf.paper_problem.empty()) err << "kvatool: " << harmless(pdf.paper_problem) << "\n";
    struct stat st {};
    if (::stat(out_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        err << "kvatool: " << harmless(out_path) << ": is a folder, not a file\n";
        return EXIT_FAILED;
    }
    // The PDF replaces OUT.pdf whole: never one of the files it is made from.
    for (std::size_t f = 0; f + 1 < r.operands.size(); ++f) {
        // The loop leaves out the last operand, which is the output itself. Because same_file goes
        // by device and inode, a link or another spelling of an input's path is caught too.
        if (same_file(r.operands[f], out_path)) {
            err << "kvatool: " << harmless(out_path) << ": is the " << (&r.operands[f] == &name_path ? "name" : "letter")
                << " file itself; give another name for the PDF\n";
            return EXIT_FAILED;
        }
    }
    // Nor another name file, unless forced, nor a file a program holds;
    // the printer checks again as it gives the PDF its name.
    if (!output_may_replace(out_path, r.force, err)) return EXIT_FAILED;
    pdf.replace_name_file = r.force;
    // The label settings kvatool takes from the environment: the font and
    // the blank lines (the first label is --start).
    platform::LabelSettings label_settings = platform::label_settings_from_environment();
    label_settings.start = nullptr;
    // The start setting was cleared above, so start_problem is here only because the call asks for
    // it.
    std::string start_problem, label_problem;
    pdf.label_style = platform::label_style(label_settings, start_problem, label_problem);
    pdf.label_style.first_label = r.start;
    // Laid over the style after it was made, so --offset wins over the environment's offset.
    if (r.offset) {
        pdf.label_style.offset_x = r.offset->x;
        pdf.label_style.offset_y = r.offset->y;
    }
    // The environment can ask for outlines on an ordinary printout too, while the centre crosses
    // belong to the test page alone.
    pdf.label_style.outlines = pdf.label_style.outlines || r.test_page;
    pdf.label_style.centres = r.test_page;
    if (!label_problem.empty()) err << "kvatool: " << harmless(label_problem) << "\n";
    // The postal style and barcode: the options, else the environment's.
    platform::PostalSettings postal = platform::postal_settings_from_environment();
    // These settings point into the strings of r, which stay in place as long as this function
    // runs.
    if (r.postal_style) postal.style = r.postal_style->c_str();
    if (r.barcode) postal.barcode = r.barcode->c_str();
    if (r.mailer_id) postal.mailer_id = r.mailer_id->c_str();
    std::string postal_problem;
    const platform::PostalStyle postal_style = platform::postal_style(postal, postal_problem);
    if (r.kind != Kind::letter) pdf.barcode = platform::imb_settings(postal, postal_problem);
    if (!postal_problem.empty()) {
        // Barcodes asked for and not printable stop the printout.
        if (r.barcode == "imb") {
            // Reached only when --barcode imb was typed, as an unset option does not equal "imb".
            // With barcodes asked for by the environment alone, the problem is a warning and the
            // printout goes on.
            err << "kvatool: " << command_word(r.kind) << ": " << harmless(postal_problem) << "\n";
            return EXIT_USAGE;
        }
        err << "kvatool: " << harmless(postal_problem) << "\n";
    }
    std::optional<std::string> envelope_size;
    if (r.kind == Kind::labels) {
        try {
            pdf.sheet = platform::load_label_sheet(r.sheet);
        } catch (const platform::LabelSheetError& e) {
            err << "kvatool: " << harmless(e.what()) << "\n";
            return EXIT_FAILED;
        }
        // The label to begin with must exist: on a sheet of 30, --start 30 is taken and --start 31
        // refused. The count of sheets at the end relies on this.
        const std::size_t per_sheet = platform::placed_labels(*pdf.sheet).size();
        if (static_cast<std::size_t>(r.start) > per_sheet) {
            err << "kvatool: labels: --start " << r.start << ": " << harmless(platform::sheet_name(*pdf.sheet))
                << " has " << per_sheet << " labels a sheet\n";
            return EXIT_FAILED;
        }
    } else if (r.kind == Kind::envelopes) {
        envelope_size = envelope_of(r, pdf, err);
        if (!envelope_size) return EXIT_FAILED;
    } else if (!letter_fits(r.operands[0], lines, err)) {
        return EXIT_FAILED;
    }
    // Copied before pdf is moved into the port, because the closing words still need the sheet.
    const std::optional<platform::LabelSheet> sheet = pdf.sheet;
    const std::optional<std::string> envelope_name = envelope_size;
    platform::PdfPrinterPort port(std::move(pdf));
    try {
        // Opened ahead of the name file, so an output that cannot be opened is told before any
        // name is read.
        port.open();
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << harmless(out_path) << ": not written: " << printer_failure_words(e) << "\n";
        return EXIT_FAILED;
    }
    // The sheet is certain to be there: only labels know --test, and their branch above has loaded
    // a sheet or returned.
    if (r.test_page) return print_test_page(port, *sheet, out, err);

    if (::stat(name_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err << "kvatool: " << shown << ": "
            << (S_ISDIR(st.st_mode) ? "is a folder, not a file" : std::strerror(errno)) << "\n";
        return EXIT_FAILED;
    }
    OpenedFile opening = open_name_file(name_path, namefile::OPEN_EXISTING, true);
    if (!opening.file) {
        err << "kvatool: " << shown << ": " << opening.failure << "\n";
        return EXIT_FAILED;
    }
    // This and names refer into opening, which therefore has to live until the name file is closed
    // below.
    NameFile& file = *opening.file;
    namefile::NameIndex& names = file.names;
    if (opening.outcome == namefile::OpenOutcome::rebuilt)
        err << "kvatool: " << shown << ": " << INDEX_REBUILT_WORDS << "\n";
    if (!choose_names(names, r.ranges, shown, err)) return EXIT_FAILED;
    // An empty name file ends here as well, even when no range was given.
    if (names.selected_count == 0) {
        err << "kvatool: " << shown << ": no name is chosen (" << names.name_count
            << " names, none in the ranges given); " << harmless(out_path) << " not written\n";
        return EXIT_FAILED;
    }
    // Done after the choice and before the loop, which goes by position. Without this step the
    // names print in the order the index already has, and that is all --order alpha asks for.
    if (zip_order) namefile::sort_zip(names);

    // The print loop of the set-ups, non-stop: every chosen name in order.
    printing::PrinterChannel channel(port);
    // The PDF's title says what it holds, as the program's CUPS jobs do.
    printing::title_printouts(channel, r.kind == Kind::letter ? "letters" : command_word(r.kind),
                              std::filesystem::path(name_path).filename().string());
    printing::open_printer_channel(channel);
    printing::hold_output(channel);
    std::string country_problem;
    const printing::LabelLayout label{lines, printing::START_SPACING, printing::START_LABEL_MARGIN, postal_style,
                                      platform::home_country_from_environment(country_problem)};
    // Both layouts are made for every kind, but the loop uses one of them. For labels and
    // envelopes, operands[0] is the name file, and this layout is not used.
    const printing::LetterLayout letter{r.operands[0], lines, printing::START_LETTER_MARGIN};
    // Kept outside the loop so that the same open letter is handed to ready_letter for each name.
    printing::OpenLetter letter_file;
    namefile::NameRecord name;
    int printed = 0;
    for (int p = 1; p <= names.name_count; ++p) {
        // A chosen name has a negative slot, so zero and above means that it was not chosen.
        if (names.at(p).slot >= 0) continue;
        try {
            printing::begin_record(channel, {1, p});
            if (r.kind == Kind::letter) printing::ready_letter(file.disk, letter_file, letter.file_name);
            printing::reading([&] { namefile::read_name(names, p, name); });
            if (r.kind != Kind::letter) {
                printing::print_label_block(channel, name, label, printing::always_go_on);
            } else {
                printing::merge_letter(channel, letter_file, name, letter, printing::always_go_on);
            }
        } catch (const platform::DeviceError& e) {
            // One name that fails gives up the whole printout: the port is told to discard the
            // PDF, and the names after it are not tried.
            port.discard();
            err << "kvatool: " << harmless(out_path) << ": not written: " << printout_failure_words(e) << "\n";
            return EXIT_FAILED;
        }
        ++printed;
    }
    letter_file.close();
    try {
        // The end of the printout can fail too, so success is told only after both calls have
        // returned.
        printing::end_printout(channel);
        printing::close_printer_channel(channel);
    } catch (const platform::DeviceError& e) {
        err << "kvatool: " << harmless(out_path) << ": not written: " << printer_failure_words(e) << "\n";
        return EXIT_FAILED;
    }
    namefile::close_name_file(names);
    tell_font_note(port, err);

    const char* what = r.kind == Kind::labels ? " label" : r.kind == Kind::envelopes ? " envelope" : " letter";
    out << "kvatool: " << printed << what << (printed == 1 ? "" : "s");
    if (envelope_name) out << " (" << harmless(*envelope_name) << ")";
    if (sheet) {
        const auto per_sheet = static_cast<int>(platform::placed_labels(*sheet).size());
        // Rounded up, counting the places skipped before the first label: with --start 5, 27
        // labels and 30 a sheet this is (4 + 27 + 29) / 30 = 2 sheets. Without the skipped places
        // it would say 1.
        const int sheets = (r.start - 1 + printed + per_sheet - 1) / per_sheet;
        out << " on " << sheets << (sheets == 1 ? " sheet" : " sheets") << " of "
            << harmless(platform::sheet_name(*sheet));
    }
    out << " written to " << harmless(out_path) << "\n";
    const platform::BarcodeTally& barcodes = port.barcode_tally();
    if (barcodes.printed > 0)
        out << "kvatool: " << barcodes.printed << " Intelligent Mail barcode" << (barcodes.printed == 1 ? "" : "s")
            << " printed\n";
    // The notice may have several lines, and each gets the program's name in front. An empty
    // notice gives no line at all.
    std::istringstream notice(platform::barcode_notice(barcodes, sheet ? platform::sheet_name(*sheet) : ""));
    for (std::string line; std::getline(notice, line);) out << "kvatool: " << harmless(line) << "\n";
    return EXIT_OK;
}

// The way all three commands take: read the request, settle the name file's path, then print to a
// path or to standard output. Its result is the exit status of the command.
int print_command(Kind kind, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  WriteFile write_file) {
    std::optional<Request> r = request_of(kind, args, err);
    if (!r) return EXIT_USAGE;
    // A reference, so that the resolved path lands in the request that print_names is given. With
    // --test the one operand is OUT.pdf, which must not be looked up as a name file.
    std::string& name_path = r->operands[kind == Kind::letter ? 1 : 0];
    if (!r->test_page) name_path = resolve_name_file(name_path, err);
    if (r->operands.back() != "-") return print_names(*r, out, err, write_file);
    // A PDF is no text for a terminal: it is refused before anything is
    // read, as compressors refuse to write to one.
    if (out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO)) {
        // The test above compares stream buffers, so it applies only when out really is std::cout.
        // A caller that passes another stream gets the PDF wherever standard output leads.
        err << "kvatool: " << command_word(kind)
            << ": standard output is a terminal, and a PDF is not written to one; redirect it to a file "
               "(> out.pdf) or a program (| lp)\n";
        return EXIT_FAILED;
    }
    // "-" is standard output: the PDF is made whole in a folder of its own,
    // then copied out; what is said of it goes to standard error.
    std::string folder = (std::filesystem::temp_directory_path() / "kvatool-XXXXXX").string();
    // mkdtemp writes the real name over the X's inside folder, so the PDF's path can be put
    // together only afterwards. The new folder is empty, and print_names finds no older file at
    // that path.
    if (::mkdtemp(folder.data()) == nullptr) {
        err << "kvatool: standard output: no temporary folder for the PDF: " << std::strerror(errno) << "\n";
        return EXIT_FAILED;
    }
    const std::string pdf_path = folder + "/out.pdf";
    r->operands.back() = pdf_path;
    // Collects what print_names would say on out, where it would otherwise be mixed with the bytes
    // of the PDF.
    std::ostringstream said;
    int status = print_names(*r, said, err, write_file);
    if (status == EXIT_OK) {
        std::ifstream pdf(pdf_path, std::ios::binary);
        // Copying nothing sets the stream's fail state, so a PDF that is empty or cannot be opened
        // is reported below too. The flush comes before the test because a full disk or a closed
        // pipe may show only when the buffer is written.
        out << pdf.rdbuf();
        out.flush();
        if (!out) {
            err << "kvatool: standard output: cannot be written\n";
            status = EXIT_FAILED;
        }
    }
    std::string text = said.str();
    // Turns "written to" and the temporary path into "written to standard output", since that path
    // is gone when the command ends. After a failure text is empty, and nothing is replaced or
    // told.
    if (const std::size_t at = text.find(pdf_path); at != std::string::npos)
        text.replace(at, pdf_path.size(), "standard output");
    err << text;
    // Reached whether or not the printout succeeded, so the folder does not stay behind after a
    // failed one.
    std::filesystem::remove_all(folder);
    return status;
}

}  // namespace

// Tells the failures apart by their real type, so the exception has to be caught by reference; a
// copy as DeviceError would lose it. A ReadFailure is put in words by its error number, and
// whatever is left counts as the printer's.
std::string printout_failure_words(const platform::DeviceError& e) {
    if (dynamic_cast<const printing::LetterTooLong*>(&e) != nullptr)
        return "the letter changed while it was printed: a line is longer than " +
               std::to_string(printing::MAX_LETTER_LINE) + " characters";
    if (dynamic_cast<const printing::ReadFailure*>(&e) != nullptr) return error_words(e.number());
    return printer_failure_words(e);
}

// This and the two functions after it differ only in the Kind they pass on.
int print_labels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, WriteFile write_file) {
    return print_command(Kind::labels, args, out, err, write_file);
}

int print_letters(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, WriteFile write_file) {
    return print_command(Kind::letter, args, out, err, write_file);
}

int print_envelopes(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    WriteFile write_file) {
    return print_command(Kind::envelopes, args, out, err, write_file);
}

}  // namespace kva::kvatool
