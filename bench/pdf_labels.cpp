// 1800 label blocks (a full name file, four address lines and two filler
// lines each, as the label loop prints them) through the printer channel:
// to a file as line-printer bytes, and to the PDF printer on an Avery 5160
// sheet, on #10 envelopes and as line-printer pages. Goal: the PDF on the
// sheet well under a second (here: under 300 ms), file written and named.
// Beside them what the first label PDF of a run costs: finding the sheet
// (only the template files that hold it are read) and the fonts; and
// `kvatool sheets 5160` as a command, beside `kvatool sheets` (every
// template read).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sheets/label_templates.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/printers/printer_ports.h"
#include "printing/printer_channel.h"
#include "support/fake_platform.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace kva;
using bench::median;
using bench::run_ms;
using bench::time_ms;

// Median wall time in ms of run().
double median_ms(int repetitions, const std::function<void()>& run) { return bench::median_ms(repetitions, nullptr, run); }

namespace {

constexpr int LABELS = 1800;

constexpr int SPACING = 6;
constexpr double GOAL_MS = 300;

std::string field(const std::string& text) {
    std::string out = text;
    out.resize(30, ' ');
    return out;
}

// One printout of every label, with the channel's byte-at-a-time writes.
void print_labels(platform::PrinterPort& port) {
    test::TestRig fakes;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock,
                                fakes.disk,    port,           fakes.memory};
    Session s{platform};
    printing::open_printer_channel(s.printer);
    for (int i = 1; i <= LABELS; ++i) {
        printing::begin_label_block(s.printer, SPACING);
        printing::printer_line(s.printer, field("Person " + std::to_string(i) + " Delacroix"));
        printing::printer_line(s.printer, field(std::to_string(i) + " Main Street"));
        printing::printer_line(s.printer, field("Apartment " + std::to_string(i % 40)));
        printing::printer_line(s.printer, field("Springfield, IL " + std::to_string(10000 + i * 37 % 90000)));
        for (int f = 4; f < SPACING; ++f) printing::printer_line(s.printer, " ");
    }
    printing::end_printout(s.printer);
    printing::close_printer_channel(s.printer);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kva_bench_pdf_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    platform::LabelSheet sheet;
    double load = time_ms([&] { sheet = platform::load_label_sheet("Avery 5160"); });
    const std::string templates = platform::label_template_folder_from_environment();
    double find_ms = median_ms(7, [&] { platform::load_label_sheet("Avery 5160"); });
    double library_ms = median_ms(7, [&] { platform::load_label_library(templates); });

    auto pdf_port = [&](const char* name, bool on_sheet) {
        platform::PdfPrinterSettings settings;
        settings.path = (dir / name).string();
        settings.paper = platform::LETTER_PAPER;
        if (on_sheet) settings.sheet = sheet;
        return std::make_unique<platform::PdfPrinterPort>(settings);
    };
    double first = time_ms([&] { print_labels(*pdf_port("first.pdf", true)); });

    std::uintmax_t file_size = 0, sheet_size = 0, pages_size = 0;
    double bytes_ms = median_ms(7, [&] {
        fs::remove(dir / "labels.txt");
        platform::FilePrinterPort port((dir / "labels.txt").string());
        print_labels(port);
        file_size = fs::file_size(dir / "labels.txt");
    });
    double sheet_ms = median_ms(7, [&] {
        auto port = pdf_port("sheet.pdf", true);
        print_labels(*port);
        sheet_size = fs::file_size(port->last_file());
    });
    double pages_ms = median_ms(7, [&] {
        auto port = pdf_port("pages.pdf", false);
        print_labels(*port);
        pages_size = fs::file_size(port->last_file());
    });

    std::uintmax_t envelopes_size = 0;
    double envelopes_ms = median_ms(7, [&] {
        platform::PdfPrinterSettings settings;
        settings.path = (dir / "envelopes.pdf").string();
        const platform::Envelope envelope = *platform::standard_envelope("#10");
        settings.envelope = platform::envelope_pages(envelope, platform::envelope_zones(envelope, "US"), {},
                                                     {"Club Office", "1 Hall Lane", "Springfield, IL 62704"});
        platform::PdfPrinterPort port(settings);
        print_labels(port);
        envelopes_size = fs::file_size(port.last_file());
    });
    const std::string kvatool = (fs::path(KVA_BINARY).parent_path() / "kvatool").string();
    std::vector<double> word_runs, all_runs;
    for (int i = 0; i < 7; ++i) {
        word_runs.push_back(run_ms({kvatool, "sheets", "5160"}));
        all_runs.push_back(run_ms({kvatool, "sheets"}));
    }

    std::printf("%d label blocks of %d lines through the printer channel (median of 7):\n", LABELS, SPACING);
    std::printf("  %-44s %8.1f ms  %9ju bytes\n", "line-printer bytes to a file", bytes_ms, file_size);
    std::printf("  %-44s %8.1f ms  %9ju bytes  (x%.2f)\n", "PDF on Avery 5160 sheets (60 pages)", sheet_ms,
                sheet_size, sheet_ms / bytes_ms);
    std::printf("  %-44s %8.1f ms  %9ju bytes\n", "PDF on #10 envelopes (1800 pages)", envelopes_ms, envelopes_size);
    std::printf("  %-44s %8.1f ms  %9ju bytes\n", "PDF as line-printer pages (164 pages)", pages_ms, pages_size);
    std::printf("the first label PDF of a run:\n");
    std::printf("  %-44s %8.1f ms\n", "finding Avery 5160, the first time", load);
    std::printf("  %-44s %8.1f ms\n", "finding Avery 5160 (median of 7)", find_ms);
    std::printf("  %-44s %8.1f ms\n", "(reading every template, median of 7)", library_ms);
    std::printf("  %-44s %8.1f ms\n", "the first PDF (finds the fonts)", first);
    std::printf("kvatool as a command (median of 7):\n");
    std::printf("  %-44s %8.1f ms\n", "kvatool sheets 5160", median(word_runs));
    std::printf("  %-44s %8.1f ms\n", "kvatool sheets (every template)", median(all_runs));
    std::printf("goal: PDF on the sheet under %.0f ms: %s\n", GOAL_MS, sheet_ms < GOAL_MS ? "met" : "NOT met");
    fs::remove_all(dir);
    return 0;
}
