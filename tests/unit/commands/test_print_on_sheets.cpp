// Labels on real label sheets and letters as PDF files: M and F of the
// program (on a real disk and the real PDF printer, the keys scripted) and
// kvatool labels and letter, read back by position with pdftotext -bbox.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/print_commands.h"
#include "editing/name_file.h"
#include "kvatool/kvatool.h"
#include "kvatool/printouts.h"
#include "namefile/index_io.h"
#include "namefile/name_index.h"
#include "platform/shared/device_problems.h"
#include "platform/disk/posix_disk.h"
#include "platform/printers/printer_port_setup.h"
#include "printing/letter_merge.h"
#include "printing/printer_channel.h"
#include "printing/record_printout.h"
#include "support/fake_platform.h"
#include "support/held_by_child.h"
#include "support/pdf_words.h"
#include "support/small_disk.h"
#include "support/test_cupsd.h"

namespace kva::test {
namespace {

namespace fs = std::filesystem;

constexpr double INCH = 72;
const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// A sheet as its maker gives it, in points, written out here.
struct SheetMeasures {
    const char* name;
    int across, down;
    double x0, y0, dx, dy, width, height;
    double page_width, page_height;
    int per_sheet() const { return across * down; }
};

void PrintTo(const SheetMeasures& sheet, std::ostream* out) { *out << sheet.name; }

const SheetMeasures AVERY_5160{"Avery 5160", 3, 10, 0.15625 * INCH, 0.5 * INCH, 2.78125 * INCH, INCH,
                               2.625 * INCH, INCH, 612, 792};
const SheetMeasures AVERY_L7160{"Avery L7160", 3, 7, 21.2, 43.9, 187.2, 108.0, 181.4, 108.0, 595.28, 841.89};

bool error_beeped(const std::vector<std::pair<int, double>>& tones) {
    return std::search(tones.begin(), tones.end(), ERROR_BEEP.begin(), ERROR_BEEP.end()) != tones.end();
}

std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Name i: NAME "Ann07 L07" (its key L07, so the alphabetical order is
// the order of i), ADD1 "7 Road07", ADD3 "Town07 ST 98930" (the zips fall
// as i grows), DEAR "Dear Ann07", CODE 1, 2 or 3.
int zip_of(int i) { return 99000 - 10 * i; }
std::string code_of(int i) { return std::to_string(i % 3 + 1); }

std::string csv_of_names(int count) {
    std::ostringstream csv;
    csv << "name,add1,add2,add3,dear,code\r\n";
    for (int i = 1; i <= count; ++i) {
        const std::string n = two_digits(i);
        csv << "Ann" << n << " L" << n << "," << i << " Road" << n << ",,Town" << n << " ST " << zip_of(i)
            << ",Dear Ann" << n << "," << code_of(i) << "\r\n";
    }
    return csv.str();
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Word> all_of(const Bboxes& b, const std::string& text) {
    std::vector<Word> out;
    for (const Word& w : b.words)
        if (w.text == text) out.push_back(w);
    return out;
}

// The NAME words ("Ann07") in the order of the labels they lie in.
std::vector<std::string> names_in_label_order(const std::string& pdf) {
    std::vector<Word> names;
    for (const Word& w : bboxes(pdf).words)
        if (w.text.starts_with("Ann")) names.push_back(w);
    // The tops of one row's labels differ in the last digits.
    auto row = [](const Word& w) { return std::lround(w.y_min * 10); };
    std::sort(names.begin(), names.end(), [&](const Word& a, const Word& b) {
        return std::make_tuple(a.page, row(a), a.x_min) < std::make_tuple(b.page, row(b), b.x_min);
    });
    std::vector<std::string> out;
    for (const Word& w : names) out.push_back(w.text);
    return out;
}

std::vector<std::string> names_numbered(const std::vector<int>& numbers) {
    std::vector<std::string> out;
    for (int i : numbers) out.push_back("Ann" + two_digits(i));
    return out;
}

// Label j of the PDF holds name order[j]: its lines lie inside the label's
// rectangle, one below the other; page 2 begins after the sheet's last
// label.
void expect_labels(const std::string& pdf, const SheetMeasures& sheet, const std::vector<int>& order) {
    SCOPED_TRACE(pdf);
    const Bboxes b = bboxes(pdf);
    const int pages = (static_cast<int>(order.size()) + sheet.per_sheet() - 1) / sheet.per_sheet();
    ASSERT_EQ(static_cast<int>(b.pages.size()), pages);
    for (auto [width, height] : b.pages) {
        EXPECT_NEAR(width, sheet.page_width, 0.01);
        EXPECT_NEAR(height, sheet.page_height, 0.01);
    }
    for (std::size_t j = 0; j < order.size(); ++j) {
        const int k = static_cast<int>(j) % sheet.per_sheet();
        const double left = sheet.x0 + (k % sheet.across) * sheet.dx;
        const double top = sheet.y0 + (k / sheet.across) * sheet.dy;
        // A name printed again (the next set) is its next occurrence.
        const auto again = static_cast<std::size_t>(std::count(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(j), order[j]));
        double above = 0;
        for (const char* head : {"Ann", "Road", "Town"}) {
            const std::string text = head + two_digits(order[j]);
            std::vector<Word> found = all_of(b, text);
            // In the order of the labels they lie in.
            auto label_of = [&](const Word& w) {
                return std::make_tuple(w.page, std::floor((w.y_min - sheet.y0) / sheet.dy),
                                       std::floor((w.x_min - sheet.x0) / sheet.dx));
            };
            std::sort(found.begin(), found.end(),
                      [&](const Word& x, const Word& y) { return label_of(x) < label_of(y); });
            ASSERT_GT(found.size(), again) << text;
            const Word* w = &found[again];
            EXPECT_EQ(w->page, static_cast<int>(j) / sheet.per_sheet()) << text;
            EXPECT_GE(w->x_min, left) << text;
            EXPECT_LE(w->x_max, left + sheet.width) << text;
            EXPECT_GE(w->y_min, top) << text;
            EXPECT_LE(w->y_max, top + sheet.height) << text;
            EXPECT_GT(w->y_min, above) << text;
            above = w->y_max;
        }
    }
}

// Every word of two PDFs at the same place.
void expect_same_words(const std::string& a, const std::string& b) {
    const Bboxes wa = bboxes(a), wb = bboxes(b);
    EXPECT_EQ(wa.pages, wb.pages);
    ASSERT_EQ(wa.words.size(), wb.words.size());
    for (std::size_t i = 0; i < wa.words.size(); ++i) {
        EXPECT_EQ(wa.words[i].text, wb.words[i].text);
        EXPECT_EQ(wa.words[i].page, wb.words[i].page);
        EXPECT_NEAR(wa.words[i].x_min, wb.words[i].x_min, 0.01) << wa.words[i].text;
        EXPECT_NEAR(wa.words[i].y_min, wb.words[i].y_min, 0.01) << wa.words[i].text;
    }
}

// The program on a real drive A: and the printer its settings make, the
// screen and keys the test's fakes.
struct Program {
    Program(const fs::path& drive, const std::string& printer, const char* sheet, const char* templates = nullptr,
            platform::LabelSettings labels = {}, platform::PostalSettings postal = {})
        : printer_setting(printer),
          disk(platform::DriveFolders{drive.string()}),
          port(platform::make_printer_port(
              platform::PrinterSettings{printer_setting.c_str(), sheet, "a4", templates, nullptr, labels, postal},
              &problems)) {
        s.names.file_name = "A:CLUB";
        editing::open_name_file(s, namefile::OPEN_EXISTING);
        namefile::count_names(s.names);
        printing::open_printer_channel(s.printer);
    }
    ~Program() {
        try {
            printing::close_printer_channel(s.printer);
        } catch (const platform::DeviceError&) {
        }
        namefile::close_name_file(s.names);
    }

    // M or F with every entry taken as it stands, then the print-menu
    // letters, each when the menu waits for it.
    void print(commands::MenuReturn (*command)(Session&), int entries, const std::string& menu) {
        for (int i = 0; i < entries; ++i) fakes.keyboard.enter();
        for (char c : menu) fakes.keyboard.when_waiting().type(std::string(1, c));
        commands::MenuReturn result = commands::MenuReturn::prompt;
        EXPECT_NO_THROW(result = command(s)) << "still waiting for a key";
        // X leaves for the command list; the end of the last set shows it
        // itself, with the count under it.
        EXPECT_EQ(result, menu.ends_with('x') ? commands::MenuReturn::redraw : commands::MenuReturn::prompt);
        EXPECT_TRUE(fakes.keyboard.keys.empty());
    }
    void labels(const std::string& menu) { print(&commands::run_labels, 7, menu); }
    void letters(const std::string& menu) { print(&commands::run_letters, 6, menu); }

    std::string printer_setting;
    TestRig fakes;
    platform::PosixDisk disk;
    platform::DeviceProblems problems;
    std::unique_ptr<platform::PrinterPort> port;
    platform::Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock, disk, *port, fakes.memory,
                                &problems};
    Session s{platform};
};

class PrintOnSheets : public ::testing::Test {
protected:
    // A name file A:CLUB of count names, made with kvatool.
    void make_names(int count) {
        fs::create_directories(drive);
        fs::create_directories(out);
        std::ofstream(folder / "club.csv", std::ios::binary) << csv_of_names(count);
        std::ostringstream quiet;
        ASSERT_EQ(kvatool::import_csv(folder / "club.csv", (drive / "CLUB").string(), {}, quiet, quiet), 0);
    }
    std::string club() const { return (drive / "CLUB").string(); }
    std::string pdf_setting() const { return "pdf:" + (out / "labels.pdf").string(); }
    std::vector<std::string> printed() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string printout(int n) const { return (out / ("labels-000" + std::to_string(n) + ".pdf")).string(); }

    int kvatool(const std::vector<std::string>& args, kvatool::WriteFile write_file = nullptr) {
        out_text.str("");
        err_text.str("");
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "labels") return kvatool::print_labels(rest, out_text, err_text, write_file);
        if (args[0] == "letter") return kvatool::print_letters(rest, out_text, err_text, write_file);
        if (args[0] == "envelopes") return kvatool::print_envelopes(rest, out_text, err_text, write_file);
        return kvatool::run(args, out_text, err_text);
    }

    TempFolder folder;
    fs::path drive = folder.path() / "A";
    fs::path out = folder.path() / "out";
    std::ostringstream out_text, err_text;
};

std::vector<int> counting(int from, int thru, int step = 1) {
    std::vector<int> out;
    for (int i = from; step > 0 ? i <= thru : i >= thru; i += step) out.push_back(i);
    return out;
}

class LabelsOnASheet : public PrintOnSheets, public ::testing::WithParamInterface<SheetMeasures> {};

// One more name than a sheet holds, M non-stop with its set-up as it
// starts (all names, zip order, lines 1234, spacing 6), then kvatool.
TEST_P(LabelsOnASheet, FromMAndFromKvatoolEachNameInItsLabel) {
    const SheetMeasures& sheet = GetParam();
    const int count = sheet.per_sheet() + 1;
    make_names(count);
    {
        Program program(drive, pdf_setting(), sheet.name);
        program.labels("n");
        EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
    }
    ASSERT_EQ(printed(), std::vector<std::string>{"labels-0001.pdf"}) << "one printout, one PDF";
    expect_labels(printout(1), sheet, counting(count, 1, -1));  // zip order: the zips fall as i grows
    EXPECT_EQ(bboxes(printout(1)).on_page(1).size(), 7u) << "page 2: the one label after a full sheet";

    const std::string by_tool = (out / "tool.pdf").string();
    ASSERT_EQ(kvatool({"labels", "--sheet", sheet.name, club(), by_tool}), kvatool::EXIT_OK) << err_text.str();
    EXPECT_EQ(err_text.str(), "");
    EXPECT_EQ(out_text.str(), "kvatool: " + std::to_string(count) + " labels on 2 sheets of " + sheet.name +
                                  " written to " + by_tool + "\n");
    expect_same_words(printout(1), by_tool);

    ASSERT_EQ(kvatool({"labels", "--order", "alpha", "--sheet", sheet.name, club(), by_tool}), kvatool::EXIT_OK);
    expect_labels(by_tool, sheet, counting(1, count));
}

INSTANTIATE_TEST_SUITE_P(Sheets, LabelsOnASheet, testing::Values(AVERY_5160, AVERY_L7160),
                         [](const testing::TestParamInfo<SheetMeasures>& param_info) {
                             std::string name = param_info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// P and R print one label each, as a printout of its own: a PDF with the
// label at the sheet's first place. N then prints the rest into one PDF,
// again from the first place.
TEST_F(PrintOnSheets, EachPAndREachNonStopRunIsOnePdf) {
    make_names(4);
    Program program(drive, pdf_setting(), "Avery 5160");
    program.s.setups.label_setup[3] = "N";  // alphabetical
    program.labels("prpn");
    ASSERT_EQ(printed(), (std::vector<std::string>{"labels-0001.pdf", "labels-0002.pdf", "labels-0003.pdf",
                                                   "labels-0004.pdf"}));
    expect_labels(printout(1), AVERY_5160, {1});
    expect_labels(printout(2), AVERY_5160, {1});  // R: the same label again
    expect_labels(printout(3), AVERY_5160, {2});
    expect_labels(printout(4), AVERY_5160, {3, 4});
}

// Sets go on along the sheet; the label spacing (or more lines) sets the
// size of the lines, and the margin counts characters from the label's
// inner margin.
TEST_F(PrintOnSheets, SetsSpacingAndMarginOnTheSheet) {
    make_names(2);
    struct Case {
        const char* lines;
        const char* sets;
        const char* spacing;
        const char* margin;
        std::vector<int> labels;
    };
    // The label spacing and the 0 lines at the end change neither the size
    // nor the place: the lines are set as large as the labels hold them.
    const std::vector<Case> cases = {
        {"1234", "2", "6", "0", {1, 2, 1, 2}},
        {"1234", "1", "8", "3", {1, 2}},
        {"12340000", "1", "2", "0", {1, 2}},
        {"1234", "1", "2", "0", {1, 2}},
    };
    Program program(drive, pdf_setting(), "Avery 5160");
    program.s.setups.label_setup[3] = "N";
    double pitch_seen = 0, name_left = 0, name_top = 0, cell = 0;  // of the first case
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.lines + std::string(" spacing ") + c.spacing + " margin " + c.margin);
        auto& e = program.s.setups.label_setup;
        e[4] = c.lines;
        e[5] = c.sets;
        e[6] = c.spacing;
        e[7] = c.margin;
        program.labels("n");
        const std::string pdf = printout(static_cast<int>(i) + 1);
        expect_labels(pdf, AVERY_5160, c.labels);
        const Bboxes b = bboxes(pdf);
        EXPECT_EQ(all_of(b, "Ann01").size(), c.labels.size() / 2);
        const Word& name = *b.find("Ann01");
        const double pitch = b.find("Road01")->y_min - name.y_min;
        if (i == 0) {
            pitch_seen = pitch;
            name_left = name.x_min;
            name_top = name.y_min;
            cell = (name.x_max - name.x_min) / 5;
            continue;
        }
        EXPECT_NEAR(pitch, pitch_seen, 0.05);
        EXPECT_NEAR(name.y_min, name_top, 0.05);
        EXPECT_NEAR((name.x_max - name.x_min) / 5, cell, 0.03);
        // The margin is that many blanks, each as wide as the one after the name.
        const double blank = b.find("L01")->x_min - name.x_max;
        EXPECT_NEAR(name.x_min - name_left, std::stoi(c.margin) * blank, 0.05 * std::stoi(c.margin) + 0.05);
    }
}

// KORVELLA_LABEL_START and --start begin on a later label of the first
// sheet, so a partly used sheet is used up; the labels after it go on to
// the next sheet. A label past the sheet is kvatool's own message.
TEST_F(PrintOnSheets, StartBeginsOnALaterLabelOfTheFirstSheet) {
    make_names(3);
    {
        Program program(drive, pdf_setting(), "Avery 5160", nullptr, {.start = "29"});
        program.s.setups.label_setup[3] = "N";
        program.labels("n");
    }
    const SheetMeasures& sheet = AVERY_5160;
    const Bboxes b = bboxes(printout(1));
    ASSERT_EQ(b.pages.size(), 2u);
    for (int i = 1; i <= 3; ++i) {
        const int k = (29 + i - 2) % sheet.per_sheet();
        const double left = sheet.x0 + (k % sheet.across) * sheet.dx, top = sheet.y0 + (k / sheet.across) * sheet.dy;
        const Word* w = b.find("Ann" + two_digits(i));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->page, i == 3 ? 1 : 0) << w->text;
        EXPECT_GE(w->x_min, left) << w->text;
        EXPECT_LE(w->x_max, left + sheet.width) << w->text;
        EXPECT_GE(w->y_min, top) << w->text;
        EXPECT_LE(w->y_max, top + sheet.height) << w->text;
    }

    const std::string by_tool = (out / "tool.pdf").string();
    ASSERT_EQ(kvatool({"labels", "--sheet", "Avery 5160", "--start", "29", "--order", "alpha", club(), by_tool}),
              kvatool::EXIT_OK)
        << err_text.str();
    EXPECT_EQ(out_text.str(), "kvatool: 3 labels on 2 sheets of Avery 5160 written to " + by_tool + "\n");
    expect_same_words(printout(1), by_tool);

    const std::string past = (out / "past.pdf").string();
    EXPECT_EQ(kvatool({"labels", "--sheet", "Avery 5160", "--start", "31", club(), past}), kvatool::EXIT_FAILED);
    EXPECT_EQ(err_text.str(), "kvatool: labels: --start 31: Avery 5160 has 30 labels a sheet\n");
    EXPECT_EQ(kvatool({"labels", "--sheet", "Avery 5160", "--start", "0", club(), past}), kvatool::EXIT_USAGE);
    EXPECT_FALSE(fs::exists(past));
}

// On a sheet an empty field between filled lines is closed up, a blank
// line chosen with 0 is not; KORVELLA_LABEL_BLANK_LINES=keep keeps the gap.
TEST_F(PrintOnSheets, EmptyLinesBetweenFilledOnesAreClosedUp) {
    make_names(1);  // ADD2 is empty
    for (const char* blank_lines : {static_cast<const char*>(nullptr), "keep"}) {
        Program program(drive, pdf_setting(), "Avery 5160", nullptr, {.blank_lines = blank_lines});
        program.s.setups.label_setup[4] = "10234";
        program.labels("n");
    }
    for (int n : {1, 2}) {
        SCOPED_TRACE(n == 1 ? "closed up" : "kept");
        const Bboxes b = bboxes(printout(n));
        const double name = b.find("Ann01")->y_min;
        const double pitch = (b.find("Road01")->y_min - name) / 2;  // the chosen blank line stays
        EXPECT_NEAR(b.find("Town01")->y_min - name, (n == 1 ? 3 : 4) * pitch, 0.05);
    }
}

// Each name on an envelope of its own, in landscape: the address where
// the post reads it, a long line narrowed to stay in that zone, and the
// return address smaller in the top left corner; M and kvatool alike.
TEST_F(PrintOnSheets, EnvelopesPutTheAddressWhereThePostReadsIt) {
    fs::create_directories(drive);
    fs::create_directories(out);
    std::ofstream(folder / "club.csv", std::ios::binary)
        << "name,add1,add2,add3\r\nAnn01 Long," << std::string(30, 'W')
        << ",,Town01 ST 11111\r\nBob02 Short,2 Road02,,Town02\r\n";
    std::ostringstream quiet;
    ASSERT_EQ(kvatool::import_csv(folder / "club.csv", club(), {}, quiet, quiet), 0);
    const std::string return_file = (folder.path() / "return.txt").string();
    std::ofstream(return_file) << "Club Office\n1 Hall Lane\nTown ST 99999\n";

    constexpr double MM = INCH / 25.4;
    struct Case {
        const char* envelope;
        const char* country;
        double width, height;  // as it is fed
        bool us_post;          // the US post's zone, else the European posts'
    };
    const Case cases[] = {
        {"#10", "US", 9.5 * INCH, 4.125 * INCH, true},
        {"Monarch", "DE", 7.5 * INCH, 3.875 * INCH, true},  // a North American envelope
        {"DL", "DE", 220 * MM, 110 * MM, false},
        {"C5", "FR", 229 * MM, 162 * MM, false},
        {"C6", "GB", 162 * MM, 114 * MM, false},
        {"DL", "US", 220 * MM, 110 * MM, true},
        {"DL", "Deutschland", 220 * MM, 110 * MM, false},  // the country by its name
        {"Monarch Envelope", "DE", 7.5 * INCH, 3.875 * INCH, true},  // by the templates' paper sizes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.envelope) + " from " + c.country);
        ::setenv("KORVELLA_COUNTRY", c.country, 1);
        const std::string pdf = (out / "envelopes.pdf").string();
        const int status = kvatool({"envelopes", "--envelope", c.envelope, "--return-address", return_file, "--order",
                                    "alpha", club(), pdf});
        ::unsetenv("KORVELLA_COUNTRY");
        ASSERT_EQ(status, kvatool::EXIT_OK) << err_text.str();
        const Bboxes b = bboxes(pdf);
        ASSERT_EQ(b.pages.size(), 2u);
        for (auto [width, height] : b.pages) {
            EXPECT_NEAR(width, c.width, 0.01);
            EXPECT_NEAR(height, c.height, 0.01);
        }
        const Word& name = *b.find("Ann01");
        if (std::string(c.envelope) == "#10") {
            EXPECT_NEAR(name.x_min, 4 * INCH, 0.1 * INCH);
            EXPECT_NEAR(name.y_min, 2 * INCH, 0.1 * INCH);
        } else if (c.us_post) {
            EXPECT_NEAR(name.y_min, c.height - 2.125 * INCH, 0.1 * INCH);
        } else {
            EXPECT_NEAR(name.y_min, 40 * MM, 2 * MM);
        }
        EXPECT_GT(name.x_min, 0.4 * c.width);
        EXPECT_LT(name.x_min, 0.5 * c.width);
        const double right = c.width - (c.us_post ? 0.5 * INCH : 15 * MM);
        const double bottom = c.height - (c.us_post ? 0.625 * INCH : 15 * MM);
        for (const Word& w : b.words) {
            if (w.y_min < 1.5 * INCH && w.x_min < 2 * INCH) continue;  // the return address
            EXPECT_GE(w.x_min, name.x_min - 0.01) << w.text;
            EXPECT_LE(w.x_max, right) << w.text;
            EXPECT_LE(w.y_max, bottom) << w.text;
        }
        const Word& from = *b.find("Club");
        EXPECT_NEAR(from.x_min, 0.375 * INCH, 1);
        EXPECT_NEAR(from.y_min, 0.375 * INCH, 1);
        EXPECT_LE(from.y_max - from.y_min, name.y_max - name.y_min + 0.01) << "never larger than the address";
        EXPECT_EQ(all_of(b, "Hall").size(), 2u) << "the return address on every envelope";
        EXPECT_EQ(b.find("Bob02")->page, 1);
    }

    {
        Program program(drive, pdf_setting(), "Avery 5160", nullptr,
                        {.envelope = "#10", .return_address = return_file.c_str(), .country = "US"});
        program.s.setups.label_setup[3] = "N";
        program.labels("n");
        EXPECT_TRUE(program.problems.lines().empty());
    }
    {
        // The program reads the country by its name as kvatool does.
        Program program(drive, pdf_setting(), "Avery 5160", nullptr,
                        {.envelope = "DL", .return_address = return_file.c_str(), .country = "Deutschland"});
        program.s.setups.label_setup[3] = "N";
        program.labels("n");
        EXPECT_TRUE(program.problems.lines().empty());
        EXPECT_NEAR(bboxes(printout(2)).find("Ann01")->y_min, 40 * MM, 2 * MM);
    }
    const std::string by_tool = (out / "tool.pdf").string();
    ::setenv("KORVELLA_COUNTRY", "us", 1);
    ASSERT_EQ(kvatool({"envelopes", "--envelope", "#10", "--return-address", return_file, "--order", "alpha", club(),
                       by_tool}),
              kvatool::EXIT_OK);
    ::unsetenv("KORVELLA_COUNTRY");
    EXPECT_EQ(out_text.str(), "kvatool: 2 envelopes (#10) written to " + by_tool + "\n");
    expect_same_words(printout(1), by_tool);

    EXPECT_EQ(kvatool({"envelopes", "--envelope", "B5", club(), by_tool}), kvatool::EXIT_FAILED);
    EXPECT_EQ(err_text.str(),
              "kvatool: envelopes: no envelope \"B5\"; the sizes are #10, Monarch, DL, C5, C6, #10 Envelope, "
              "Monarch Envelope\n");
    EXPECT_EQ(kvatool({"envelopes", "--envelope", "DL", "--return-address", folder / "none.txt", club(), by_tool}),
              kvatool::EXIT_FAILED);
    EXPECT_EQ(err_text.str(), "kvatool: " + folder / "none.txt" + ": No such file or directory\n");
    EXPECT_EQ(kvatool({"envelopes", club(), by_tool}), kvatool::EXIT_USAGE);
}

// LIST… prints the listing, which ignores the sheet: line-printer pages
// on the paper setting (A4 here, where the sheet is US Letter).
TEST_F(PrintOnSheets, ListingIgnoresTheSheet) {
    make_names(3);
    Program program(drive, pdf_setting(), "Avery 5160");
    program.s.setups.label_setup[3] = "N";
    program.s.setups.label_setup[4] = "LIST";
    program.labels("n");
    const Bboxes b = bboxes(printout(1));
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_NEAR(b.pages[0].first, 595.28, 0.01);
    const Word *first = b.find("Road01"), *third = b.find("Road03");
    ASSERT_TRUE(first && third);
    EXPECT_NEAR(first->x_min, third->x_min, 0.01);
    EXPECT_GT(third->y_min - first->y_min, 12 * 10.0) << "two entries of six lines apart, at the line printer's pitch";
}

// A sheet or printer that cannot be used: PRINTER PROBLEM, M goes back
// to its menu and is left as usual; no PDF is made.
TEST_F(PrintOnSheets, BadSettingsAreAPrinterProblemAndMGoesOn) {
    make_names(2);
    struct Case {
        const char* what;
        std::string printer;
        const char* sheet;
        const char* templates;
        std::string cause;  // under PRINTER PROBLEM, cut to the message area
        platform::LabelSettings labels = {};
    };
    const std::string gone = (out / "gone").string();
    const std::string return_folder = (folder.path() / "return").string();
    fs::create_directories(return_folder);
    const std::vector<Case> cases = {
        {"an unknown sheet", pdf_setting(), "Avery 516", nullptr,
         "KORVELLA_LABEL_SHEET: no sheet \"Avery 516\" (Avery 5126?)"},
        {"no template library", pdf_setting(), "Avery 5160", "/no/such/templates",
         "KORVELLA_LABEL_TEMPLATES: no sheets in /no/such/templates"},
        {"a folder that does not exist", "pdf:" + gone + "/labels.pdf", "Avery 5160", nullptr,
         "KORVELLA_PRINTER: no folder " + gone},
        {"a first label past the sheet", pdf_setting(), "Avery 5160", nullptr,
         "KORVELLA_LABEL_START: 1 to 30 on this sheet", {.start = "31"}},
        {"a first label that is no number", pdf_setting(), "Avery 5160", nullptr,
         "KORVELLA_LABEL_START: not a label number", {.start = "-2"}},
        {"an unknown envelope", pdf_setting(), nullptr, nullptr, "KORVELLA_ENVELOPE: no envelope \"#11\" (#10, Monarch, DL, C5, C6)",
         {.envelope = "#11"}},
        {"a return address that is a folder", pdf_setting(), nullptr, nullptr,
         "KORVELLA_RETURN_ADDRESS: not a regular file", {.envelope = "DL", .return_address = return_folder.c_str()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The message says what is wrong and which setting to change.
            Program program(drive, c.printer, c.sheet, c.templates, c.labels);
            for (int i = 0; i < 7; ++i) program.fakes.keyboard.enter();
            program.fakes.keyboard.when_waiting().type("n");
            EXPECT_THROW(commands::run_labels(program.s), ScriptEnd) << "the print menu waits";
            EXPECT_EQ(program.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
            // A cause too long for the row keeps its reason whole: a path
            // keeps its last folders, else the setting's name gives way.
            std::string cause = c.cause;
            if (cause.size() > 43 && cause.ends_with("/out/gone")) {
                cause = "KORVELLA_PRINTER: no folder .../out/gone";
            } else if (cause.size() > 43 && cause.size() - cause.find(": ") - 2 <= 43) {
                cause = cause.substr(cause.find(": ") + 2);
            }
            cause.resize(43, ' ');
            EXPECT_EQ(program.fakes.console.text_at(21, 2, 43), cause);
        }
        Program program(drive, c.printer, c.sheet, c.templates, c.labels);
        program.labels("npx");  // N fails at the first label, P at the next; X leaves
        EXPECT_TRUE(error_beeped(program.fakes.sound.tones));
        EXPECT_EQ(program.s.names.file_state, namefile::FILE_STORED);
        EXPECT_EQ(printed(), std::vector<std::string>{});
    }
}

// F to the PDF printer and kvatool letter: one page a letter, the
// placeholders filled, the printer codes of the letter left out.
TEST_F(PrintOnSheets, LettersFromFAndFromKvatoolOnePageEach) {
    make_names(3);
    std::ofstream(drive / "LETTER.TXT", std::ios::binary)
        << "BLANK\r\nBLANK\r\n\r\nBLANK,\r\n\r\nWe thank you \x1b" "Efor\x1b" "F the year\x0f.\r\nBLANK\r\n";
    {
        Program program(drive, pdf_setting(), "Avery 5160");  // the sheet is for labels only
        auto& e = program.s.setups.letter_setup;
        e[3] = "N";
        e[4] = "1250";
        e[5] = "A:LETTER.TXT";
        program.s.setups.letter_file_named = true;
        program.letters("n");
    }
    ASSERT_EQ(printed(), std::vector<std::string>{"labels-0001.pdf"});
    const std::string text = layout_text(printout(1));
    const std::string by_tool = (out / "letters.pdf").string();
    ASSERT_EQ(kvatool({"letter", "--order", "alpha", "--lines", "1250", (drive / "LETTER.TXT").string(), club(),
                       by_tool}),
              kvatool::EXIT_OK)
        << err_text.str();
    EXPECT_EQ(out_text.str(), "kvatool: 3 letters written to " + by_tool + "\n");
    EXPECT_EQ(layout_text(by_tool), text);

    std::vector<std::string> pages;
    for (std::size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
        pages.push_back(text.substr(at, ff - at));
    ASSERT_EQ(pages.size(), 3u) << text;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = two_digits(i);
        EXPECT_NE(pages[static_cast<std::size_t>(i - 1)].find("Ann" + n + " L" + n + "\n" + std::to_string(i) +
                                                              " Road" + n + "\n\nDear Ann" + n +
                                                              ",\n\nWe thank you for the year.\n"),
                  std::string::npos)
            << pages[static_cast<std::size_t>(i - 1)];
    }
    EXPECT_EQ(text.find("BLANK"), std::string::npos);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 32 || c == '\n' || c == '\f') << "control byte " << int(b);
    }

    // The letter's placeholders and LINES TO USE must agree, as in F.
    EXPECT_EQ(kvatool({"letter", (drive / "LETTER.TXT").string(), club(), by_tool}), kvatool::EXIT_FAILED);
    EXPECT_NE(err_text.str().find("the letter has 4 placeholders (BLANK) and LINES TO USE 12345 gives 5"),
              std::string::npos)
        << err_text.str();
}

// Why a printout was not written, told in words of its own for each kind
// of failure of the print loop.
TEST(KvatoolPrintoutFailure, EachFailureIsToldByItsOwnReason) {
    struct Case {
        std::function<void()> fail;
        std::string says;
    };
    const std::vector<Case> cases = {
        {[] { throw printing::LetterTooLong(); },
         "the letter changed while it was printed: a line is longer than 127 characters"},
        {[] { throw printing::ReadFailure(platform::ERR_MEDIA, "A:CLUB: bad sector"); }, "disk media error"},
        {[] { throw printing::ReadFailure(platform::ERR_IN_USE, "A:CLUB"); },
         "in use by another program (KORVELLA or kvatool has it open)"},
        {[] { throw platform::DeviceError(platform::ERR_DEVICE_IO, "PDF printer: No space left on device"); },
         "No space left on device"},
        {[] { throw platform::DeviceError(platform::ERR_DEVICE_IO, "PDF printout not written: out\x1b[2J.pdf"); },
         "out\\x1B[2J.pdf"},
    };
    for (const Case& c : cases) {
        try {
            c.fail();
            ADD_FAILURE() << "nothing thrown";
        } catch (const platform::DeviceError& e) {
            EXPECT_EQ(kvatool::printout_failure_words(e), c.says);
        }
    }
}

// --zip and --code choose as the selection does: texts compared from the
// left, a bound alone for FROM and THRU alike, each range adding names.
TEST_F(PrintOnSheets, KvatoolChoosesTheNamesAsTheSelectionDoes) {
    make_names(6);  // zips 98990 98980 98970 98960 98950 98940, codes 2 3 1 2 3 1
    struct Case {
        std::vector<std::string> choice;
        std::vector<int> names;
    };
    const std::vector<Case> cases = {
        {{}, {6, 5, 4, 3, 2, 1}},
        {{"--order", "alpha"}, {1, 2, 3, 4, 5, 6}},
        {{"--code", "2", "--order", "alpha"}, {1, 4}},
        {{"--code", "1:2", "--order=alpha"}, {1, 3, 4, 6}},
        {{"--zip", "98950:98970"}, {5, 4, 3}},
        {{"--zip", "9897:9899"}, {3, 2}},  // 98990 comes after 9899
        {{"--zip", "98990", "--code", "1", "--order", "alpha"}, {1, 3, 6}},
    };
    const std::string pdf = (out / "chosen.pdf").string();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"labels", "--sheet", "avery  5160"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        args.insert(args.end(), {club(), pdf});
        SCOPED_TRACE(testing::PrintToString(c.choice));
        ASSERT_EQ(kvatool(args), kvatool::EXIT_OK) << err_text.str();
        EXPECT_EQ(names_in_label_order(pdf), names_numbered(c.names));
    }

    EXPECT_EQ(kvatool({"labels", "--sheet", "Avery 5160", "--code", "9", club(), pdf}), kvatool::EXIT_FAILED);
    EXPECT_NE(err_text.str().find("no name is chosen (6 names, none in the ranges given); " + pdf + " not written"),
              std::string::npos)
        << err_text.str();
}

TEST_F(PrintOnSheets, KvatoolCommandLineMistakes) {
    make_names(1);
    const std::string pdf = (out / "x.pdf").string();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"labels", club(), pdf}, "--sheet SHEET is needed (see kvatool sheets)"},
        {{"labels", "--sheet", "Avery 5160", club()}, "wrong number of files"},
        {{"labels", "--sheet", "Avery 5160", "--lines", "12a", club(), pdf}, "--lines 12a: give 1 to 9 digits"},
        {{"labels", "--sheet", "Avery 5160", "--lines", "LIST", club(), pdf}, "--lines LIST: give 1 to 9 digits"},
        {{"labels", "--sheet", "Avery 5160", "--order", "size", club(), pdf}, "--order size: give alpha or zip"},
        {{"labels", "--sheet", "Avery 5160", "--zip", "9:1", club(), pdf}, "--zip 9:1: THRU comes before FROM"},
        {{"labels", "--sheet", "Avery 5160", "--zip", "12345678", club(), pdf}, "has at most 7 characters"},
        {{"labels", "--sheet", "Avery 5160", "--code", ":5", club(), pdf}, "--code :5: needs FROM"},
        {{"labels", "--sheet", "Avery 5160", "--order"}, "--order needs a value"},
        {{"letter", "--sheet", "Avery 5160", "L", club(), pdf}, "unknown option --sheet"},
        {{"letter", "--code"}, "--code needs a value"},
        {{"labels", "--sheet", "Avery 5160", "--offset", "1,2", club(), pdf}, "--offset 1,2: give X,Y in mm or in"},
        {{"letter", "--offset", "2cm,0mm", "L", club(), pdf}, "--offset 2cm,0mm: give X,Y in mm or in"},
        {{"labels", "--sheet", "Avery 5160", "--test", pdf, club()}, "--test OUT.pdf prints the test page alone"},
        {{"envelopes", "--envelope", "DL", "--test", pdf}, "unknown option --test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(kvatool(c.args), kvatool::EXIT_USAGE);
        EXPECT_NE(err_text.str().find(c.says), std::string::npos) << err_text.str();
        EXPECT_NE(err_text.str().find("usage: kvatool " + c.args[0]), std::string::npos) << err_text.str();
    }
    EXPECT_EQ(printed(), std::vector<std::string>{});
    ASSERT_EQ(kvatool({"--help"}), kvatool::EXIT_OK);
    EXPECT_NE(out_text.str().find("kvatool labels --sheet SHEET"), std::string::npos);
}

using test::small_disk_room;
using test::write_to_small_disk;

// Sets an environment variable for the life of the object.
class Setting {
public:
    Setting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~Setting() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// KORVELLA_POSTAL_STYLE=post styles what M prints, never the name file;
// with barcodes on a 4 in sheet the US address gets one and the address
// abroad is counted in the notice at the end.
TEST_F(PrintOnSheets, PostalStyleAndBarcodesFromM) {
    fs::create_directories(drive);
    fs::create_directories(out);
    std::ofstream(folder / "club.csv", std::ios::binary)
        << "name,add1,add2,add3\r\nDr. Ann Baxter,220 Elm St.,,\"Springfield, IL 62704\"\r\n"
           "Hans Meyer,Hauptstr. 5,10115 Berlin,Deutschland\r\n";
    std::ostringstream quiet;
    ASSERT_EQ(kvatool::import_csv(folder / "club.csv", club(), {}, quiet, quiet), 0);
    const std::string before = file_bytes(club());
    Setting style("KORVELLA_POSTAL_STYLE", "post");
    Setting country("KORVELLA_COUNTRY", "US");
    const platform::PostalSettings postal{nullptr, "imb", "123456"};
    Program program(drive, pdf_setting(), "Avery 5163", nullptr, {}, postal);
    program.labels("n");
    EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
    const std::string text = layout_text(printout(1));
    for (const char* line : {"DR ANN BAXTER", "220 ELM ST", "SPRINGFIELD IL", "HAUPTSTR 5", "GERMANY"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    platform::PrinterSettings settings{program.printer_setting.c_str(), "Avery 5163", "a4"};
    settings.postal = postal;
    EXPECT_EQ(platform::printer_settings_notice(*program.port, settings),
              "1 label printed without a barcode: no US ZIP of 5, 9 or 11 digits after the state\n");
    EXPECT_EQ(file_bytes(club()), before) << "the name file is never changed";
}

// The page a PDF's first page renders to, a grey byte a point (72 dpi).
struct GreyPage {
    int width = 0, height = 0;
    std::string bytes;
    // Dark at the point (x, y) or within a point of it.
    bool marked(double x, double y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const long px = std::lround(x) + dx, py = std::lround(y) + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(py * width + px)]) < 230) return true;
            }
        return false;
    }
};

GreyPage grey_page(const std::string& pdf) {
    output_of("pdftoppm -gray -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + pdf + "'");
    const std::string pgm = file_bytes(pdf + ".pgm");
    std::filesystem::remove(pdf + ".pgm");
    GreyPage page;
    std::istringstream in(pgm);
    std::string magic;
    int most = 0;
    in >> magic >> page.width >> page.height >> most;
    in.get();
    page.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(page.bytes.size(), static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height));
    return page;
}

// kvatool labels --test: one page of every label's outline and a cross
// at its centre, moved by --offset or KORVELLA_LABEL_OFFSET, without a
// name file; KORVELLA_LABEL_OUTLINES=yes draws the outlines under M's
// labels.
TEST_F(PrintOnSheets, TheTestPageAndTheOutlinesShowWhereTheLabelsLie) {
    const std::string pdf = (folder.path() / "test.pdf").string();
    struct Case {
        std::vector<std::string> offset;  // the options
        const char* setting;              // KORVELLA_LABEL_OFFSET
        double dx, dy;
        const char* says;
    };
    const Case cases[] = {
        {{}, nullptr, 0, 0, "(30 labels)"},
        {{"--offset", "0.1in,-2mm"}, nullptr, 7.2, -2 * INCH / 25.4, "(30 labels, moved 2.5 mm right and -2.0 mm down)"},
        {{}, "3mm,3mm", 3 * INCH / 25.4, 3 * INCH / 25.4, "moved 3.0 mm right and 3.0 mm down"},
        {{"--offset", "-1mm,0mm"}, "3mm,3mm", -INCH / 25.4, 0, "moved -1.0 mm right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::optional<Setting> offset;
        if (c.setting != nullptr) offset.emplace("KORVELLA_LABEL_OFFSET", c.setting);
        std::vector<std::string> args = {"labels", "--sheet", "Avery 5160"};
        args.insert(args.end(), c.offset.begin(), c.offset.end());
        args.insert(args.end(), {"--test", pdf});
        ASSERT_EQ(kvatool(args), kvatool::EXIT_OK) << err_text.str();
        EXPECT_NE(out_text.str().find(c.says), std::string::npos) << out_text.str();
        EXPECT_NE(out_text.str().find("test page of Avery 5160"), std::string::npos) << out_text.str();
        const GreyPage page = grey_page(pdf);
        EXPECT_EQ(page.width, 612);
        for (int k : {0, 4, 29}) {
            const double left = AVERY_5160.x0 + (k % 3) * AVERY_5160.dx + c.dx;
            const double top = AVERY_5160.y0 + (k / 3) * AVERY_5160.dy + c.dy;
            const double cx = left + AVERY_5160.width / 2, cy = top + AVERY_5160.height / 2;
            EXPECT_TRUE(page.marked(left, cy)) << "left edge of label " << k;
            EXPECT_TRUE(page.marked(cx, top)) << "top edge of label " << k;
            EXPECT_TRUE(page.marked(cx, cy)) << "centre of label " << k;
            EXPECT_TRUE(page.marked(cx + 4, cy)) << "arm of the cross of label " << k;
            EXPECT_FALSE(page.marked(left + AVERY_5160.width / 4, top + AVERY_5160.height / 4)) << "inside " << k;
        }
    }

    // From M: the outlines under the labels, no crosses.
    make_names(2);
    {
        Program program(drive, pdf_setting(), "Avery 5160", nullptr, {.outlines = "yes"});
        program.s.setups.label_setup[3] = "N";
        program.labels("n");
        EXPECT_TRUE(program.problems.lines().empty());
    }
    expect_labels(printout(1), AVERY_5160, {1, 2});
    const GreyPage page = grey_page(printout(1));
    const double cx = AVERY_5160.x0 + 2 * AVERY_5160.dx + AVERY_5160.width / 2;  // an empty label
    EXPECT_TRUE(page.marked(cx, AVERY_5160.y0));
    EXPECT_FALSE(page.marked(cx, AVERY_5160.y0 + AVERY_5160.height / 2)) << "no cross";
}

// A label font fontconfig lacks is told after the printout, which is
// made all the same in the font taken.
TEST_F(PrintOnSheets, KvatoolTellsALabelFontThatIsNotThere) {
    make_names(2);
    const std::string pdf = (out / "labels.pdf").string();
    Setting font("KORVELLA_LABEL_FONT", "Zqxv Nowhere 10");
    ASSERT_EQ(kvatool({"labels", "--sheet", "Avery 5160", club(), pdf}), kvatool::EXIT_OK) << err_text.str();
    EXPECT_EQ(err_text.str(),
              "kvatool: KORVELLA_LABEL_FONT: fontconfig has no font \"Zqxv Nowhere\"; \"DejaVu Sans\" was used\n");
    expect_labels(pdf, AVERY_5160, {2, 1});  // zip order
}

// What cannot be done is said, the exit status is 1, and an OUT.pdf of
// before stays as it was, with nothing left beside it.
TEST_F(PrintOnSheets, KvatoolFailuresLeaveTheOldPdf) {
    make_names(40);
    const std::string pdf = (out / "labels.pdf").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
        const char* templates = nullptr;
        long room = -1;  // bytes the disk takes; -1: plenty
    };
    const std::vector<Case> cases = {
        {"unknown sheet", {"--sheet", "Avery 516", club(), pdf}, "close matches: Avery 5126, Avery 5160"},
        {"no library", {"--sheet", "Avery 5160", club(), pdf}, "/no/such/templates", "/no/such/templates"},
        {"no folder", {"--sheet", "Avery 5160", club(), (out / "gone" / "x.pdf").string()},
         "not written: no folder "},
        {"a folder", {"--sheet", "Avery 5160", club(), out.string()}, "is a folder, not a file"},
        {"no name file", {"--sheet", "Avery 5160", (drive / "NONE").string(), pdf}, "No such file"},
        {"full disk", {"--sheet", "Avery 5160", club(), pdf}, "labels.pdf: not written: No space left on device",
         nullptr, 0},
        {"full later", {"--sheet", "Avery 5160", club(), pdf}, "No space left on device", nullptr, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(pdf, std::ios::binary) << "the labels of last week";
        std::optional<Setting> templates;
        if (c.templates) templates.emplace("KORVELLA_LABEL_TEMPLATES", c.templates);
        small_disk_room = c.room;
        std::vector<std::string> args = {"labels"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(kvatool(args, c.room >= 0 ? write_to_small_disk : nullptr), kvatool::EXIT_FAILED);
        EXPECT_NE(err_text.str().find(c.says), std::string::npos) << err_text.str();
        EXPECT_EQ(out_text.str(), "");
        EXPECT_EQ(file_bytes(pdf), "the labels of last week");
        EXPECT_EQ(printed(), std::vector<std::string>{"labels.pdf"});
    }

    // Never over the files it is made from.
    const std::string names = file_bytes(club());
    EXPECT_EQ(kvatool({"labels", "--sheet", "Avery 5160", club(), club()}), kvatool::EXIT_FAILED);
    EXPECT_NE(err_text.str().find("is the name file itself"), std::string::npos) << err_text.str();
    std::ofstream(drive / "LETTER.TXT", std::ios::binary) << "BLANK\r\n";
    EXPECT_EQ(kvatool({"letter", "--lines", "1", (drive / "LETTER.TXT").string(), club(),
                       (drive / "." / "LETTER.TXT").string()}),
              kvatool::EXIT_FAILED);
    EXPECT_NE(err_text.str().find("is the letter file itself"), std::string::npos) << err_text.str();
    EXPECT_EQ(file_bytes(club()), names);
    EXPECT_EQ(file_bytes((drive / "LETTER.TXT").string()), "BLANK\r\n");

    // The name file is found whatever the letter case it is given in, as
    // the program finds it.
    EXPECT_EQ(kvatool({"labels", "--sheet", "Avery 5160", (drive / "club").string(), pdf}), kvatool::EXIT_OK)
        << err_text.str();
    EXPECT_NE(out_text.str().find("written to " + pdf), std::string::npos) << out_text.str();
}

// OUT.pdf replaces a name file (known by its content, whatever its name)
// only with --force, and a file a program holds never.
TEST_F(PrintOnSheets, KvatoolPdfsNeverReplaceANameFileNorAHeldFile) {
    make_names(3);
    const std::string names = file_bytes(club());
    const std::string other = (out / "other.pdf").string();
    std::ofstream(drive / "LETTER.TXT", std::ios::binary) << "Dear BLANK\r\n";
    const std::string letter = (drive / "LETTER.TXT").string();
    const std::vector<std::vector<std::string>> commands = {
        {"labels", "--sheet", "Avery 5160"},
        {"envelopes", "--envelope", "DL"},
        {"letter", "--lines", "1", letter},
    };
    auto run = [&](std::vector<std::string> args, bool force, const std::string& pdf) {
        if (force) args.insert(args.begin() + 1, "--force");
        args.push_back(club());
        args.push_back(pdf);
        return kvatool(args);
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        std::ofstream(other, std::ios::binary) << names;
        EXPECT_EQ(run(command, false, other), kvatool::EXIT_FAILED);
        EXPECT_EQ(err_text.str(),
                  "kvatool: " + other + ": is a name file (3 names); give another name, or --force to replace it\n");
        EXPECT_EQ(file_bytes(other), names);
        for (bool force : {false, true}) {
            test::HeldByChild held(other);
            ASSERT_TRUE(held.held());
            EXPECT_EQ(run(command, force, other), kvatool::EXIT_FAILED);
            EXPECT_EQ(err_text.str(), "kvatool: " + other +
                                          ": is held by a program that has it open (a name file in use); it is "
                                          "left as it is: give another name\n");
            EXPECT_EQ(file_bytes(other), names);
        }
        EXPECT_EQ(printed(), std::vector<std::string>{"other.pdf"});
        EXPECT_EQ(run(command, true, other), kvatool::EXIT_OK) << err_text.str();
        EXPECT_TRUE(file_bytes(other).starts_with("%PDF-"));
        EXPECT_EQ(file_bytes(club()), names);
    }
}

// A CUPS scheduler of the test's own, with the name file A:CLUB of two
// names and one with accents (the first in zip order), and a letter of
// four placeholders.
class PrintToCups : public PrintOnSheets {
protected:
    void SetUp() override {
        if (!cupsd.skip_reason().empty()) GTEST_SKIP() << "no CUPS scheduler: " << cupsd.skip_reason();
        fs::create_directories(drive);
        std::ofstream(folder / "club.csv", std::ios::binary)
            << csv_of_names(2) << "Zoë Müller,3 Grünweg,,Köln ST 90000,Liebe Zoë,1\r\n";
        std::ostringstream quiet;
        ASSERT_EQ(kvatool::import_csv(folder / "club.csv", club(), {}, quiet, quiet), 0);
        std::ofstream(drive / "LETTER.TXT", std::ios::binary) << "BLANK\r\nBLANK\r\n\r\nBLANK,\r\n\r\nThanks.\r\nBLANK\r\n";
    }
    static void set_up_letters(Program& program) {
        auto& e = program.s.setups.letter_setup;
        e[4] = "1250";
        e[5] = "A:LETTER.TXT";
        program.s.setups.letter_file_named = true;
    }

    TestCupsd cupsd;
};

// With a label sheet, labels are one PDF job on the sheet's paper (US
// Letter, though the paper is A4), printed at actual size; letters are
// a PDF job on the paper, a page a letter.
TEST_F(PrintToCups, WithASheetLabelsAndLettersArePdfJobsAtActualSize) {
    {
        Program program(drive, "cups:kvapdf", "Avery 5160");
        program.labels("n");
        EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
        set_up_letters(program);
        program.letters("n");
        EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
    }
    const std::vector<KeptJob> jobs = cupsd.jobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(cupsd.jobs_given(), 2) << "one job a printout";

    EXPECT_EQ(jobs[0].title, "KORVELLA labels CLUB");
    EXPECT_NE(jobs[0].options.find("media=na_letter_8.5x11in"), std::string::npos) << jobs[0].options;
    EXPECT_NE(jobs[0].options.find("print-scaling=none"), std::string::npos) << jobs[0].options;
    Bboxes labels = bboxes(jobs[0].data_path);
    ASSERT_EQ(labels.pages.size(), 1u);
    EXPECT_EQ(labels.pages[0], std::make_pair(612.0, 792.0));
    const Word* zoe = labels.find("Zoë");
    ASSERT_NE(zoe, nullptr) << layout_text(jobs[0].data_path);
    EXPECT_GE(zoe->x_min, AVERY_5160.x0);  // the first label, in zip order
    EXPECT_LE(zoe->x_max, AVERY_5160.x0 + AVERY_5160.width);
    EXPECT_GE(zoe->y_min, AVERY_5160.y0);
    EXPECT_LE(zoe->y_max, AVERY_5160.y0 + AVERY_5160.height);
    EXPECT_NE(layout_text(jobs[0].data_path).find("Köln ST 90000"), std::string::npos);

    EXPECT_EQ(jobs[1].title, "KORVELLA letters CLUB");
    EXPECT_NE(jobs[1].options.find("media=iso_a4_210x297mm"), std::string::npos) << jobs[1].options;
    Bboxes letters = bboxes(jobs[1].data_path);
    ASSERT_EQ(letters.pages.size(), 3u) << "a page a letter";
    for (auto page : letters.pages) EXPECT_NEAR(page.first, 595.28, 0.01);
    // Each letter begins on the same line of its page.
    std::vector<double> first_lines;
    for (const Word& w : letters.words)
        if (w.text == "Dear" || w.text == "Liebe") first_lines.push_back(w.y_min);
    ASSERT_EQ(first_lines.size(), 3u);
    EXPECT_NEAR(first_lines[1], first_lines[0], 0.01);
    EXPECT_NEAR(first_lines[2], first_lines[0], 0.01);
}

// Without a sheet a printout is still the program's own PDF, on the line
// printer's pages with their margins, whatever margins the queue has: the
// letters a page each, and a listing.
TEST_F(PrintToCups, WithoutASheetLettersAndListingsArePdfJobsWithMargins) {
    {
        Program program(drive, "cups:", nullptr);
        set_up_letters(program);
        program.letters("n");
        EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
        program.s.setups.label_setup[4] = "LISTING";
        program.labels("n");
        EXPECT_FALSE(error_beeped(program.fakes.sound.tones));
    }
    const std::vector<KeptJob> jobs = cupsd.jobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(cupsd.jobs_given(), 2);
    EXPECT_EQ(jobs[0].title, "KORVELLA letters CLUB");
    EXPECT_EQ(jobs[1].title, "KORVELLA listing CLUB");
    for (const KeptJob& job : jobs) {
        SCOPED_TRACE(job.title);
        EXPECT_TRUE(job.data.starts_with("%PDF-")) << "a PDF, not text";
        EXPECT_NE(job.options.find("media=iso_a4_210x297mm"), std::string::npos) << job.options;
        Bboxes b = bboxes(job.data_path);
        ASSERT_FALSE(b.words.empty());
        for (const Word& w : b.words) {
            const auto page = b.pages[static_cast<std::size_t>(w.page)];
            EXPECT_GE(w.x_min, 0.4 * INCH - 1) << w.text;
            EXPECT_GE(w.y_min, 0.4 * INCH - 1) << w.text;
            EXPECT_LE(w.x_max, page.first - 0.4 * INCH + 1) << w.text;
            EXPECT_LE(w.y_max, page.second - 0.4 * INCH + 1) << w.text;
        }
    }
    Bboxes letters = bboxes(jobs[0].data_path);
    ASSERT_EQ(letters.pages.size(), 3u) << "a page a letter";
    ASSERT_NE(letters.find("Zoë"), nullptr);
    EXPECT_EQ(letters.find("Zoë")->page, 0) << "zip order, each letter its own page";
    EXPECT_NE(layout_text(jobs[1].data_path).find("Zoë"), std::string::npos);
}

// A queue that is not there or takes no jobs: PRINTER PROBLEM, with
// CUPS's reason under it and on standard error at the end.
TEST_F(PrintToCups, AMissingOrRefusingQueueIsAPrinterProblem) {
    struct Case {
        const char* printer;
        const char* reason;
    };
    for (const Case& c : {Case{"cups:nope", "CUPS nope: no such queue (lpstat -p lists the queues)"},
                          Case{"cups:closed", "is not accepting jobs."}}) {
        SCOPED_TRACE(c.printer);
        Program program(drive, c.printer, nullptr);
        for (int i = 0; i < 7; ++i) program.fakes.keyboard.enter();
        program.fakes.keyboard.when_waiting().type("n");
        EXPECT_THROW(commands::run_labels(program.s), ScriptEnd) << "the print menu waits";
        EXPECT_EQ(program.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
        EXPECT_EQ(program.fakes.console.text_at(21, 2, 22), "KORVELLA_PRINTER: CUPS");
        ASSERT_EQ(program.problems.lines().size(), 1u);
        const std::string& line = program.problems.lines()[0];
        EXPECT_TRUE(line.starts_with(std::string("printer KORVELLA_PRINTER=") + c.printer + ": CUPS ")) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    EXPECT_EQ(cupsd.jobs_given(), 0);
}

}  // namespace
}  // namespace kva::test

namespace kva::test {
namespace {

std::string pdf_title(const std::string& pdf) {
    const std::string info = output_of("pdfinfo '" + pdf + "'");
    const std::size_t at = info.find("Title:");
    if (at == std::string::npos) return "";
    std::string title = info.substr(at + 6, info.find('\n', at) - at - 6);
    title.erase(0, title.find_first_not_of(' '));
    return title;
}

// Each printout is named by what it holds: the closing notice counts
// labels, envelopes or the names listed, and the PDF's own title says the
// same as a CUPS job's, from M and from kvatool.
TEST_F(PrintOnSheets, EachPrintoutIsNamedByWhatItHolds) {
    make_names(3);
    struct Case {
        const char* lines;  // LINES TO USE
        platform::LabelSettings labels;
        const char* notice;
        const char* title;
    };
    const Case cases[] = {
        {"1234", {}, "3 Labels Printed", "KORVELLA labels CLUB"},
        {"1234", {.envelope = "DL"}, "3 Envelopes Printed", "KORVELLA envelopes CLUB"},
        {"LISTING", {}, "3 Names Listed", "KORVELLA listing CLUB"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        {
            Program program(drive, pdf_setting(), "Avery 5160", nullptr, c.labels);
            program.s.setups.label_setup[4] = c.lines;
            program.labels("n");
            std::string notice = program.fakes.console.text_at(22, 2, 43);
            notice.erase(0, notice.find_first_not_of(' '));
            notice.erase(notice.find_last_not_of(' ') + 1);
            EXPECT_EQ(notice, c.notice);
        }
        EXPECT_EQ(pdf_title(printout(++number)), c.title);
    }
    const std::string by_tool = (out / "tool.pdf").string();
    ASSERT_EQ(kvatool({"envelopes", "--envelope", "DL", club(), by_tool}), kvatool::EXIT_OK) << err_text.str();
    EXPECT_EQ(pdf_title(by_tool), "KORVELLA envelopes CLUB");
    ASSERT_EQ(kvatool({"labels", "--sheet", "Avery 5160", club(), by_tool}), kvatool::EXIT_OK) << err_text.str();
    EXPECT_EQ(pdf_title(by_tool), "KORVELLA labels CLUB");
}

// "-" on a terminal: a PDF is refused before anything is read, with the
// way to have it; standard output redirected takes it.
TEST_F(PrintOnSheets, APdfIsNotWrittenToATerminal) {
    make_names(2);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"labels", "--sheet", "Avery 5160", club(), "-"},
          std::vector<std::string>{"envelopes", "--envelope", "DL", club(), "-"}}) {
        SCOPED_TRACE(args[0]);
        std::fflush(stdout);
        std::cout.flush();
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(terminal, STDOUT_FILENO);
        std::ostringstream err;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        const int status = args[0] == "labels" ? kvatool::print_labels(rest, std::cout, err)
                                               : kvatool::print_envelopes(rest, std::cout, err);
        std::cout.flush();
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_EQ(status, kvatool::EXIT_FAILED);
        EXPECT_EQ(err.str(), "kvatool: " + args[0] +
                                 ": standard output is a terminal, and a PDF is not written to one; redirect it to a "
                                 "file (> out.pdf) or a program (| lp)\n");
    }
    ::close(terminal);
    ::close(master);
    // Standard output that is no terminal takes the PDF.
    std::ostringstream pdf;
    std::ostringstream err;
    EXPECT_EQ(kvatool::print_labels({"--sheet", "Avery 5160", club(), "-"}, pdf, err), kvatool::EXIT_OK) << err.str();
    EXPECT_TRUE(pdf.str().starts_with("%PDF-"));
}

}  // namespace
}  // namespace kva::test
