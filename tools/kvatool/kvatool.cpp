/*
 * Turns the words of a kvatool command line into one command's work and an exit status.
 * run_guarded wraps run, which answers requests for help and the version itself and looks the
 * first word up in the COMMANDS table. For a command that names a table of options, or an empty
 * one with a run function, read_arguments fills a Given, and nothing is carried out until all the
 * words have been read. The printout commands get their words unread instead. What a command has
 * to say goes to the two streams handed in, and the help texts are data too: usage_of cuts one
 * command's lines out of USAGE by their layout.
 */
#include "kvatool/kvatool.h"

#include <initializer_list>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvatool/arguments.h"
#include "kvatool/duplicates.h"
#include "kvatool/ldif.h"
#include "kvatool/printouts.h"
#include "kvatool/sheets.h"
#include "kvatool/sync.h"
#include "kvatool/text_convert.h"
#include "text/ascii_case.h"
#include "version.h"

namespace kva::kvatool {

namespace {

// usage_of depends on this layout. A line that starts a form of a command holds "kvatool", the
// command's name and a blank; a line that goes on from it must not contain the word "kvatool", or
// it would be taken for a new start. Each line, the last one too, must end in a newline. The seven
// blanks in front match the width of "usage: ", so the lines still align when usage_of puts that
// word before them.
const char* const USAGE =
    "usage: kvatool import [--map FIELD=COLUMN[+COLUMN...]|TEMPLATE]... [--from BOOK]\n"
    "                      [--encoding NAME] [--skip-existing] FILE NAMEFILE\n"
    "       kvatool export [--for-spreadsheet] [--format csv|vcard|ldif|ldif-directory]\n"
    "                      [--base DN] [--force] NAMEFILE [OUT]\n"
    "       kvatool check NAMEFILE\n"
    "       kvatool duplicates NAMEFILE\n"
    "       kvatool sync [--dry-run] [--prefer file|cards] NAMEFILE VDIR\n"
    "       kvatool sheets [WORD]\n"
    "       kvatool labels --sheet SHEET [--start N] [--lines DIGITS] [--force] [POSTAL...]\n"
    "                      [CHOICE...] NAMEFILE OUT.pdf\n"
    "       kvatool labels --sheet SHEET [--offset X,Y] --test OUT.pdf\n"
    "       kvatool envelopes --envelope SIZE [--return-address FILE] [--lines DIGITS] [--force]\n"
    "                         [POSTAL...] [CHOICE...] NAMEFILE OUT.pdf\n"
    "       kvatool letter [--lines DIGITS] [--force] [CHOICE...]\n"
    "                      LETTERFILE NAMEFILE OUT.pdf\n"
    "       kvatool COMMAND --help | kvatool --help | --version\n";

// Each command's help: its first line is its usage.
const char* const IMPORT_HELP =
    "  import CSV NAMEFILE    adds the rows of a CSV file to the name file,\n"
    "                         creating it when missing; the header row names the\n"
    "                         columns name, add1, add2, add3, dear, phone, misc1,\n"
    "                         misc2 and code (in any order and letter case); CSV\n"
    "                         - is standard input; a vCard or LDIF file is known\n"
    "                         by its content\n"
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
    "                         Lucja); each field that changes is told.\n";
const char* const EXPORT_HELP =
    "  export NAMEFILE [OUT]  writes the names in alphabetical order as UTF-8\n"
    "                         CSV (to standard output when no OUT is named, or -)\n"
    "    --format vcard       writes vCard 4.0 instead (so does an OUT ending\n"
    "                         in .vcf)\n"
    "    --format ldif        writes LDIF for address books: inetOrgPerson\n"
    "                         entries with the standard attributes and those\n"
    "                         Thunderbird and abook read (so does an OUT ending\n"
    "                         in .ldif)\n"
    "    --format ldif-directory\n"
    "                         writes LDIF with the standard attributes alone,\n"
    "                         which any directory server takes (ldapadd)\n"
    "    --base DN            puts the LDIF entries under DN\n"
    "                         (ou=club,dc=example,dc=org)\n"
    "    --for-spreadsheet    puts an apostrophe before a field that begins\n"
    "                         with = + - @, a tab or CR, so that a spreadsheet\n"
    "                         shows it as text and runs no formula (import then\n"
    "                         keeps the apostrophe)\n"
    "    --force              lets OUT replace another name file (one that no\n"
    "                         program holds open); without it a name file is\n"
    "                         refused, and a file held open always is\n";
const char* const CHECK_HELP =
    "  check NAMEFILE         tells whether the file and its stored index are\n"
    "                         sound, and how many names it holds\n";
const char* const DUPLICATES_HELP =
    "  duplicates NAMEFILE    lists the names that are likely the same person or\n"
    "                         household, a pair a line (NAME, tab, NAME, tab,\n"
    "                         why): they share a zip code and have close names or\n"
    "                         the same first address line; the file is not changed\n";
const char* const SYNC_HELP =
    "  sync NAMEFILE VDIR     keeps the name file and VDIR, a folder of vCards\n"
    "                         (one a file, as vdirsyncer keeps it in step with a\n"
    "                         contact server), in step both ways: what was added,\n"
    "                         changed or deleted on one side since the last sync\n"
    "                         is done on the other, and told; the state is kept\n"
    "                         in NAMEFILE.sync\n"
    "    --dry-run            tells what the sync would do, and changes nothing\n"
    "    --prefer file|cards  settles each conflict (a person changed on both\n"
    "                         sides) for the name file or for the card; without\n"
    "                         it each side keeps its version and the conflict is\n"
    "                         told at every sync\n";
const char* const SHEETS_HELP =
    "  sheets [WORD]          lists the label sheets KORVELLA_LABEL_SHEET can\n"
    "                         name (those that mention WORD)\n";
const char* const LABELS_HELP =
    "  labels NAMEFILE OUT.pdf\n"
    "                         prints the mailing labels of the names onto the\n"
    "                         label sheet SHEET (a name kvatool sheets lists);\n"
    "                         OUT.pdf - is standard output\n"
    "    --start N            begins on label N of the first sheet\n"
    "    --test OUT.pdf       prints, without a name file, one page of the\n"
    "                         sheet's label outlines with a cross at each\n"
    "                         label's centre, to hold against a real sheet\n";
const char* const ENVELOPES_HELP =
    "  envelopes NAMEFILE OUT.pdf\n"
    "                         prints each name's address on an envelope of its\n"
    "                         own: #10, Monarch, DL, C5, C6 or an envelope of\n"
    "                         the templates' paper sizes (KORVELLA_COUNTRY: the\n"
    "                         post whose rules place it); OUT.pdf - is standard\n"
    "                         output\n"
    "    --return-address FILE\n"
    "                         up to four lines printed in the top left corner\n";
const char* const LETTER_HELP =
    "  letter LETTERFILE NAMEFILE OUT.pdf\n"
    "                         prints the form letter for each name; OUT.pdf -\n"
    "                         is standard output\n";

// Shared by labels, envelopes and letter. help_of appends it after a command's own text, as the
// print_options of the command's table entry tells.
const char* const PRINT_OPTIONS =
    "    --lines DIGITS       LINES TO USE: the fields by their numbers (labels\n"
    "                         1234, letters 12345 unless given)\n"
    "    --order alpha|zip    the order of the names (zip unless given)\n"
    "    --zip FROM:THRU      the names whose zip code lies in the range, and\n"
    "    --code FROM:THRU     those whose code does (all names without a range)\n"
    "    --offset X,Y         moves everything on the page X right and Y down,\n"
    "                         in mm or in (1mm,-0.5mm), for a printer that\n"
    "                         feeds off true (else KORVELLA_LABEL_OFFSET)\n"
    "    --force              lets OUT.pdf replace a name file (one that no\n"
    "                         program holds open); without it a name file is\n"
    "                         refused, and a file held open always is\n"
    "  POSTAL, for labels and envelopes:\n"
    "    --postal-style plain|post\n"
    "                         post: the addresses in capitals without\n"
    "                         punctuation, two blanks before a US or Canadian\n"
    "                         postal code, a country abroad last in the home\n"
    "                         country's language (KORVELLA_POSTAL_STYLE)\n"
    "    --barcode imb|none   an Intelligent Mail barcode under each US address\n"
    "                         (KORVELLA_BARCODE); not on labels narrower than\n"
    "                         3.18 in (Avery 5160)\n"
    "    --mailer-id DIGITS   the mailer ID the US post gave (6 digits, or 9\n"
    "                         beginning with 9; KORVELLA_MAILER_ID); the service\n"
    "                         type is KORVELLA_IMB_SERVICE, 700 unless set\n";

// Begins with a newline because it is printed straight after the text of help_of, which ends its
// last line but leaves no blank one.
const char* const FILES_NOTE =
    "\n"
    "A NAMEFILE is found whatever its letter case, and a new one is made in\n"
    "capitals, as KORVELLA finds and makes them (club.nam: CLUB.NAM). A file\n"
    "that is really named - is written ./-.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad command line. See kvatool(1).\n";

// ---- reading the words after the command

// What the options and operands of a command gave.
struct Given {
    // The commands take these by position, so their order matters: for import the first is the
    // file read and the second the name file.
    std::vector<std::string> operands;
    // The text of each --map as it was typed, in the order given. They are kept together so that a
    // new one can be checked against those before it.
    std::vector<std::string> maps;
    ImportOptions import_options;
    bool for_spreadsheet = false;
    // Of the commands that use a Given, export alone sets and reads this; the printout commands
    // get the raw words and no Given.
    bool force = false;
    // Empty when --format was not given; only then does the name of OUT choose the format.
    std::string format;
    // Empty only when --base was not given, since the option refuses a value without an equals
    // sign.
    std::string base;
    SyncOptions sync_options;
};

using CommandOption = Option<Given>;

// Returns nothing when word is one of words, else the message to show. The comparison is exact, so
// --format CSV is refused while --format csv passes. The text in listed is for the reader only and
// is not checked against words, so a word added to one must be added to the other.
std::optional<std::string> word_problem(const std::string& option, const std::string& word,
                                        std::initializer_list<const char*> words, const char* listed) {
    for (const char* w : words)
        if (word == w) return std::nullopt;
    return option + " " + harmless(word) + ": give " + listed;
}

// Each function here stores its value in the Given and returns nothing, or returns the text of a
// problem, on which run stops before any command starts. The written-out return type is needed
// where a body returns nullopt or a plain literal; a body that returns the result of word_problem
// gets the right type by itself.
const CommandOption IMPORT_OPTIONS[] = {
    {"--skip-existing", nullptr, false,
     [](Given& g, const std::string&) -> std::optional<std::string> {
         g.import_options.skip_existing = true;
         return std::nullopt;
     }},
    {"--encoding", "the NAME of a character set", true,
     [](Given& g, const std::string& value) -> std::optional<std::string> {
         if (value.empty()) return "--encoding needs the NAME of a character set, not an empty one";
         g.import_options.encoding = value;
         return std::nullopt;
     }},
    {"--from", "a word", false,
     [](Given& g, const std::string& value) {
         // Stored before it is checked. That does no harm: a word that word_problem refuses ends
         // the run before import_csv could see it.
         g.import_options.from = value;
         return word_problem("--from", value, {"google", "outlook", "thunderbird"}, "google, outlook or thunderbird");
     }},
    {"--map", "FIELD=COLUMN", true,
     [](Given& g, const std::string& value) {
         // Added before the checks so that repeated_map_problem gets the whole list, this one
         // included: at the second --map it sees two entries. map_problem looks at the new value
         // alone first, and its message wins when there is one.
         g.maps.push_back(value);
         auto problem = map_problem(value);
         return problem ? problem : repeated_map_problem(g.maps);
     }},
};

const CommandOption EXPORT_OPTIONS[] = {
    {"--for-spreadsheet", nullptr, false,
     [](Given& g, const std::string&) -> std::optional<std::string> {
         g.for_spreadsheet = true;
         return std::nullopt;
     }},
    {"--force", nullptr, false,
     [](Given& g, const std::string&) -> std::optional<std::string> {
         g.force = true;
         return std::nullopt;
     }},
    {"--format", "a word", false,
     [](Given& g, const std::string& value) {
         g.format = value;
         return word_problem("--format", value, {"csv", "vcard", "ldif", "ldif-directory"},
                             "csv, vcard, ldif or ldif-directory");
     }},
    {"--base", "a DN", true,
     [](Given& g, const std::string& value) -> std::optional<std::string> {
         // A line break would end the DN in the middle and start a new line in the LDIF written.
         // The equals sign is the least a DN needs: "club" is refused and "ou=club" passes, and so
         // an empty value is refused as well.
         if (value.find_first_of("\r\n") != std::string::npos || value.find('=') == std::string::npos)
             return "--base " + value + ": give a DN such as ou=club,dc=example,dc=org";
         g.base = value;
         return std::nullopt;
     }},
};

const CommandOption SYNC_OPTIONS[] = {
    {"--dry-run", nullptr, false,
     [](Given& g, const std::string&) -> std::optional<std::string> {
         g.sync_options.dry_run = true;
         return std::nullopt;
     }},
    {"--prefer", "file or cards", true,
     [](Given& g, const std::string& value) {
         // Any word other than "file" sets cards here, but word_problem on the next line lets only
         // "file" and "cards" through, so a mistyped word never reaches sync_vdir.
         g.sync_options.prefer = value == "file" ? Prefer::file : Prefer::cards;
         return word_problem("--prefer", value, {"file", "cards"}, "file or cards");
     }},
};

// ---- the commands

bool vcf_name(const std::string& path) {
    // The length is tested first because size() - 4 would wrap around for a shorter path and
    // substr would throw. "club.VCF" matches by its last four characters, and so does a path that
    // is just ".vcf".
    return path.size() >= 4 && platform::ascii_equal_ignoring_case(path.substr(path.size() - 4), ".vcf");
}

// The format an export is asked for, by --format or else by the name of OUT.
ExportFormat export_format(const Given& g, const std::string& out) {
    // The given format is compared first, and the name of OUT counts only when there is none. With
    // --format csv and an OUT of club.vcf no test below matches, since format is not empty, and
    // kind keeps the value it starts with.
    ExportFormat f;
    f.ldif_base = g.base;
    if (g.format == "vcard" || (g.format.empty() && vcf_name(out))) f.kind = ExportFormat::vcard;
    else if (g.format == "ldif" || (g.format.empty() && ldif_name(out))) f.kind = ExportFormat::ldif;
    else if (g.format == "ldif-directory") f.kind = ExportFormat::ldif_directory;
    return f;
}

// Where a command's help ends with the options the printouts share.
enum class PrintOptions { none, own_help, every_help };

// A command: its help, and either the options it reads with the run it
// makes of them (nothing for a wrong number of operands), or a run that
// reads the words after the command itself.
struct Command {
    const char* name;
    const char* help;
    // own_help adds PRINT_OPTIONS only to the help of that one command; every_help adds it to the
    // whole help as well.
    PrintOptions print_options;
    // A view of one of the tables above, which must live as long as COMMANDS does. An empty one
    // means that the command has no options of its own.
    std::span<const CommandOption> options;
    std::optional<int> (*run)(const Given& given, std::ostream& out, std::ostream& err);
    // An entry must set exactly one of run and run_args. The caller tests run_args first and
    // otherwise calls run without testing it for null.
    int (*run_args)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// In the order of the whole help.
const Command COMMANDS[] = {
    {"import", IMPORT_HELP, PrintOptions::none, IMPORT_OPTIONS,
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         if (g.operands.size() != 2) return std::nullopt;
         return import_csv(g.operands[0], g.operands[1], g.maps, out, err, g.import_options);
     },
     nullptr},
    {"export", EXPORT_HELP, PrintOptions::none, EXPORT_OPTIONS,
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         const std::vector<std::string>& files = g.operands;
         // OUT has a say only when there are exactly two files; with any other number an empty
         // name is passed. This comes before the count is checked because the test of --base below
         // needs the format.
         const ExportFormat format = export_format(g, files.size() == 2 ? files[1] : "");
         // The resulting kind is tested and not the --format word, because the name of OUT can ask
         // for LDIF too. A base that would have no effect is refused instead of dropped.
         if (!g.base.empty() && format.kind != ExportFormat::ldif && format.kind != ExportFormat::ldif_directory) {
             err << "kvatool: --base is for an LDIF export (--format ldif or ldif-directory)\n";
             // Returned as a status and not as nullopt, so run adds neither its message on the
             // number of files nor the usage text.
             return EXIT_USAGE;
         }
         // Writing to out replaces no file, so g.force is not passed on here.
         if (files.size() == 1 || (files.size() == 2 && files[1] == "-"))
             return export_csv(files[0], out, err, g.for_spreadsheet, format);
         // What is left here is no file at all or three and more; nullopt lets run report it.
         if (files.size() != 2) return std::nullopt;
         return export_csv_file(files[0], files[1], err, g.for_spreadsheet, format, g.force);
     },
     nullptr},
    {"check", CHECK_HELP, PrintOptions::none, {},
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         if (g.operands.size() != 1) return std::nullopt;
         return check_name_file(g.operands[0], out, err);
     },
     nullptr},
    {"duplicates", DUPLICATES_HELP, PrintOptions::none, {},
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         if (g.operands.size() != 1) return std::nullopt;
         return list_duplicates(g.operands[0], out, err);
     },
     nullptr},
    {"sync", SYNC_HELP, PrintOptions::none, SYNC_OPTIONS,
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         if (g.operands.size() != 2) return std::nullopt;
         return sync_vdir(g.operands[0], g.operands[1], g.sync_options, out, err);
     },
     nullptr},
    {"sheets", SHEETS_HELP, PrintOptions::none, {},
     [](const Given& g, std::ostream& out, std::ostream& err) -> std::optional<int> {
         if (g.operands.size() > 1) return std::nullopt;
         return list_sheets(g.operands.empty() ? "" : g.operands[0], out, err);
     },
     nullptr},
    {"labels", LABELS_HELP, PrintOptions::own_help, {}, nullptr,
     [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
         return print_labels(args, out, err);
     }},
    {"envelopes", ENVELOPES_HELP, PrintOptions::own_help, {}, nullptr,
     [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
         return print_envelopes(args, out, err);
     }},
    {"letter", LETTER_HELP, PrintOptions::every_help, {}, nullptr,
     [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
         return print_letters(args, out, err);
     }},
};

// Letter case counts, as the words are compared exactly. The pointer leads into the constant table
// and is null for an unknown word, which callers must test.
const Command* command_named(const std::string& word) {
    for (const Command& c : COMMANDS)
        if (word == c.name) return &c;
    return nullptr;
}

// The help of one command, or of all when command is empty.
std::string help_of(const std::string& command) {
    std::string text;
    for (const Command& c : COMMANDS) {
        // An unknown name matches no entry and gives an empty text.
        if (!command.empty() && command != c.name) continue;
        text += c.help;
        // The whole help should show the shared options once. labels and envelopes leave them out
        // there, and letter, the last entry of the table, brings them at the end. A printout
        // command added after letter would have to take over every_help from it.
        if (c.print_options == PrintOptions::every_help ||
            (!command.empty() && c.print_options == PrintOptions::own_help))
            text += PRINT_OPTIONS;
    }
    return text;
}

// The usage lines of one command.
std::string usage_of(const std::string& command) {
    // Its lines, and the lines that go on from them (without "kvatool").
    std::string out;
    std::string_view all(USAGE);
    // Keeps its value from line to line, which is how a line without "kvatool" goes with the
    // command before it. For import, the first line of USAGE sets it, the second keeps it, and the
    // third, which names export, clears it.
    bool its = false;
    for (std::size_t at = 0; at < all.size();) {
        // Relies on the newline at the end of USAGE. If the last line had none, end would be npos,
        // end + 1 would wrap to 0 and the loop would start over without end.
        std::size_t end = all.find('\n', at);
        // The + 1 takes the newline along, so the lines can be joined as they are.
        std::string_view line = all.substr(at, end - at + 1);
        const std::size_t word = line.find("kvatool");
        // The blank after the name makes it match as a whole word: "label" would not match the
        // line of labels. It also means that something must follow the name in USAGE. Whatever
        // stands before "kvatool" on the line is left out.
        if (word != std::string_view::npos) its = line.substr(word).starts_with("kvatool " + command + " ");
        // A starting line gets its own "usage: ", so labels, which has two forms, shows it twice.
        // A line that goes on is copied with its blanks.
        if (its) out += word != std::string_view::npos ? "usage: " + std::string(line.substr(word)) : std::string(line);
        at = end + 1;
    }
    return out;
}

}  // namespace

// The order of the tests matters: help comes before any reading of options, so that it is given
// even when other words on the line are wrong. Text that was asked for goes to out with EXIT_OK;
// usage shown because of a mistake goes to err with EXIT_USAGE.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
    const std::string& word = args[0];
    if (word == "--help" || word == "-h") {
        out << USAGE << "\nBrings addresses into KORVELLA name files and takes them out again.\n\n"
            << help_of("") << FILES_NOTE;
        return EXIT_OK;
    }
    // May be null here. An unknown word is not reported yet, since it can still be --version, and
    // the options after it are read first.
    const Command* command = command_named(word);
    // COMMAND --help (or -h) anywhere before "--": that command's help.
    if (command) {
        // Looks at the bare words without knowing which are values of options, so "import
        // --encoding --help" shows the help too. After "--" the word is left alone: "check --
        // --help" goes on to read_arguments. Because this runs before run_args is called, the
        // printout commands get their --help here as well.
        for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
            if (args[i] == "--help" || args[i] == "-h") {
                out << usage_of(word) << "\n" << help_of(word) << FILES_NOTE;
                return EXIT_OK;
            }
        }
    }
    if (word == "--version" || word == "-V") {
        out << "kvatool " << KVA_VERSION << "\n";
        return EXIT_OK;
    }
    // The braces build a new list of the words without the command's name. The status comes back
    // as it is, and read_arguments below is not called for these commands.
    if (command && command->run_args) return command->run_args({args.begin() + 1, args.end()}, out, err);
    // The words of an unknown command are read too: an option there is
    // told before the command is.
    Given given;
    const auto options = command ? command->options : std::span<const CommandOption>();
    // The 1 skips the command's name. On a problem given may be half filled, but no command has
    // run yet.
    if (auto problem = read_arguments(args, 1, options, given)) {
        err << "kvatool: " << *problem << "\n" << USAGE;
        return EXIT_USAGE;
    }
    if (command) {
        // Tests whether there is a status, not what it is: a status of 0 is returned like any
        // other, and only nullopt goes on to the message below.
        if (auto status = command->run(given, out, err)) return *status;
        // The word is printed as typed because it equals a name in the table; the unknown one
        // below goes through harmless first.
        err << "kvatool: " << word << ": wrong number of files\n" << USAGE;
    } else {
        err << "kvatool: unknown command " << harmless(word) << "\n" << USAGE;
    }
    // Reached after either message above: a wrong number of files or an unknown command.
    return EXIT_USAGE;
}

// Gives the same result as run, except that running out of memory becomes a message and a status.
// Other exceptions are not caught and pass to the caller.
int run_guarded(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return run(args, out, err);
    } catch (const std::bad_alloc&) {
        // Every command works in bounded memory; should the system still
        // refuse it, the work is given up here. A name file is changed only
        // in steps that keep every name, and a CSV or PDF replaces its file
        // only once it is whole.
        err << "kvatool: out of memory\n";
        // A failure and not EXIT_USAGE, since the command line was not at fault.
        return EXIT_FAILED;
    }
}

}  // namespace kva::kvatool
