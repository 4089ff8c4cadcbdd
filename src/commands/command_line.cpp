/*
 * Settles from the arguments alone whether the program answers at once or goes on to start. No
 * arguments gives an empty optional, which means start; a lone help or version option gives status
 * 0 with text for standard output; everything else gives USAGE_STATUS with text for standard
 * error. Nothing is printed and the process isn't ended here: both are left to the caller, who
 * gets finished strings and a status.
 */
#include "commands/command_line.h"

#include "version.h"

namespace kva::commands {

namespace {

// Used by the help text and the error answer alike, and neither adds a line end after it, so the
// newline has to stay. A new option needs an entry here as well as a test in answer_command_line;
// nothing ties the two together.
constexpr const char* USAGE = "Usage: korvella [-h | --help | -V | --version]\n";

// Descriptions start after 21 characters. A variable name of up to 18 characters shares its line
// with the description; a longer one, such as KORVELLA_LABEL_FONT, stands on a line of its own.
std::string help_text() {
    // The conversion to std::string is needed because two character pointers can't be added.
    // KVA_DATA_DIR is joined to its neighbours as adjacent literals, so it must be a macro for a
    // string literal, not a variable.
    return std::string(USAGE) +
           "\n"
           "KORVELLA keeps mailing lists in name files and prints mailing labels, a\n"
           "listing report, record sheets and form letters from them. It runs full\n"
           "screen in a terminal of at least 80 x 25 and is worked from its menu;\n"
           "press O there to print the owner's manual. Letters of other scripts are\n"
           "typed in Latin letters (\u0141ucja: Lucja).\n"
           "\n"
           "Environment:\n"
           "  KORVELLA_DRIVE_A .. KORVELLA_DRIVE_H\n"
           "                     the folder of each drive (A: is the current folder\n"
           "                     when unset; other drives are not ready)\n"
           "  KORVELLA_PRINTER   where printouts go: a file or device they are added\n"
           "                     to, |program args for a spooler (started without a\n"
           "                     shell, one job per printout, its title in\n"
           "                     KORVELLA_JOB_TITLE), cups:QUEUE for a CUPS queue\n"
           "                     (cups: the default one; lpstat -p lists them),\n"
           "                     pdf:PATH for a PDF file per printout (PATH-0001.pdf,\n"
           "                     ...; a folder ending in / gives KVAPRINT-0001.pdf,\n"
           "                     ...), or pdf|program args to hand each printout's\n"
           "                     PDF to a spooler; default: KVAPRINT.TXT in the\n"
           "                     current folder\n"
           "  KORVELLA_PRINTER_CHARSET\n"
           "                     what a file, device or spooler reads: utf-8 or\n"
           "                     cp437 (default: utf-8, cp437 for a device node)\n"
           "  KORVELLA_PAPER     the PDF printer's paper: a4, letter, legal, ... as\n"
           "                     libpaper names them (default: PAPERSIZE or\n"
           "                     /etc/papersize, else the locale's LC_PAPER)\n"
           "  KORVELLA_LABEL_SHEET\n"
           "                     the label sheet that labels go on (PDF printer or\n"
           "                     CUPS), such as \"Avery 5160\" (kvatool sheets lists\n"
           "                     them); unset, labels print as lines\n"
           "  KORVELLA_LABEL_START\n"
           "                     the label of the first sheet to begin on (default 1)\n"
           "  KORVELLA_LABEL_BLANK_LINES\n"
           "                     keep: an empty address line stays a gap (default:\n"
           "                     closed up on sheets and envelopes)\n"
           "  KORVELLA_LABEL_FONT\n"
           "                     the font of labels and envelopes (DejaVu Sans)\n"
           "  KORVELLA_ENVELOPE  an envelope for each label instead: #10, Monarch,\n"
           "                     DL, C5, C6 or one of the templates' paper sizes\n"
           "  KORVELLA_RETURN_ADDRESS\n"
           "                     a file of up to four lines for the envelopes' top\n"
           "                     left corner\n"
           "  KORVELLA_COUNTRY   the country mailed from (US, DE, ...; default: the\n"
           "                     locale's), whose post places the address\n"
           "  KORVELLA_POSTAL_STYLE\n"
           "                     post: addresses in capitals without punctuation, a\n"
           "                     country abroad last (default: plain, as typed)\n"
           "  KORVELLA_BARCODE   imb: an Intelligent Mail barcode under US addresses\n"
           "                     on sheets and envelopes (default: none)\n"
           "  KORVELLA_MAILER_ID the barcodes' mailer ID (6 or 9 digits)\n"
           "  KORVELLA_IMB_SERVICE\n"
           "                     the barcodes' service type (default: 700)\n"
           "  KORVELLA_LABEL_TEMPLATES\n"
           "                     the folder of the label-sheet templates (default:\n"
           "                     /usr/share/libglabels-3.0/templates)\n"
           "  XDG_CONFIG_HOME    the settings folder's parent (default: ~/.config)\n"
           "  TERM               the terminal\n"
           "\n"
           "Files: KVA.DEF, the settings: in the current folder when it holds one,\n"
           "else in $XDG_CONFIG_HOME/korvella. KVAOWN.MAN, the manual: in the current\n"
           "folder, else in " KVA_DATA_DIR ".\n"
           "See korvella(1).\n";
}

}  // namespace

// The list must not contain the program's own name, since args[0] is compared with the options.
// The views need to last only for the call: the answer owns copies of its text.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args) {
    // Has to come before the reads of args[0], which are undefined on an empty vector.
    if (args.empty()) return std::nullopt;
    // Whole, case-sensitive matches: -V is the version, while -v or --help=x counts as unknown.
    const bool help = args[0] == "--help" || args[0] == "-h";
    const bool version = args[0] == "--version" || args[0] == "-V";
    if (args.size() == 1 && help) return CommandLineAnswer{0, help_text(), ""};
    if (args.size() == 1 && version) return CommandLineAnswer{0, std::string("korvella ") + KVA_VERSION + "\n", ""};
    std::string err = "korvella: ";
    // A lone option has returned above, so a match here means more arguments followed, as in
    // "--version x".
    if (help || version) {
        err += "too many arguments";
    } else {
        // Only the first argument is quoted: "foo --help" complains about 'foo'.
        err += "unknown argument '" + std::string(args[0]) + "'";
    }
    return CommandLineAnswer{USAGE_STATUS, "", err + "\n" + USAGE};
}

}  // namespace kva::commands
