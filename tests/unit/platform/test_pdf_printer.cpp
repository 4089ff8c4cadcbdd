// The PDF printer, read back with poppler's pdftotext: line-printer pages,
// label blocks on real sheets, the names of the files, and the failures.
#include <stdio.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/editor_state.h"
#include "namefile/name_record.h"
#include "platform/shared/device_error.h"
#include "platform/sheets/label_templates.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/printers/printer_port_setup.h"
#include "printing/printer_channel.h"
#include "printing/record_sheet.h"
#include "shell/errors.h"
#include "support/fake_platform.h"
#include "support/held_by_child.h"
#include "unit/namefile/hand_bytes.h"
#include "support/pdf_words.h"
#include "support/small_disk.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

// Points to the inch, the unit of PDF page sizes and of the word boxes compared below.
constexpr double INCH = 72;

using test::bboxes;
using test::Bboxes;
using test::layout_text;
using test::TempFolder;
using test::Word;

// A session on the fakes, printing to a real port.
struct PdfRig {
    // The channel is opened on a session that already refers to the port through platform, so the
    // port has to be in place before the body runs.
    explicit PdfRig(std::unique_ptr<PrinterPort> p) : port(std::move(p)) {
        session = std::make_unique<Session>(platform);
        printing::open_printer_channel(session->printer);
    }
    // Closing the channel can fail in tests that break the printer on purpose. A destructor is
    // noexcept by default, so an exception leaving it would end the whole test program.
    ~PdfRig() {
        try {
            printing::close_printer_channel(session->printer);
        } catch (const DeviceError&) {
        }
    }
    // Gives access to what only the PDF port has, such as last_file. The cast throws std::bad_cast
    // if the rig was built on another kind of port.
    PdfPrinterPort& pdf() { return dynamic_cast<PdfPrinterPort&>(*port); }

    test::TestRig fakes;
    // Declared before platform, which binds a reference to *port while it is initialised, and
    // before session, which uses platform. Destruction runs the other way, so the session goes
    // first.
    std::unique_ptr<PrinterPort> port;
    Platform platform{fakes.console, fakes.keyboard, fakes.sound, fakes.clock, fakes.disk, *port, fakes.memory};
    std::unique_ptr<Session> session;
};

// Builds the port from a setting, as a user would give it. The settings hold bare pointers, so the
// printer string has to stay alive until make_printer_port returns.
std::unique_ptr<PrinterPort> pdf_port(const std::string& path, const char* sheet = nullptr, const char* paper = "a4",
                                      const char* templates = nullptr) {
    std::string printer = "pdf:" + path;
    PrinterSettings settings{printer.c_str(), sheet, paper, templates};
    return make_printer_port(settings);
}

// Pads to two digits, 2 to "02" and 10 to "10", for numbers from 0 to 99, so the line marks all
// have the same width.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Exactly 80 characters without a blank, so that it fills a line and is read back as a single word
// whose box measures the full print width.
const std::string RULER = "1234567890123456789012345678901234567890123456789012345678901234567890123456789X";

TEST(PdfPrinter, ListingIsEightyColumnsAndSixtySixLinesAPage) {
    TempFolder folder;
    PdfRig rig(pdf_port(folder / "list.pdf"));
    Session& s = *rig.session;
    printing::printer_put(s.printer, RULER);  // the width rule ends it: 80 characters and no empty line
    for (int i = 2; i <= 70; ++i) {
        printing::printer_put(s.printer, "L" + two_digits(i));
        // Columns count from 1: column 35 begins 34 cells to the right of the ruler's left edge,
        // which is what the loop over the words checks.
        printing::printer_tab(s.printer, 35);
        printing::printer_put(s.printer, "C35");
        printing::printer_end_line(s.printer);
    }
    printing::end_printout(s.printer);
    std::string pdf = rig.pdf().last_file();
    ASSERT_EQ(pdf, folder / "list-0001.pdf");

    std::string text = layout_text(pdf);
    EXPECT_NE(text.find(RULER + "\n"), std::string::npos);

    Bboxes b = bboxes(pdf);
    ASSERT_EQ(b.pages.size(), 2u);
    EXPECT_NEAR(b.pages[0].first, 595.28, 0.01);
    const Word* ruler = b.find(RULER);
    ASSERT_NE(ruler, nullptr);
    // The scale is not assumed but measured: an eightieth of the ruler's width is one character
    // cell.
    double cell = (ruler->x_max - ruler->x_min) / 80;
    double pitch = b.find("L03")->y_min - b.find("L02")->y_min;
    EXPECT_GT(pitch, cell * 1.5);  // 10 characters and 6 lines an inch, alike scaled
    EXPECT_LT(pitch, cell * 1.8);
    // Line 66 is the last of page 1; line 67 the first of page 2.
    EXPECT_EQ(b.find("L66")->page, 0);
    EXPECT_NEAR(b.find("L66")->y_min - ruler->y_min, 65 * pitch, 0.1);
    EXPECT_EQ(b.find("L67")->page, 1);
    EXPECT_NEAR(b.find("L67")->y_min, ruler->y_min, 0.1);
    for (const Word& w : b.words) {
        if (w.text != "C35") continue;
        EXPECT_NEAR((w.x_min - ruler->x_min) / cell, 34, 0.01);
    }
    EXPECT_EQ(b.on_page(1).size(), 2u * 4);  // L67 to L70, each with C35
}

TEST(PdfPrinter, FormFeedStartsANewPageAndEndsTheLast) {
    TempFolder folder;
    PdfRig rig(pdf_port(folder / "letters.pdf"));
    Session& s = *rig.session;
    for (const char* name : {"Brown", "Green"}) {
        printing::printer_line(s.printer, std::string("Dear ") + name + ",");
        printing::printer_line(s.printer, "\f");
    }
    printing::end_printout(s.printer);
    Bboxes b = bboxes(rig.pdf().last_file());
    ASSERT_EQ(b.pages.size(), 2u);  // the last form feed leaves no empty page
    EXPECT_EQ(b.find("Brown,")->page, 0);
    EXPECT_EQ(b.find("Green,")->page, 1);
    // The line end after the form feed is no line of the next page: every
    // letter begins on the top line.
    EXPECT_NEAR(b.find("Green,")->y_min, b.find("Brown,")->y_min, 0.01);
}

// pdf|program: the PDF printer's printout, on letter paper as set, goes to
// the program's standard input as one job, titled in its environment; a
// program that fails fails the printout.
TEST(PdfPrinter, ToASpoolerEachPrintoutIsOnePdfJob) {
    TempFolder folder;
    const std::string out = folder / "job", title = folder / "title";
    // The program appends to the job file, so a second start would add to the output instead of
    // replacing it. The single quotes keep a path with blanks one word for the inner shell.
    const std::string printer = "pdf|sh -c \"cat >> '" + out + "'; printenv KORVELLA_JOB_TITLE > '" + title + "'\"";
    // Built without pdf_port, which puts "pdf:" before its path and so cannot name a program.
    PdfRig rig(make_printer_port(PrinterSettings{printer.c_str(), nullptr, "letter", nullptr, nullptr}));
    Session& s = *rig.session;
    s.names.file_name = "A:CLUB";
    // The drive is left out of the title: "letters" and "A:CLUB" reach the program as "KORVELLA
    // letters CLUB".
    printing::title_printouts(s.printer, "letters", s.names.file_name);
    for (const char* name : {"Brown", "Gr\x81n"}) {  // CP437 ü
        printing::printer_line(s.printer, std::string("Dear ") + name + ",");
        printing::printer_line(s.printer, "\f");
    }
    printing::end_printout(s.printer);
    const std::string pdf = test::output_of("cat '" + out + "'");
    ASSERT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 40);
    EXPECT_TRUE(pdf.ends_with("%%EOF\n")) << "one whole PDF";
    EXPECT_EQ(test::output_of("cat '" + title + "'"), "KORVELLA letters CLUB\n");
    Bboxes b = bboxes(out);
    ASSERT_EQ(b.pages.size(), 2u);
    // US Letter is 8.5 by 11 inches: 8.5 * 72 = 612 and 11 * 72 = 792 points.
    EXPECT_EQ(b.pages[0], std::make_pair(612.0, 792.0));
    EXPECT_EQ(b.find("Grün,")->page, 1);
    EXPECT_EQ(rig.pdf().last_file(), "");  // no file of its own

    // The program reads all its input before it exits with 3, so the failure can come only from
    // its exit status and not from a broken pipe.
    const std::string failing = "pdf|sh -c \"cat > /dev/null; exit 3\"";
    PdfRig bad(make_printer_port(PrinterSettings{failing.c_str(), nullptr, "a4", nullptr, nullptr}));
    // Outside the try block on purpose: the line itself must go through, and the failure is
    // expected when the printout ends and the program's status is known.
    printing::printer_line(bad.session->printer, "lost");
    try {
        printing::end_printout(bad.session->printer);
        ADD_FAILURE() << "the spooler's failure went unnoticed";
    } catch (const DeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("failed with status 3"), std::string::npos) << e.what();
    }
}

TEST(PdfPrinter, CodePage437CharactersAndNoControlCodes) {
    TempFolder folder;
    PdfRig rig(pdf_port(folder / "letter.pdf"));
    Session& s = *rig.session;
    printing::printer_line(s.printer, "\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xBF \xB0\xB1\xB2\xDB");
    // The literals are split because a hex escape takes in every hex digit after it: "\xE1e" would
    // be one escape, while "\xE1" "e" is the byte E1 followed by the letter e.
    printing::printer_line(s.printer, "Caf\x82 Stra\xE1" "e \x9A" "ber na\x8B" "ve \x9B" "5 \xE0\xE3 1\xF8");
    // A letter's control codes: bold and underline (Epson), a font (PCL),
    // condensed print (SI), and an Esc at the end of the line.
    printing::printer_line(s.printer, "Dear \x1B" "EMr. Brown\x1B" "F, \x1B-1please\x1B-0 \x1B(s3Bnote\x0F this.\x1B");
    printing::end_printout(s.printer);

    std::string text = layout_text(rig.pdf().last_file());
    EXPECT_NE(text.find("╔══╦══╗ ┌─┐ ░▒▓█\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Café Straße Über naïve ¢5 απ 1°\n"), std::string::npos) << text;
    // The characters that belong to a code go with its Esc. Dropping the Esc alone would leave
    // "EMr. BrownF, -1please" in the text.
    EXPECT_NE(text.find("Dear Mr. Brown, please note this.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("←"), std::string::npos);  // the screen's glyph for Esc
    // The text is UTF-8, whose bytes above 127 are negative where char is signed. The cast keeps
    // them from being taken for control codes. The form feed is let through because pdftotext ends
    // a page with one.
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 32 || c == '\n' || c == '\f') << "control byte " << int(b);
    }
}

TEST(PdfPrinter, PaperFollowsTheSetting) {
    struct Paper {
        const char* setting;
        double width, height;
    };
    // Sizes are in points and names are matched without regard to case. A4, for example, is 210 mm
    // wide: 210 / 25.4 * 72 = 595.28.
    for (Paper p : {Paper{"a4", 595.28, 841.89}, Paper{"A4", 595.28, 841.89}, Paper{"letter", 612, 792},
                    Paper{"Letter", 612, 792}, Paper{"legal", 612, 1008}, Paper{"a5", 419.53, 595.28}}) {
        std::string problem;
        const PaperSize paper = paper_from_setting(p.setting, problem);
        EXPECT_NEAR(paper.width, p.width, 0.01) << p.setting;
        EXPECT_NEAR(paper.height, p.height, 0.01) << p.setting;
        EXPECT_EQ(problem, "") << p.setting;
    }
    {
        // Without KORVELLA_PAPER the system's paper counts (PAPERSIZE,
        // then the file libpaper reads); a name that is no paper is told,
        // with the paper used instead.
        TempFolder folder;
        const fs::path conf = folder / "papersize";
        // The stream closes at the end of the statement, so the file is complete before the paper
        // is looked up. The variables set below belong to the whole process and are cleared again
        // at the end of the block.
        std::ofstream(conf) << "legal\n";
        ::setenv("PAPERCONF", conf.c_str(), 1);
        ::unsetenv("PAPERSIZE");
        std::string problem;
        // With PAPERSIZE cleared the file decides, and it says legal: 14 inches, or 1008 points.
        EXPECT_NEAR(paper_from_setting(nullptr, problem).height, 1008, 0.01);
        ::setenv("PAPERSIZE", "letter", 1);
        // PAPERSIZE goes before the file, which still says legal: the height is now 792 and not
        // 1008.
        EXPECT_NEAR(paper_from_setting("", problem).height, 792, 0.01);
        EXPECT_EQ(problem, "");
        // The unknown name still yields a usable paper, the system's, and the caller learns of it
        // through problem alone.
        EXPECT_NEAR(paper_from_setting("foolscap-ish", problem).height, 792, 0.01);
        EXPECT_EQ(problem, "KORVELLA_PAPER \"foolscap-ish\" is no paper size (paperconf -a lists them); "
                           "US Letter (the system's paper) was used");
        ::unsetenv("PAPERSIZE");
        ::unsetenv("PAPERCONF");
    }

    TempFolder folder;
    PdfRig rig(pdf_port(folder / "letter.pdf", nullptr, "letter"));
    printing::printer_line(rig.session->printer, "On US Letter");
    printing::end_printout(rig.session->printer);
    Bboxes b = bboxes(rig.pdf().last_file());
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_EQ(b.pages[0], std::make_pair(612.0, 792.0));
}

// A sheet as its template gives it, written out here from the maker's
// measures, in points.
struct Sheet {
    // Brand and part as one string, in the form the label sheet setting takes.
    const char* name;
    int across, down;
    // x0 and y0 place the first label's top left corner, measured from the top left of the page.
    // dx and dy run from the start of one label to the start of the next, so they include any gap;
    // width and height are the label alone.
    double x0, y0, dx, dy, width, height;
    double page_width, page_height;
    int blocks;  // one more than a sheet holds
};

// The test below runs once for each Sheet listed in the instantiation after it.
class LabelBlocks : public testing::TestWithParam<Sheet> {};

// Blocks of four lines, as the label loop prints them: each block's words
// must lie in its own label, in order, and the sheet after the last label
// starts again at the first.
TEST_P(LabelBlocks, EachBlockLiesInItsLabel) {
    const Sheet& sheet = GetParam();
    TempFolder folder;
    // The paper is set to A4 for both sheets, yet the pages are expected in the sheet's own size,
    // 612 by 792 for Avery 5160: the template's page overrides the paper setting.
    PdfRig rig(pdf_port(folder / "labels.pdf", sheet.name, "a4"));
    Session& s = *rig.session;
    // With three labels across, block 7 sits in the middle column (7 % 3 = 1), so text running
    // over its right edge would land in a neighbouring label.
    const int long_block = 7;
    for (int i = 0; i < sheet.blocks; ++i) {
        printing::begin_label_block(s.printer, 4);
        std::string n = std::to_string(i);
        printing::printer_line(s.printer, "Name" + n + "                      ");
        // One street is far longer than a label is wide.
        printing::printer_line(s.printer, i == long_block ? "Street" + n + std::string(50, 'x') : "Street" + n);
        printing::printer_line(s.printer, "City" + n);
        printing::printer_line(s.printer, "Zip" + n);
    }
    printing::end_printout(s.printer);
    // No message showing means that the session reported no printer failure along the way.
    EXPECT_EQ(s.areas.message_showing, 0);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"labels-0001.pdf"});

    Bboxes b = bboxes(rig.pdf().last_file());
    const int per_sheet = sheet.across * sheet.down;
    ASSERT_EQ(b.pages.size(), 2u);
    for (auto [width, height] : b.pages) {
        EXPECT_NEAR(width, sheet.page_width, 0.01);
        EXPECT_NEAR(height, sheet.page_height, 0.01);
    }
    // Labels fill row by row. On Avery 5160 block 7 is column 1 of row 2, so left = 11.25 + 200.25
    // = 211.5 and top = 36 + 2 * 72 = 180. Block 30 wraps to k = 0 on the second page.
    for (int i = 0; i < sheet.blocks; ++i) {
        int k = i % per_sheet;
        double left = sheet.x0 + (k % sheet.across) * sheet.dx;
        double top = sheet.y0 + (k / sheet.across) * sheet.dy;
        // Starts afresh for each block, since blocks side by side have their lines at the same
        // heights. Within a block each line has to lie below the one before.
        double previous_y = 0;
        for (const char* head : {"Name", "Street", "City", "Zip"}) {
            std::string text = head + std::to_string(i);
            // The long street must come back as one whole word inside the label: it may be drawn
            // smaller, but neither cut off nor wrapped.
            if (i == long_block && text.starts_with("Street")) text += std::string(50, 'x');
            const Word* w = b.find(text);
            ASSERT_NE(w, nullptr) << text;
            EXPECT_EQ(w->page, i / per_sheet) << text;
            EXPECT_GE(w->x_min, left) << text;
            EXPECT_LE(w->x_max, left + sheet.width) << text;
            EXPECT_GE(w->y_min, top) << text;
            EXPECT_LE(w->y_max, top + sheet.height) << text;
            EXPECT_GT(w->y_min, previous_y) << text;
            previous_y = w->y_min;
        }
    }
    // The one block beyond a full sheet is alone on the second page, with its four words.
    EXPECT_EQ(b.on_page(1).size(), 4u);
}

// Block counts are a full sheet plus one: 3 * 10 + 1 = 31 and 3 * 7 + 1 = 22. The first sheet's
// measures are converted from inches, the second's are already in points. On both, the rows touch,
// as dy equals the label's height.
INSTANTIATE_TEST_SUITE_P(
    Sheets, LabelBlocks,
    testing::Values(Sheet{"Avery 5160", 3, 10, 0.15625 * INCH, 0.5 * INCH, 2.78125 * INCH, INCH, 2.625 * INCH, INCH,
                          612, 792, 31},
                    Sheet{"Avery L7160", 3, 7, 21.2, 43.9, 187.2, 108.0, 181.4, 108.0, 595.28, 841.89, 22}),
    [](const testing::TestParamInfo<Sheet>& param_info) {
        // GoogleTest allows no blanks in the name of a parameter, so "Avery 5160" becomes
        // "Avery5160".
        std::string name = param_info.param.name;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

// Each block prints two lines only, so the spacing has to come from the line count announced to
// begin_label_block and not from the lines that follow.
TEST(PdfPrinter, LabelBlockFontFollowsTheLabelSpacing) {
    TempFolder folder;
    PdfRig rig(pdf_port(folder / "labels.pdf", "Avery 5160"));
    Session& s = *rig.session;
    for (int lines : {4, 8}) {
        printing::begin_label_block(s.printer, lines);
        printing::printer_line(s.printer, "Spacing" + std::to_string(lines));
        printing::printer_line(s.printer, "Second" + std::to_string(lines));
    }
    printing::end_printout(s.printer);
    Bboxes b = bboxes(rig.pdf().last_file());
    double pitch4 = b.find("Second4")->y_min - b.find("Spacing4")->y_min;
    double pitch8 = b.find("Second8")->y_min - b.find("Spacing8")->y_min;
    // The two labels are the same size, so eight lines get half the room that four lines get. The
    // letters shrink in the same proportion, as the word heights show.
    EXPECT_NEAR(pitch4, 2 * pitch8, 0.01);
    double height4 = b.find("Spacing4")->y_max - b.find("Spacing4")->y_min;
    double height8 = b.find("Spacing8")->y_max - b.find("Spacing8")->y_min;
    EXPECT_NEAR(height4, 2 * height8, 0.01);
}

// With no sheet set, announcing a block must not move anything: the labels follow one another down
// a single page, evenly spaced and from the same left edge.
TEST(PdfPrinter, WithoutASheetLabelBlocksPrintAsLines) {
    TempFolder folder;
    PdfRig rig(pdf_port(folder / "labels.pdf"));
    Session& s = *rig.session;
    for (int i = 0; i < 3; ++i) {
        printing::begin_label_block(s.printer, 2);
        printing::printer_line(s.printer, "Label" + std::to_string(i));
        printing::printer_line(s.printer, " ");
    }
    printing::end_printout(s.printer);
    Bboxes b = bboxes(rig.pdf().last_file());
    ASSERT_EQ(b.pages.size(), 1u);
    double pitch = b.find("Label1")->y_min - b.find("Label0")->y_min;
    EXPECT_NEAR(b.find("Label2")->y_min - b.find("Label1")->y_min, pitch, 0.01);
    EXPECT_NEAR(b.find("Label1")->x_min, b.find("Label0")->x_min, 0.01);
}

TEST(PdfPrinter, EveryPrintoutGetsANewNumber) {
    TempFolder folder;
    fs::create_directory(folder.path() / "out");
    // The next number follows the highest one found, so printing goes on at 0008 and the gap from
    // 0001 to 0006 is not filled. The file ending in x has no number and must not disturb the
    // count.
    std::ofstream(folder.path() / "out" / "KVAPRINT-0007.pdf") << "earlier";
    std::ofstream(folder.path() / "out" / "KVAPRINT-x.pdf") << "not one of ours";
    // A folder as the path: KVAPRINT-NNNN.pdf in it.
    PdfRig rig(pdf_port(folder / "out"));
    for (int i = 0; i < 2; ++i) {
        printing::printer_line(rig.session->printer, "Printout");
        printing::end_printout(rig.session->printer);
    }
    printing::end_printout(rig.session->printer);  // nothing printed: no file
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path() / "out"))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KVAPRINT-0007.pdf", "KVAPRINT-0008.pdf", "KVAPRINT-0009.pdf",
                                               "KVAPRINT-x.pdf"}));
    std::ifstream earlier(folder.path() / "out" / "KVAPRINT-0007.pdf");
    std::string kept;
    std::getline(earlier, kept);
    EXPECT_EQ(kept, "earlier");

    // A name without .pdf gets it; the exact naming replaces its one file.
    PdfPrinterSettings exact;
    exact.path = folder / "exact.pdf";
    exact.naming = PdfNaming::exact;
    PdfPrinterPort port(exact);
    port.open();
    // Two jobs go to one exact name, so the text found afterwards has to be that of the second.
    for (const char* text : {"first\r\n", "second\r\n"}) {
        port.write(text);
        port.end_job();
    }
    EXPECT_NE(layout_text(exact.path).find("second"), std::string::npos);
    auto plain = pdf_port(folder / "report");
    plain->open();
    plain->write("x");
    plain->end_job();
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"exact.pdf", "out", "report-0001.pdf"}));
}

// The PDF printer's exact file is checked again as the PDF takes its name.
TEST(PdfPrinterExactFile, ANameFileOrAHeldFileIsNotReplacedAtTheEndOfThePrintout) {
    TempFolder folder;
    const std::string path = folder / "out.pdf";
    // The length is given because the bytes contain a zero, where a plain C string would end after
    // its first byte.
    const std::string names = test::HandFile{}.tag(1).put(0, std::string("\x01\x00|||||", 7)).bytes;
    auto file_bytes = [](const std::string& at) {
        std::ifstream in(at, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Without force the name file's content is what stops the replacement. With force a name file
    // may be replaced, so the second round needs another reason to refuse: a lock held by a child
    // process.
    for (bool force : {false, true}) {
        PdfPrinterSettings settings;
        settings.path = path;
        settings.naming = PdfNaming::exact;
        settings.replace_name_file = force;
        PdfPrinterPort port(settings);
        // The first round leaves its name file behind. It has to go, so that open finds no file
        // under that name in the second round either.
        fs::remove(path);
        port.open();
        port.write("Ann Jones\r\n");
        // Written after open and write have gone through, so only a check made in end_job can
        // notice it.
        std::ofstream(path, std::ios::binary) << names;  // made a name file meanwhile
        std::optional<test::HeldByChild> held;
        if (force) held.emplace(path);
        EXPECT_THROW(port.end_job(), DeviceError) << force;
        EXPECT_EQ(file_bytes(path), names);
        // Counts the folder's entries: the untouched name file is the only one, although a PDF had
        // been started.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
            << "no temporary left";
    }
}

// What the fake sound has recorded once a printer failure was reported.
const std::vector<std::pair<int, double>> ERROR_BEEP = {{350, 2.0}, {200, 2.0}, {350, 2.0}};

// The message state is cleared first, so its value afterwards tells about this printout alone:
// still 0 if it worked. A failure does not reach the test as an exception but shows in the tones
// and the message.
void print_sheet_of(Session& s, const char* name) {
    s.editor.current_record[namefile::F_NAME] = name;
    s.areas.message_showing = 0;
    // As F5 prints it: a printer failure is reported.
    shell::trapped(
        s, [&] { printing::print_record_sheet(s.printer, s.editor.current_record, s.names.file_name); },
        shell::PRINTER_ERROR);
}

TEST(PdfPrinter, FolderThatDoesNotExistIsAPrinterProblemUntilItDoes) {
    TempFolder folder;
    fs::path missing = folder.path() / "prints";
    // The port is made while its folder is missing. That alone is no failure; opening it is.
    auto port = pdf_port((missing / "korvella.pdf").string());
    try {
        port->open();
        ADD_FAILURE() << "opened";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.number(), ERR_DEVICE_FAULT);
        EXPECT_NE(std::string(e.what()).find("no folder " + missing.string()), std::string::npos) << e.what();
    }

    // The port whose open just failed goes on into the rig, so the recovery further down is that
    // of the same port and not of a new one.
    PdfRig rig(std::move(port));
    print_sheet_of(*rig.session, "Ann Jones");
    EXPECT_EQ(rig.fakes.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.fakes.console.text_at(20, 18, 15), "PRINTER PROBLEM");
    // The failed printout must not create the missing folder on its own.
    EXPECT_EQ(folder.files(), std::vector<std::string>{});

    // Nothing is reopened by hand: once the folder is there, the next printout alone has to bring
    // the port back.
    fs::create_directory(missing);
    print_sheet_of(*rig.session, "Ann Jones");
    EXPECT_EQ(rig.session->areas.message_showing, 0);
    EXPECT_NE(layout_text((missing / "korvella-0001.pdf").string()).find("NAME: Ann Jones"), std::string::npos);
}

using test::small_disk_room;
using test::write_to_small_disk;

TEST(PdfPrinter, FullDiskLeavesNoPdfAndTheNextPrintoutWorks) {
    TempFolder folder;
    PdfPrinterSettings settings;
    settings.path = folder / "korvella.pdf";
    // Replaces the function that writes the file with one whose room the test sets through
    // small_disk_room, so no real disk has to be filled.
    settings.write_file = write_to_small_disk;
    PdfRig rig(std::make_unique<PdfPrinterPort>(settings));

    // With no room the first write fails; with 600 bytes part of the PDF is written before the
    // room runs out. Both must leave the folder empty. The tones are cleared so that each round is
    // judged by its own beep.
    for (long room : {0L, 600L}) {
        small_disk_room = room;
        rig.fakes.sound.tones.clear();
        print_sheet_of(*rig.session, "Ann Jones");
        EXPECT_EQ(rig.fakes.sound.tones, ERROR_BEEP) << room;
        EXPECT_EQ(rig.session->areas.message_showing, 80) << room;
        EXPECT_EQ(folder.files(), std::vector<std::string>{}) << room;  // neither a PDF nor a part of one
    }
    try {
        small_disk_room = 0;
        // Goes to the port directly, because trapped turns the exception into a message and the
        // test wants to read its number and text.
        rig.port->write("x");
        rig.port->end_job();
        ADD_FAILURE() << "written";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.number(), ERR_DEVICE_FAULT);
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }

    small_disk_room = 1 << 30;
    print_sheet_of(*rig.session, "Bob Brown");
    EXPECT_EQ(rig.session->areas.message_showing, 0);
    // The number is still 0001: the failed printouts before it have used up none.
    EXPECT_EQ(folder.files(), std::vector<std::string>{"korvella-0001.pdf"});
    EXPECT_NE(layout_text(folder / "korvella-0001.pdf").find("NAME: Bob Brown"), std::string::npos);
}

TEST(PdfPrinter, UnknownSheetFailsLabelsOnlyAndIsNamedAtTheEnd) {
    TempFolder folder;
    PrinterSettings settings{nullptr, "Avery 516", "a4", nullptr};
    // The folder's operator / binds tighter than +, so the full path is built first and "pdf:" is
    // put before it. The settings keep a pointer into this string, which therefore lives as long
    // as they are used.
    std::string printer = "pdf:" + folder / "out.pdf";
    settings.printer = printer.c_str();
    PdfRig rig(make_printer_port(settings));
    std::string notice = printer_settings_notice(*rig.port, settings);
    EXPECT_NE(notice.find("KORVELLA_LABEL_SHEET: no label sheet \"Avery 516\""), std::string::npos) << notice;
    // Quoting the wrong name back would not satisfy this, as "Avery 516" lacks the last digit: the
    // notice has to offer a sheet that exists.
    EXPECT_NE(notice.find("Avery 5160"), std::string::npos) << notice;

    Session& s = *rig.session;
    // The failure comes at the start of the block, before a line of it is written. trapped returns
    // false when it has caught one.
    bool failed = !shell::trapped(
        s, [&] { printing::begin_label_block(s.printer, 6); }, shell::PRINTER_ERROR);
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.areas.message_showing, 80);
    print_sheet_of(s, "Ann Jones");  // other printouts do not need the sheet
    EXPECT_EQ(s.areas.message_showing, 0);
    // Number 0001 went to the record sheet, so the refused label block made no file and took no
    // number.
    EXPECT_EQ(folder.files(), std::vector<std::string>{"out-0001.pdf"});
}

TEST(PdfPrinter, SettingsNoticeAtTheEnd) {
    TempFolder folder;
    std::string printer = "pdf:" + folder / "out.pdf";
    struct Notice {
        const char* printer;
        const char* sheet;
        const char* paper;
        const char* templates;
        const char* says;  // nullptr: nothing to say
        // Has a default, so rows that are not about labels or envelopes can leave it out.
        LabelSettings labels = {};
    };
    // One row for each way the settings can disagree: a sheet or envelope with no PDF printer to
    // place it, an envelope set together with a sheet, unknown names, and a start label beyond the
    // sheet. Avery 5160 has 3 * 10 = 30 labels, so 31 is the first number out of range.
    for (Notice n : {Notice{printer.c_str(), "Avery 5160", "a4", nullptr, nullptr},
                     Notice{printer.c_str(), nullptr, nullptr, nullptr, nullptr},
                     Notice{printer.c_str(), "Avery 5160", nullptr, "/no/such/templates",
                            "KORVELLA_LABEL_SHEET: label-sheet templates: /no/such/templates"},
                     Notice{printer.c_str(), nullptr, "tabloidish", nullptr, "KORVELLA_PAPER \"tabloidish\""},
                     Notice{"|lp", "Avery 5160", nullptr, nullptr,
                            "KORVELLA_LABEL_SHEET \"Avery 5160\" was ignored: label sheets need the PDF printer"},
                     Notice{nullptr, "Avery 5160", nullptr, nullptr, "was ignored"},
                     Notice{"|lp", nullptr, nullptr, nullptr, nullptr},
                     Notice{"|lp", nullptr, nullptr, nullptr,
                            "KORVELLA_ENVELOPE \"DL\" was ignored: envelopes need the PDF printer", {.envelope = "DL"}},
                     Notice{printer.c_str(), "Avery 5160", nullptr, nullptr,
                            "KORVELLA_LABEL_SHEET \"Avery 5160\" was not used: KORVELLA_ENVELOPE puts the labels on",
                            {.envelope = "DL"}},
                     Notice{printer.c_str(), nullptr, nullptr, nullptr,
                            "KORVELLA_ENVELOPE: no envelope \"B5\"; the sizes are #10, Monarch, DL, C5, C6",
                            {.envelope = "B5"}},
                     Notice{printer.c_str(), nullptr, nullptr, nullptr, "KORVELLA_COUNTRY is not a two-letter",
                            {.envelope = "DL", .country = "Atlantis"}},
                     Notice{printer.c_str(), "Avery 5160", nullptr, nullptr,
                            "KORVELLA_LABEL_START=31: Avery 5160 has 30 labels a sheet", {.start = "31"}},
                     Notice{printer.c_str(), "Avery 5160", nullptr, nullptr, "KORVELLA_LABEL_FONT is not a font name",
                            {.font = "\x1b[2J"}}}) {
        PrinterSettings settings{n.printer, n.sheet, n.paper, n.templates, nullptr, n.labels};
        auto port = make_printer_port(settings);
        std::string notice = printer_settings_notice(*port, settings);
        // Rows with nothing to say need an exactly empty notice; for the others it is enough that
        // the expected words occur in it.
        if (n.says == nullptr) {
            EXPECT_EQ(notice, "") << (n.sheet ? n.sheet : "") << (n.paper ? n.paper : "");
        } else {
            EXPECT_NE(notice.find(n.says), std::string::npos) << notice;
        }
    }
}

// A printout is a file like any other the program makes: 0666 less the
// umask, for the numbered names and for kvatool's exact one.
TEST(PdfPrinter, PrintoutsFollowTheUmask) {
    TempFolder folder;
    // umask returns the old mask as it sets a new one. It is kept because the mask belongs to the
    // whole process and is put back after the loop.
    const mode_t before = ::umask(022);
    for (mode_t mask : {mode_t{022}, mode_t{027}}) {
        ::umask(mask);
        // to_string writes the octal masks in decimal, 022 as 18 and 027 as 23, hence the names
        // exact-18.pdf and exact-23.pdf at the end.
        const std::string exact = folder / ("exact-" + std::to_string(mask) + ".pdf");
        // A new port on the same path each round: the second finds korvella-0001.pdf there and
        // goes on to 0002.
        auto numbered = pdf_port(folder / "korvella.pdf");
        PdfPrinterSettings settings;
        settings.path = exact;
        settings.naming = PdfNaming::exact;
        PdfPrinterPort exact_port(settings);
        for (PrinterPort* port : {numbered.get(), static_cast<PrinterPort*>(&exact_port)}) {
            port->open();
            port->write("Printout\r\n");
            port->end_job();
        }
        for (const std::string& file : {dynamic_cast<PdfPrinterPort&>(*numbered).last_file(), exact}) {
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
            // The mask 07777 removes the file type from st_mode and leaves the permission bits.
            // Mask 022 gives 0644 and mask 027 gives 0640.
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << file;
        }
    }
    ::umask(before);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"exact-18.pdf", "exact-23.pdf", "korvella-0001.pdf",
                                                        "korvella-0002.pdf"}));
}

// The largest paper a template may have, with one label filling it,
// prints: its one line is drawn as large as the label allows.
TEST(PdfPrinter, LargestSheetAllowedPrints) {
    TempFolder folder;
    LabelSheet sheet;
    sheet.brand = "Test";
    sheet.part = "Largest";
    // The page has the greatest side both ways. The label starts at 1 and is 2 smaller than the
    // page, which leaves a margin of 1 on each side.
    sheet.page_width = sheet.page_height = MAX_PAPER_SIDE;
    sheet.kinds.push_back({LabelShape::rectangle, MAX_PAPER_SIDE - 2, MAX_PAPER_SIDE - 2, 0, 0, 0, {{1, 1, 1, 1, 0, 0}}});
    // The limit itself is still allowed. A sheet with a fault would make the printing below prove
    // nothing, so the test stops there.
    ASSERT_EQ(sheet_fault(sheet), "");
    PdfPrinterSettings settings;
    settings.path = folder / "largest.pdf";
    settings.naming = PdfNaming::exact;
    settings.sheet = sheet;
    PdfPrinterPort port(settings);
    port.open();
    // A block of one line gives that line the label's whole height, and so the largest letters the
    // port has to draw here.
    port.begin_label_block(1);
    port.write("Ann\r\n");
    port.end_job();
    EXPECT_NE(layout_text(settings.path).find("Ann"), std::string::npos);
}

// Templates skipped on the way to the sheet are told at the end of the
// run, the first few with their reasons; a file that cannot be read at
// all (a folder) is told too.
TEST(PdfPrinter, SkippedTemplatesAreToldAtTheEnd) {
    TempFolder folder;
    fs::create_directory(folder.path() / "templates");
    std::ofstream(folder.path() / "templates" / "good.xml") << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="Good" size="Other" width="4in" height="2in">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1" x0="1in" y0="0.5in" dx="0" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
    // Seven templates whose only label is 0.5 mm wide, under the limit of 1 mm. The number written
    // into each part name tells them apart in the notice.
    for (int i = 1; i <= 7; ++i) {
        std::ofstream(folder.path() / "templates" / ("d" + std::to_string(i) + ".xml")) << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="Good )" << i << R"(" size="Other" width="4in" height="2in">
    <Label-rectangle id="0" width="0.5mm" height="1in"><Layout nx="1" ny="1" x0="1in" y0="0.5in" dx="0" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
    }
    // Ends in .xml like the templates, so it is picked up with them, but a directory cannot be
    // read as a file.
    fs::create_directory(folder.path() / "templates" / "folder.xml");
    const std::string printer = "pdf:" + folder / "out.pdf";
    const std::string templates = folder / "templates";
    PrinterSettings settings{printer.c_str(), "Test Good", "a4", templates.c_str()};
    auto port = make_printer_port(settings);
    // Eight are skipped, the seven narrow ones and the folder. Five are told with their reasons,
    // in the order of their names, and 8 - 5 = 3 are only counted, the folder among them.
    EXPECT_EQ(printer_settings_notice(*port, settings),
              "label-sheet template skipped: " + templates + "/d1.xml: Test Good 1: a label smaller than 1 mm\n"
              "label-sheet template skipped: " + templates + "/d2.xml: Test Good 2: a label smaller than 1 mm\n"
              "label-sheet template skipped: " + templates + "/d3.xml: Test Good 3: a label smaller than 1 mm\n"
              "label-sheet template skipped: " + templates + "/d4.xml: Test Good 4: a label smaller than 1 mm\n"
              "label-sheet template skipped: " + templates + "/d5.xml: Test Good 5: a label smaller than 1 mm\n"
              "and 3 more label-sheet templates skipped (kvatool sheets names them)\n");
    // The skipped templates do not stand in the way of the good one: "Test Good" was found, and
    // the port can place labels on it.
    EXPECT_TRUE(port->places_labels());
}

}  // namespace
}  // namespace kva::platform
