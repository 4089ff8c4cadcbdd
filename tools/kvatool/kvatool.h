#pragma once
// kvatool: brings addresses into KORVELLA name files from CSV, takes them
// out again, and checks name files. main() only hands its arguments here.
// One file a command: kvatool.cpp reads the command line, import.cpp,
// export.cpp, check.cpp, duplicates.cpp, sheets.cpp and printouts.cpp
// (labels, letter) do the work, with what they share in name_files,
// csv_table, charsets, map_template, path_file and text_convert. Name files
// are opened, written, sorted and stored through the name-file library.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kva::kvatool {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // a file could not be read, written or used as asked
constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

// The whole tool: args are the arguments after the program name.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// run as main calls it: should memory run out, it says so on err and
// fails instead of aborting.
int run_guarded(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `import`: maps are the texts given with --map ("FIELD=COLUMN[+COLUMN...]",
// or a template "FIELD=text {COLUMN} text"). The CSV ("-": standard input)
// is read as it comes, in bounded memory, in its character set
// (charsets.h), and the name file changes only once all of it has been
// read. A name file is found, and a new one
// named, as KORVELLA does (see name_file_path).
// What is wrong with the text of a --map, seen without the CSV; nothing
// when it can be tried.
std::optional<std::string> map_problem(const std::string& map);
// What is wrong with the --map texts together: a field given twice.
std::optional<std::string> repeated_map_problem(const std::vector<std::string>& maps);

// A file that begins with BEGIN:VCARD is read as vCard, one that begins
// with "version:" or "dn:" as LDIF (ldif.h); a CSV whose header
// row is that of an address book's export (or from: google, outlook,
// thunderbird) is read in that book's layout unless maps are given.
struct ImportOptions {
    std::optional<std::string> encoding;  // --encoding: the CSV's character set, as iconv names it
    bool skip_existing = false;           // --skip-existing: rows already in the file are left out
    std::string from;                     // --from: the address book whose export the CSV is
};
int import_csv(const std::string& csv_path, const std::string& name_path,
               const std::vector<std::string>& maps, std::ostream& out, std::ostream& err,
               const ImportOptions& options = {});
// What an export writes: CSV; vCard 4.0, which an import gives back whole;
// LDIF for address books (with the standard attributes), or for a directory only
// (ldif.h); ldif_base is the dn the LDIF entries go under.
struct ExportFormat {
    enum Kind { csv, vcard, ldif, ldif_directory };
    Kind kind = csv;
    std::string ldif_base;
};
// `export`: the names as CSV on csv. for_spreadsheet: a field that a
// spreadsheet would take for a formula gets an apostrophe before it.
int export_csv(const std::string& name_path, std::ostream& csv, std::ostream& err, bool for_spreadsheet = false,
               const ExportFormat& format = {});
// `export` into a file (written only when the name file could be read, and
// never over the name file itself, nor over a file a program holds; over
// another name file only with force).
int export_csv_file(const std::string& name_path, const std::string& csv_path, std::ostream& err,
                    bool for_spreadsheet = false, const ExportFormat& format = {}, bool force = false);
// `check`: the report goes to out.
int check_name_file(const std::string& name_path, std::ostream& out, std::ostream& err);

}  // namespace kva::kvatool
