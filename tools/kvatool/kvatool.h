#pragma once
// kvatool: brings addresses into KORVELLA name files from CSV, takes them
// out again, and checks name files. main() only hands its arguments here.
#include <iosfwd>
#include <string>
#include <vector>

namespace kva::kvatool {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // a file could not be read, written or used as asked
constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

// The whole tool: args are the arguments after the program name.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `import`: maps are the texts given with --map ("FIELD=COLUMN[+COLUMN...]").
int import_csv(const std::string& csv_path, const std::string& name_path,
               const std::vector<std::string>& maps, std::ostream& out, std::ostream& err);
// `export`: the names as CSV on csv.
int export_csv(const std::string& name_path, std::ostream& csv, std::ostream& err);
// `export` into a file (written only when the name file could be read).
int export_csv_file(const std::string& name_path, const std::string& csv_path, std::ostream& err);
// `check`: the report goes to out.
int check_name_file(const std::string& name_path, std::ostream& out, std::ostream& err);

}  // namespace kva::kvatool
