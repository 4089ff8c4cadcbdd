#include "kvatool/kvatool.h"

#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "kvatool/printouts.h"
#include "kvatool/sheets.h"
#include "kvatool/text_convert.h"
#include "version.h"

namespace kva::kvatool {

namespace {

const char* const USAGE =
    "usage: kvatool import [--map FIELD=COLUMN[+COLUMN...]]... [--from BOOK] FILE NAMEFILE\n"
    "       kvatool export [--for-spreadsheet] [--format csv|vcard] NAMEFILE [OUT]\n"
    "       kvatool check NAMEFILE\n"
    "       kvatool sheets [WORD]\n"
    "       kvatool labels --sheet SHEET [--lines DIGITS] [CHOICE...] NAMEFILE OUT.pdf\n"
    "       kvatool letter [--lines DIGITS] [CHOICE...] LETTERFILE NAMEFILE OUT.pdf\n"
    "       kvatool --help | --version\n";

const char* const HELP =
    "Brings addresses into KORVELLA name files and takes them out again.\n"
    "\n"
    "  import CSV NAMEFILE    adds the rows of a UTF-8 CSV file to the name file,\n"
    "                         creating it when missing; the header row names the\n"
    "                         columns name, add1, add2, add3, dear, phone, misc1,\n"
    "                         misc2 and code (in any order and letter case)\n"
    "    --map FIELD=COLUMN   takes FIELD from the column headed COLUMN\n"
    "    --map FIELD=A+B+C    joins the columns A, B and C with blanks\n"
    "    --from BOOK          reads the CSV as the export of BOOK: google,\n"
    "                         outlook or thunderbird (known by its header\n"
    "                         row without it); a vCard file (.vcf) is known\n"
    "                         by its content\n"
    "  export NAMEFILE [OUT]  writes the names in alphabetical order as UTF-8\n"
    "                         CSV (to standard output when no OUT is named)\n"
    "    --format vcard       writes vCard 4.0 instead (so does an OUT ending\n"
    "                         in .vcf)\n"
    "    --for-spreadsheet    puts an apostrophe before a field that begins\n"
    "                         with = + - @, a tab or CR, so that a spreadsheet\n"
    "                         shows it as text and runs no formula (import then\n"
    "                         keeps the apostrophe)\n"
    "  check NAMEFILE         tells whether the file and its stored index are\n"
    "                         sound, and how many names it holds\n"
    "  sheets [WORD]          lists the label sheets KORVELLA_LABEL_SHEET can\n"
    "                         name (those that mention WORD)\n"
    "  labels NAMEFILE OUT.pdf\n"
    "                         prints the mailing labels of the names onto the\n"
    "                         label sheet SHEET (a name kvatool sheets lists)\n"
    "  letter LETTERFILE NAMEFILE OUT.pdf\n"
    "                         prints the form letter for each name\n"
    "    --lines DIGITS       LINES TO USE: the fields by their numbers (labels\n"
    "                         1234, letters 12345 unless given)\n"
    "    --order alpha|zip    the order of the names (zip unless given)\n"
    "    --zip FROM:THRU      the names whose zip code lies in the range, and\n"
    "    --code FROM:THRU     those whose code does (all names without a range)\n"
    "\n"
    "A NAMEFILE is found whatever its letter case, and a new one is made in\n"
    "capitals, as KORVELLA finds and makes them (club.nam: CLUB.NAM).\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad command line. See kvatool(1).\n";

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << USAGE;
        return EXIT_USAGE;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out << USAGE << "\n" << HELP;
        return EXIT_OK;
    }
    if (command == "--version") {
        out << "kvatool " << KVA_VERSION << "\n";
        return EXIT_OK;
    }
    if (command == "labels") return print_labels({args.begin() + 1, args.end()}, out, err);
    if (command == "letter") return print_letters({args.begin() + 1, args.end()}, out, err);
    std::vector<std::string> maps;
    std::vector<std::string> operands;
    bool for_spreadsheet = false;
    std::string from, format;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (command == "export" && a == "--for-spreadsheet") {
            for_spreadsheet = true;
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
            (a == "--from" ? from : format) = word;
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
            if (auto problem = map_problem(maps.back())) {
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
        return import_csv(operands[0], operands[1], maps, out, err, from);
    auto vcf_name = [](const std::string& path) {
        std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : "";
        for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return end == ".vcf";
    };
    if (command == "export" && operands.size() == 1)
        return export_csv(operands[0], out, err, for_spreadsheet, format == "vcard");
    if (command == "export" && operands.size() == 2)
        return export_csv_file(operands[0], operands[1], err, for_spreadsheet,
                               format == "vcard" || (format.empty() && vcf_name(operands[1])));
    if (command == "check" && operands.size() == 1) return check_name_file(operands[0], out, err);
    if (command == "sheets" && operands.size() <= 1) return list_sheets(operands.empty() ? "" : operands[0], out, err);
    if (command == "import" || command == "export" || command == "check" || command == "sheets") {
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
