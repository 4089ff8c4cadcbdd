// 1800 labels and 1800 letters printed non-stop to a printer file, from a
// name file and a letter file on disk, each beside the time it takes to
// write the same bytes to a file directly. Goal: printing within twice
// the direct write. For scale it also shows what no printout can do
// without, reading the 1800 names, and the labels sent one byte per
// write, as the printer channel did before it gathered its output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "kvatool/kvatool.h"
#include "namefile/index_io.h"
#include "platform/posix_disk.h"
#include "platform/printer_port_setup.h"
#include "support/fake_platform.h"

namespace fs = std::filesystem;
using namespace kva;

namespace {

constexpr double GOAL_FACTOR = 2.0;
constexpr int REPETITIONS = 15;

double median_ms(int repetitions, const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        if (prepare) prepare();
        auto start = std::chrono::steady_clock::now();
        run();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
    if (::truncate(path.c_str(), 0) != 0) std::perror("truncate");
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
    namefile::open_name_file(s, namefile::OPEN_EXISTING);
    namefile::count_names(s);
    require(s.names.name_count == namefile::MAX_NAMES, "open");
    printing::open_printer_channel(s);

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
        lines.push_back({what, print_ms, direct_write_ms(dir / "DIRECT.TXT", printed), printed.size()});
    }

    // What printing cannot do without: reading the 1800 names.
    const double names_ms = median_ms(REPETITIONS, nullptr, [&] {
        for (s.names.current_pos = 1; s.names.current_pos <= s.names.name_count; ++s.names.current_pos)
            namefile::read_current_record(s);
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
    namefile::open_name_file(slow, namefile::OPEN_EXISTING);
    slow.setups.label_setup[3] = "N";
    truncate(printer_file);
    const double byte_ms =
        median_ms(3, [&] { truncate(printer_file); }, [&] { run(slow, &commands::run_labels, 7); });
    require(file_bytes(printer_file).size() == lines.front().bytes, "byte by byte");
    namefile::close_name_file(slow);

    bool all_ok = true;
    for (const Line& l : lines) {
        const double ratio = l.print_ms / l.direct_ms;
        const bool ok = ratio <= GOAL_FACTOR;
        all_ok = all_ok && ok;
        std::printf("  %-24s %9zu bytes  %8.3f ms   direct write %8.3f ms   x%.2f  %s\n", l.what, l.bytes,
                    l.print_ms, l.direct_ms, ratio, ok ? "ok" : "SLOW");
    }
    std::printf("  reading the 1800 names alone: %.3f ms; the labels one byte per write: %.1f ms\n", names_ms,
                byte_ms);
    std::printf("goal: printing within %.0fx the direct write of the same bytes: %s\n", GOAL_FACTOR,
                all_ok ? "met" : "NOT met");
    printing::close_printer_channel(s);
    namefile::close_name_file(s);
    fs::remove_all(dir);
    return 0;
}
