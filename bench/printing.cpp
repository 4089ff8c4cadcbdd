// 1800 labels and 1800 letters printed non-stop to a printer file, from a
// name file and a letter file on disk, each beside the time it takes to
// write the same bytes to a file directly. Goal: printing within twice
// the direct write. Measured twice: the printing code on the fake screen
// and keyboard (wall time), and the program itself in a terminal (the CPU
// time it takes from N until the printout is complete and the screen
// settled). Beside each non-stop printout it shows what no printout of
// those names and lines can do without: reading the names (read ahead)
// and sending its lines through the printer channel, each followed by the
// Esc test. For scale it also shows reading the 1800 names one at a time,
// and the labels sent one byte per write, as the printer channel did
// before it gathered its output. And the same labels on label sheets as a
// PDF, from M and from kvatool.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands/print_commands.h"
#include "editing/name_file.h"
#include "kvatool/kvatool.h"
#include "namefile/index_io.h"
#include "namefile/read_ahead.h"
#include "platform/sheets/label_templates.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/disk/posix_disk.h"
#include "platform/printers/printer_port_setup.h"
#include "printing/printer_channel.h"
#include "pty_program.h"
#include "shell/text_and_sound.h"
#include "support/fake_platform.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace kva;
using bench::median_ms;

namespace {

constexpr double GOAL_FACTOR = 2.0;
constexpr double PDF_GOAL_MS = 300;
constexpr int REPETITIONS = 15;

std::string csv_of_names(int count) {
    std::ostringstream csv;
    csv << "name,add1,add2,add3,dear,phone,code\r\n";
    for (int i = 1; i <= count; ++i) {
        csv << "Person " << i << " Surname" << char('a' + i % 26) << "," << i << " Main Street,Suite " << i % 40
            << ",\"Springfield, IL " << 10000 + (i * 7919) % 90000 << "\",Dear Person " << i << ",555-" << 1000 + i % 9000
            << "," << 1 + i % 20 << "\r\n";
    }
    return csv.str();
}

// A letter of about 1.2 KB: an address block, a salutation, a body.
std::string letter_text() {
    std::string letter = "BLANK\r\nBLANK\r\nBLANK\r\nBLANK\r\n\r\nBLANK,\r\n\r\n";
    for (int i = 0; i < 14; ++i)
        letter += "Thank you for another year with our club; the spring meeting is in April.\r\n";
    return letter + "\r\nWith kind regards,\r\n\r\nThe Secretary\r\n";
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void truncate(const fs::path& path) {
    if (::truncate(path.c_str(), 0) != 0 && errno != ENOENT) std::perror("truncate");
}

// The CPU time (ms) korvella takes, in a terminal, for each of runs
// non-stop printouts of `bytes` bytes: labels (M with the start values)
// or letters (F with LETTER.TXT). Empty when the program did not answer.
std::vector<double> in_terminal(const fs::path& dir, bool labels, std::size_t bytes, int runs) {
    using namespace kva::bench;
    const fs::path printer_file = dir / "PRINTER.TXT";
    fs::remove(printer_file);
    PtyProgram program(dir);
    if (!program.read_until_text("SELECT BY LETTER:")) return {};
    program.read_until_quiet();
    program.send("r");
    program.read_until_quiet();
    program.forget_output();
    program.send("NAMES\r");
    if (!program.read_until_text("File Loaded")) return {};
    program.read_until_quiet();
    std::vector<double> cpu_ms;
    for (int run = 0; run < runs; ++run) {
        program.forget_output();
        if (labels) {
            program.send("m\r\r\r\r\r\r\r");
        } else {
            program.send(run == 0 ? "f\r\r\r\rLETTER.TXT\r\r" : "f\r\r\r\r\r\r");
        }
        if (!program.read_until_text("NON-STOP")) return {};
        program.read_until_quiet();
        const std::size_t before = fs::exists(printer_file) ? fs::file_size(printer_file) : 0;
        const long long start = cpu_nanoseconds(program.pid());
        program.send("n");
        const auto limit = Clock::now() + 20s;
        while ((!fs::exists(printer_file) || fs::file_size(printer_file) < before + bytes) && Clock::now() < limit)
            program.read_for(5ms);
        program.read_until_quiet();
        cpu_ms.push_back(static_cast<double>(cpu_nanoseconds(program.pid()) - start) / 1e6);
        if (fs::file_size(printer_file) != before + bytes) return {};
    }
    program.send("x");
    program.read_until_quiet();
    program.send("\r");  // the key the farewell waits for
    program.wait_exit(5s);
    std::sort(cpu_ms.begin(), cpu_ms.end());
    return cpu_ms;
}

// The same bytes, written to a file of their own in one go.
double direct_write_ms(const fs::path& path, const std::string& bytes) {
    return median_ms(REPETITIONS, [&] { fs::remove(path); }, [&] {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

// The lines of a printout (each ended by CR LF), without their line ends.
std::vector<std::string_view> lines_of(std::string_view printed) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0, end; (end = printed.find("\r\n", at)) != std::string_view::npos; at = end + 2)
        lines.push_back(printed.substr(at, end - at));
    return lines;
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "bench_printing: " << what << " failed\n";
        std::exit(1);
    }
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kva_bench_print_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ostringstream quiet;
    std::ofstream(dir / "names.csv", std::ios::binary) << csv_of_names(namefile::MAX_NAMES);
    require(kvatool::import_csv((dir / "names.csv").string(), (dir / "NAMES").string(), {}, quiet, quiet) == 0,
            "import");
    std::ofstream(dir / "LETTER.TXT", std::ios::binary) << letter_text();
    const fs::path printer_file = dir / "PRINTER.TXT";

    // The program on a real disk and a real printer file, through the port
    // it makes for KORVELLA_PRINTER naming that file (in UTF-8); the screen
    // and keyboard are the test fakes (no key is waiting while it prints).
    test::TestRig fakes;
    platform::PosixDisk disk(platform::DriveFolders{dir.string()});
    const std::unique_ptr<platform::PrinterPort> port = platform::make_printer_port(printer_file.c_str(), nullptr, nullptr);
    platform::PrinterPort& printer = *port;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                disk,          printer,        fakes.memory};
    Session s(platform);
    s.names.file_name = "A:NAMES";
    editing::open_name_file(s, namefile::OPEN_EXISTING);
    namefile::count_names(s.names);
    require(s.names.name_count == namefile::MAX_NAMES, "open");
    printing::open_printer_channel(s.printer);

    // Every name, in alphabetical order (no sort), without the menu.
    auto run = [&](Session& session, commands::MenuReturn (*command)(Session&), int entries) {
        for (int i = 0; i < entries; ++i) fakes.keyboard.enter();
        fakes.keyboard.when_waiting().type("n");
        command(session);
        require(fakes.keyboard.keys.empty(), "printing");
    };
    s.setups.label_setup[3] = "N";
    s.setups.letter_setup[3] = "N";
    s.setups.letter_setup[5] = "A:LETTER.TXT";
    s.setups.letter_file_named = true;

    struct Line {
        const char* what;
        double print_ms;
        double direct_ms;
        std::size_t bytes;
        double channel_ms = 0;  // its lines through the channel alone (0: not measured)
    };
    std::vector<Line> lines;
    struct Printout {
        const char* what;
        commands::MenuReturn (*command)(Session&);
        int entries;
    };
    for (const Printout& p : {Printout{"1800 labels, non-stop", &commands::run_labels, 7},
                              Printout{"1800 letters, non-stop", &commands::run_letters, 6}}) {
        const char* what = p.what;
        const double print_ms =
            median_ms(REPETITIONS, [&] { truncate(printer_file); }, [&] { run(s, p.command, p.entries); });
        const std::string printed = file_bytes(printer_file);
        require(!printed.empty(), what);
        // The same lines once more, straight through the channel: the
        // rules every line is printed by (width, line end, Esc test).
        const std::vector<std::string_view> printed_lines = lines_of(printed);
        const double channel_ms = median_ms(REPETITIONS, [&] { truncate(printer_file); }, [&] {
            printing::hold_output(s.printer);
            for (std::string_view line : printed_lines) {
                printing::printer_line(s.printer, line);
                if (shell::esc_pressed(s)) break;
            }
            printing::end_printout(s.printer);
        });
        require(file_bytes(printer_file) == printed, "the lines through the channel");
        lines.push_back({what, print_ms, direct_write_ms(dir / "DIRECT.TXT", printed), printed.size(), channel_ms});
    }

    // What printing cannot do without: reading the 1800 names, one at a
    // time (as P does) and read ahead (as N does).
    auto read_names = [&] {
        for (s.editor.current_pos = 1; s.editor.current_pos <= s.names.name_count; ++s.editor.current_pos)
            editing::read_current_record(s);
    };
    const double names_ms = median_ms(REPETITIONS, nullptr, read_names);
    for (int p = 1; p <= s.names.name_count; ++p) s.names.at(p).slot = static_cast<std::int16_t>(-std::abs(s.names.at(p).slot));
    const double names_ahead_ms = median_ms(REPETITIONS, nullptr, [&] {
        namefile::ReadingAhead ahead(s.names);
        read_names();
    });

    // The labels once more through a port that takes one byte per write,
    // as the channel wrote before it gathered its output.
    class ByteByBytePort : public platform::PrinterPort {
    public:
        explicit ByteByBytePort(platform::PrinterPort& port) : port_(port) {}
        void open() override { port_.open(); }
        bool is_open() const override { return port_.is_open(); }
        void write(std::string_view bytes) override { port_.write(bytes); }
        void end_job() override { port_.end_job(); }
        void close() override { port_.close(); }

    private:
        platform::PrinterPort& port_;
    } byte_by_byte(printer);
    platform::Platform slow_platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                     disk,          byte_by_byte,   fakes.memory};
    Session slow(slow_platform);
    fs::copy_file(dir / "NAMES", dir / "NAMES2");  // NAMES is locked by the other session
    slow.names.file_name = "A:NAMES2";
    editing::open_name_file(slow, namefile::OPEN_EXISTING);
    slow.setups.label_setup[3] = "N";
    truncate(printer_file);
    const double byte_ms =
        median_ms(3, [&] { truncate(printer_file); }, [&] { run(slow, &commands::run_labels, 7); });
    require(file_bytes(printer_file).size() == lines.front().bytes, "byte by byte");
    namefile::close_name_file(slow.names);

    // The same labels on an Avery 5160 sheet through the PDF printer: M
    // non-stop, and kvatool labels, each one PDF of 60 pages.
    fs::create_directories(dir / "pdf");
    fs::copy_file(dir / "NAMES", dir / "NAMES3");
    platform::PdfPrinterSettings sheet_settings;
    sheet_settings.path = (dir / "pdf" / "labels.pdf").string();
    sheet_settings.paper = platform::LETTER_PAPER;
    sheet_settings.sheet = platform::load_label_sheet("Avery 5160");
    platform::PdfPrinterPort pdf_printer(sheet_settings);
    platform::Platform pdf_platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                    disk,          pdf_printer,    fakes.memory};
    Session on_sheet(pdf_platform);
    on_sheet.names.file_name = "A:NAMES3";
    editing::open_name_file(on_sheet, namefile::OPEN_EXISTING);
    on_sheet.setups.label_setup[3] = "N";
    printing::open_printer_channel(on_sheet.printer);
    run(on_sheet, &commands::run_labels, 7);  // the fonts are looked up once a run
    const double sheet_ms = median_ms(5, nullptr, [&] { run(on_sheet, &commands::run_labels, 7); });
    const std::uintmax_t sheet_bytes = fs::file_size(pdf_printer.last_file());
    printing::close_printer_channel(on_sheet.printer);
    namefile::close_name_file(on_sheet.names);
    const std::string tool_pdf = (dir / "pdf" / "tool.pdf").string();
    const double tool_ms = median_ms(5, nullptr, [&] {
        require(kvatool::run({"labels", "--sheet", "Avery 5160", "--order", "alpha", (dir / "NAMES2").string(),
                              tool_pdf},
                             quiet, quiet) == 0,
                "kvatool labels");
    });

    // The program itself, once the name file is free for it.
    printing::close_printer_channel(s.printer);
    namefile::close_name_file(s.names);
    constexpr int TERMINAL_RUNS = 5;
    const std::size_t in_process = lines.size();
    for (std::size_t i = 0; i < in_process; ++i) {
        const bool labels = i == 0;
        const std::vector<double> cpu = in_terminal(dir, labels, lines[i].bytes, TERMINAL_RUNS);
        if (cpu.empty()) {
            std::fprintf(stderr, "bench_printing: the program in a terminal did not print as expected\n");
            continue;
        }
        lines.push_back({labels ? "1800 labels, in korvella" : "1800 letters, in korvella", cpu[cpu.size() / 2],
                         lines[i].direct_ms, lines[i].bytes});
    }

    bool all_ok = true;
    for (const Line& l : lines) {
        const double ratio = l.print_ms / l.direct_ms;
        const bool ok = ratio <= GOAL_FACTOR;
        all_ok = all_ok && ok;
        std::printf("  %-24s %9zu bytes  %8.3f ms   direct write %8.3f ms   x%.2f  %s\n", l.what, l.bytes,
                    l.print_ms, l.direct_ms, ratio, ok ? "ok" : "SLOW");
        if (l.channel_ms > 0) {
            const double floor_ms = names_ahead_ms + l.channel_ms;
            std::printf("    floor: the names read ahead %.3f ms + its lines through the channel, written, %.3f ms"
                        " = %.3f ms   x%.2f\n",
                        names_ahead_ms, l.channel_ms, floor_ms, floor_ms / l.direct_ms);
        }
    }
    std::printf("  reading the 1800 names one at a time: %.3f ms, read ahead: %.3f ms; "
                "the labels one byte per write: %.1f ms\n",
                names_ms, names_ahead_ms, byte_ms);
    std::printf("goal: printing within %.0fx the direct write of the same bytes: %s\n", GOAL_FACTOR,
                all_ok ? "met" : "NOT met");
    std::printf("  the 1800 labels on Avery 5160 sheets (60 pages), to PDF: M non-stop %.1f ms (%ju bytes),\n"
                "  kvatool labels %.1f ms; to the printer file as above %.1f ms\n",
                sheet_ms, sheet_bytes, tool_ms, lines.front().print_ms);
    std::printf("goal: 1800 labels to PDF well under a second (%.0f ms): %s\n", PDF_GOAL_MS,
                std::max(sheet_ms, tool_ms) < PDF_GOAL_MS ? "met" : "NOT met");
    fs::remove_all(dir);
    return 0;
}
