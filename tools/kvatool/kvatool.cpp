#include "kvatool/kvatool.h"

#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kvatool/duplicates.h"
#include "kvatool/printouts.h"
#include "kvatool/sheets.h"
#include "kvatool/text_convert.h"
#include "version.h"
#include "platform/shared/ascii_case.h"

namespace kva::kvatool {

namespace {

const char* const USAGE =
    "usage: kvatool import [--map FIELD=COLUMN[+COLUMN...]|TEMPLATE]... [--from BOOK]\n"
    "                      [--encoding NAME] [--skip-existing] FILE NAMEFILE\n"
    "       kvatool export [--for-spreadsheet] [--format csv|vcard] [--force] NAMEFILE [OUT]\n"
    "       kvatool check NAMEFILE\n"
    "       kvatool duplicates NAMEFILE\n"
    "       kvatool sheets [WORD]\n"
    "       kvatool labels --sheet SHEET [--start N] [--lines DIGITS] [--force] [CHOICE...]\n"
    "                      NAMEFILE OUT.pdf\n"
    "       kvatool envelopes --envelope SIZE [--return-address FILE] [--lines DIGITS] [--force]\n"
    "                         [CHOICE...] NAMEFILE OUT.pdf\n"
    "       kvatool letter [--lines DIGITS] [--force] [CHOICE...]\n"
    "                      LETTERFILE NAMEFILE OUT.pdf\n"
    "       kvatool COMMAND --help | kvatool --help | --version\n";

// Each command's help: its first line is its usage.
struct CommandHelp {
    const char* command;
    const char* text;
};
const CommandHelp COMMAND_HELP[] = {
    {"import",
     "  import CSV NAMEFILE    adds the rows of a CSV file to the name file,\n"
     "                         creating it when missing; the header row names the\n"
     "                         columns name, add1, add2, add3, dear, phone, misc1,\n"
     "                         misc2 and code (in any order and letter case); CSV\n"
     "                         - is standard input; a vCard file is known by its\n"
     "                         content\n"
     "    --map FIELD=COLUMN   takes FIELD from the column headed COLUMN\n"
     "    --map FIELD=A+B+C    joins the columns A, B and C with blanks\n"
     "    --map 'FIELD=TEXT'   fills FIELD from a template: columns in braces with\n"
     "                         text around them ('add3={City}, {State} {Zip}');\n"
     "                         the text stands only beside columns that hold text\n"
     "    --from BOOK          reads the CSV as the export of BOOK: google,\n"
     "                         outlook or thunderbird (known by its header row\n"
     "                         without it)\n"
     "    --encoding NAME      reads the CSV in the character set NAME (iconv -l);\n"
     "                         without it UTF-8, UTF-16 with a byte order mark, or\n"
     "                         Windows-1252 for a file that is not UTF-8\n"
     "    --skip-existing      leaves out rows whose name and first address line\n"
     "                         are already in the file (without it they are\n"
     "                         imported and counted in a note)\n"
     "                         Letters of other scripts are transliterated (Łucja:\n"
     "                         Lucja); each field that changes is told.\n"},
    {"export",
     "  export NAMEFILE [OUT]  writes the names in alphabetical order as UTF-8\n"
     "                         CSV (to standard output when no OUT is named, or -)\n"
     "    --format vcard       writes vCard 4.0 instead (so does an OUT ending\n"
     "                         in .vcf)\n"
     "    --for-spreadsheet    puts an apostrophe before a field that begins\n"
     "                         with = + - @, a tab or CR, so that a spreadsheet\n"
     "                         shows it as text and runs no formula (import then\n"
     "                         keeps the apostrophe)\n"
     "    --force              lets OUT replace another name file (one that no\n"
     "                         program holds open); without it a name file is\n"
     "                         refused, and a file held open always is\n"},
    {"check",
     "  check NAMEFILE         tells whether the file and its stored index are\n"
     "                         sound, and how many names it holds\n"},
    {"duplicates",
     "  duplicates NAMEFILE    lists the names that are likely the same person or\n"
     "                         household, a pair a line (NAME, tab, NAME, tab,\n"
     "                         why): they share a zip code and have close names or\n"
     "                         the same first address line; the file is not changed\n"},
    {"sheets",
     "  sheets [WORD]          lists the label sheets KORVELLA_LABEL_SHEET can\n"
     "                         name (those that mention WORD)\n"},
    {"labels",
     "  labels NAMEFILE OUT.pdf\n"
     "                         prints the mailing labels of the names onto the\n"
     "                         label sheet SHEET (a name kvatool sheets lists);\n"
     "                         OUT.pdf - is standard output\n"
     "    --start N            begins on label N of the first sheet\n"},
    {"envelopes",
     "  envelopes NAMEFILE OUT.pdf\n"
     "                         prints each name's address on an envelope of its\n"
     "                         own: #10, Monarch, DL, C5, C6 or an envelope of\n"
     "                         the templates' paper sizes (KORVELLA_COUNTRY: the\n"
     "                         post whose rules place it); OUT.pdf - is standard\n"
     "                         output\n"
     "    --return-address FILE\n"
     "                         up to four lines printed in the top left corner\n"},
    {"letter",
     "  letter LETTERFILE NAMEFILE OUT.pdf\n"
     "                         prints the form letter for each name; OUT.pdf -\n"
     "                         is standard output\n"},
};

const char* const PRINT_OPTIONS =
    "    --lines DIGITS       LINES TO USE: the fields by their numbers (labels\n"
    "                         1234, letters 12345 unless given)\n"
    "    --order alpha|zip    the order of the names (zip unless given)\n"
    "    --zip FROM:THRU      the names whose zip code lies in the range, and\n"
    "    --code FROM:THRU     those whose code does (all names without a range)\n"
    "    --force              lets OUT.pdf replace a name file (one that no\n"
    "                         program holds open); without it a name file is\n"
    "                         refused, and a file held open always is\n";

const char* const FILES_NOTE =
    "\n"
    "A NAMEFILE is found whatever its letter case, and a new one is made in\n"
    "capitals, as KORVELLA finds and makes them (club.nam: CLUB.NAM). A file\n"
    "that is really named - is written ./-.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad command line. See kvatool(1).\n";

std::string help_of(const std::string& command) {
    std::string text;
    for (const CommandHelp& h : COMMAND_HELP) {
        if (!command.empty() && command != h.command) continue;
        text += h.text;
        const std::string_view name(h.command);
        if (name == "letter" || (!command.empty() && (name == "labels" || name == "envelopes")))
            text += PRINT_OPTIONS;
    }
    return text;
}

bool is_command(const std::string& word) {
    for (const CommandHelp& h : COMMAND_HELP)
        if (word == h.command) return true;
    return false;
}

// The usage lines of one command.
std::string usage_of(const std::string& command) {
    // Its lines, and the lines that go on from them (without "kvatool").
    std::string out;
    std::string_view all(USAGE);
    bool its = false;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        std::string_view line = all.substr(at, end - at + 1);
        const std::size_t word = line.find("kvatool");
        if (word != std::string_view::npos) its = line.substr(word).starts_with("kvatool " + command + " ");
        if (its) out += word != std::string_view::npos ? "usage: " + std::string(line.substr(word)) : std::string(line);
        at = end + 1;
    }
    return out;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out << USAGE << "\nBrings addresses into KORVELLA name files and takes them out again.\n\n"
            << help_of("") << FILES_NOTE;
        return EXIT_OK;
    }
    // COMMAND --help (or -h) anywhere before "--": that command's help.
    if (is_command(command)) {
        for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
            if (args[i] == "--help" || args[i] == "-h") {
                out << usage_of(command) << "\n" << help_of(command) << FILES_NOTE;
                return EXIT_OK;
            }
        }
    }
    if (command == "--version" || command == "-V") {
        out << "kvatool " << KVA_VERSION << "\n";
        return EXIT_OK;
    }
    if (command == "labels") return print_labels({args.begin() + 1, args.end()}, out, err);
    if (command == "letter") return print_letters({args.begin() + 1, args.end()}, out, err);
    if (command == "envelopes") return print_envelopes({args.begin() + 1, args.end()}, out, err);
    std::vector<std::string> maps;
    std::vector<std::string> operands;
    bool for_spreadsheet = false;
    bool force = false;
    ImportOptions import_options;
    std::string format;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (command == "export" && a == "--for-spreadsheet") {
            for_spreadsheet = true;
        } else if (command == "export" && a == "--force") {
            force = true;
        } else if (command == "import" && a == "--skip-existing") {
            import_options.skip_existing = true;
        } else if (command == "import" && (a == "--encoding" || a.starts_with("--encoding="))) {
            if (a == "--encoding" && i + 1 == args.size()) {
                err << "kvatool: --encoding needs the NAME of a character set\n" << USAGE;
                return EXIT_USAGE;
            }
            import_options.encoding = a == "--encoding" ? args[++i] : a.substr(11);
            if (import_options.encoding->empty()) {
                err << "kvatool: --encoding needs the NAME of a character set, not an empty one\n" << USAGE;
                return EXIT_USAGE;
            }
        } else if ((command == "import" && a == "--from") || (command == "export" && a == "--format")) {
            if (i + 1 == args.size()) {
                err << "kvatool: " << a << " needs a word\n" << USAGE;
                return EXIT_USAGE;
            }
            const std::string& word = args[++i];
            if (a == "--from" ? word != "google" && word != "outlook" && word != "thunderbird"
                              : word != "csv" && word != "vcard") {
                err << "kvatool: " << a << " " << harmless(word) << ": give "
                    << (a == "--from" ? "google, outlook or thunderbird" : "csv or vcard") << "\n"
                    << USAGE;
                return EXIT_USAGE;
            }
            (a == "--from" ? import_options.from : format) = word;
        } else if (command == "import" && (a == "--map" || a.starts_with("--map="))) {
            if (a == "--map") {
                if (i + 1 == args.size()) {
                    err << "kvatool: --map needs FIELD=COLUMN\n" << USAGE;
                    return EXIT_USAGE;
                }
                maps.push_back(args[++i]);
            } else {
                maps.push_back(a.substr(6));
            }
            auto problem = map_problem(maps.back());
            if (!problem) problem = repeated_map_problem(maps);
            if (problem) {
                err << "kvatool: " << *problem << "\n" << USAGE;
                return EXIT_USAGE;
            }
        } else if (a == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            err << "kvatool: unknown option " << harmless(a) << "\n" << USAGE;
            return EXIT_USAGE;
        } else {
            operands.push_back(a);
        }
    }
    if (command == "import" && operands.size() == 2)
        return import_csv(operands[0], operands[1], maps, out, err, import_options);
    auto vcf_name = [](const std::string& path) {
        return path.size() >= 4 && platform::ascii_equal_ignoring_case(path.substr(path.size() - 4), ".vcf");
    };
    if (command == "export" && (operands.size() == 1 || (operands.size() == 2 && operands[1] == "-")))
        return export_csv(operands[0], out, err, for_spreadsheet, format == "vcard");
    if (command == "export" && operands.size() == 2)
        return export_csv_file(operands[0], operands[1], err, for_spreadsheet,
                               format == "vcard" || (format.empty() && vcf_name(operands[1])), force);
    if (command == "check" && operands.size() == 1) return check_name_file(operands[0], out, err);
    if (command == "duplicates" && operands.size() == 1) return list_duplicates(operands[0], out, err);
    if (command == "sheets" && operands.size() <= 1) return list_sheets(operands.empty() ? "" : operands[0], out, err);
    if (is_command(command)) {
        err << "kvatool: " << command << ": wrong number of files\n" << USAGE;
    } else {
        err << "kvatool: unknown command " << harmless(command) << "\n" << USAGE;
    }
    return EXIT_USAGE;
}

int run_guarded(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return run(args, out, err);
    } catch (const std::bad_alloc&) {
        // Every command works in bounded memory; should the system still
        // refuse it, the work is given up here. A name file is changed only
        // in steps that keep every name, and a CSV or PDF replaces its file
        // only once it is whole.
        err << "kvatool: out of memory\n";
        return EXIT_FAILED;
    }
}

}  // namespace kva::kvatool
