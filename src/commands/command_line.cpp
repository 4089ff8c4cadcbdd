#include "commands/command_line.h"

#include "version.h"

namespace kva::commands {

namespace {

constexpr const char* USAGE = "Usage: korvella [--help | --version]\n";

std::string help_text() {
    return std::string(USAGE) +
           "\n"
           "KORVELLA keeps mailing lists in name files and prints mailing labels, a\n"
           "listing report, record sheets and form letters from them. It runs full\n"
           "screen in a terminal of at least 80 x 25 and is worked from its menu;\n"
           "press O there to print the owner's manual.\n"
           "\n"
           "Environment:\n"
           "  KORVELLA_DRIVE_A .. KORVELLA_DRIVE_H\n"
           "                     the folder of each drive (A: is the current folder\n"
           "                     when unset; other drives are not ready)\n"
           "  KORVELLA_PRINTER   a file or device printouts are added to, or\n"
           "                     |program args for a spooler (default: KVAPRINT.TXT\n"
           "                     in the current folder)\n"
           "  KORVELLA_PRINTER_CHARSET\n"
           "                     the printer's character set: cp437 or utf-8\n"
           "\n"
           "Files: KVA.DEF (the settings) and KVAOWN.MAN (the manual) in the current\n"
           "folder; the manual also in " KVA_DATA_DIR ".\n"
           "See korvella(1).\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string_view>& args) {
    if (args.empty()) return std::nullopt;
    if (args.size() == 1 && args[0] == "--help") return CommandLineAnswer{0, help_text(), ""};
    if (args.size() == 1 && args[0] == "--version") {
        return CommandLineAnswer{0, std::string("korvella ") + KVA_VERSION + "\n", ""};
    }
    std::string err = "korvella: ";
    if (args[0] == "--help" || args[0] == "--version") {
        err += "too many arguments";
    } else {
        err += "unknown argument '" + std::string(args[0]) + "'";
    }
    return CommandLineAnswer{USAGE_STATUS, "", err + "\n" + USAGE};
}

}  // namespace kva::commands
