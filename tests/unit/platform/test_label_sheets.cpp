// Label sheets from the template library: the real glabels-data files for
// the common sheets, a small hand-written library for the rest.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "paper/label_sheet.h"
#include "platform/sheets/label_templates.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

constexpr double INCH = 72;
constexpr double MM = 72 / 25.4;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kva-sheets-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    fs::path path_;
};

const LabelLibrary& installed_library() {
    static const LabelLibrary library = load_label_library(label_template_folder_from_environment());
    return library;
}

std::vector<std::string> names_of(const LabelLibrary& library) {
    std::vector<std::string> names;
    for (const LabelSheet& sheet : library.sheets) names.push_back(sheet_name(sheet));
    return names;
}

std::vector<std::string> skipped_lines(const LabelLibrary& library) {
    std::vector<std::string> lines;
    for (const SkippedTemplate& skipped : library.skipped) lines.push_back(describe(skipped));
    return lines;
}

// A template file of one sheet on paper of its own size, which needs no
// paper-sizes file.
std::string one_sheet_file(const std::string& part) {
    return R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part=")" +
           part + R"(" size="Other" width="4in" height="2in" _description="Plain">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
}

void expect_rect(const LabelRect& r, double x, double y, double width, double height, const std::string& what) {
    EXPECT_NEAR(r.x, x, 0.01) << what;
    EXPECT_NEAR(r.y, y, 0.01) << what;
    EXPECT_NEAR(r.width, width, 0.01) << what;
    EXPECT_NEAR(r.height, height, 0.01) << what;
}

bool inside(const LabelRect& inner, const LabelRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height && inner.width > 0 && inner.height > 0;
}

// Avery 5160, address labels 2 5/8 × 1 inch, 3 across and 10 down on US
// Letter: the first column 3/16 inch in less 1/32, half an inch from the top.
TEST(LabelLibrary, Avery5160IsThreeByTenOnUsLetter) {
    const LabelSheet& sheet = find_label_sheet(installed_library(), "Avery 5160");
    EXPECT_EQ(sheet.brand, "Avery");
    EXPECT_EQ(sheet.part, "5160");
    EXPECT_NEAR(sheet.page_width, 8.5 * INCH, 0.01);
    EXPECT_NEAR(sheet.page_height, 11 * INCH, 0.01);
    std::vector<PlacedLabel> labels = placed_labels(sheet);
    ASSERT_EQ(labels.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        double x = 0.15625 * INCH + (i % 3) * 2.78125 * INCH;
        double y = 0.5 * INCH + (i / 3) * INCH;
        const PlacedLabel& label = labels[static_cast<std::size_t>(i)];
        expect_rect(label.outline, x, y, 2.625 * INCH, INCH, "label " + std::to_string(i));
        EXPECT_TRUE(inside(label.text_area, label.outline)) << i;
        EXPECT_GE(label.text_area.x - label.outline.x, MIN_LABEL_MARGIN - 0.01) << i;
    }
}

// Avery L7160 is declared the same as 7160: 63.5 × 38.1 mm labels, 3 × 7 on A4.
TEST(LabelLibrary, AveryL7160IsThreeBySevenOnA4ByEquivalence) {
    const LabelSheet& sheet = find_label_sheet(installed_library(), "  avery   l7160 ");
    EXPECT_EQ(sheet.part, "L7160");
    EXPECT_EQ(sheet.equivalent_of, "7160");
    EXPECT_NEAR(sheet.page_width, 210 * MM, 0.01);
    EXPECT_NEAR(sheet.page_height, 297 * MM, 0.01);
    std::vector<PlacedLabel> labels = placed_labels(sheet);
    ASSERT_EQ(labels.size(), 21u);
    expect_rect(labels[0].outline, 21.2, 43.9, 181.4, 108.0, "first");
    expect_rect(labels[4].outline, 21.2 + 187.2, 43.9 + 108.0, 181.4, 108.0, "fifth");
    expect_rect(labels[20].outline, 21.2 + 2 * 187.2, 43.9 + 6 * 108.0, 181.4, 108.0, "last");
}

TEST(LabelLibrary, UnknownSheetNamesCloseMatches) {
    struct Unknown {
        const char* typed;
        const char* named;
    };
    for (Unknown u : {Unknown{"Avery 516", "Avery 5160"}, Unknown{"Avry 5160", "Avery 5160"},
                      Unknown{"avery 7160x", "Avery 7160"}}) {
        try {
            find_label_sheet(installed_library(), u.typed);
            ADD_FAILURE() << u.typed << " was found";
        } catch (const LabelSheetError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(std::string("no label sheet \"") + u.typed + "\""), std::string::npos) << message;
            EXPECT_NE(message.find("close matches:"), std::string::npos) << message;
            EXPECT_NE(message.find(u.named), std::string::npos) << message;
        }
    }
    try {
        find_label_sheet(installed_library(), "Qqqqqqqq Zzzzzzzz");
        ADD_FAILURE();
    } catch (const LabelSheetError& e) {
        EXPECT_NE(std::string(e.what()).find("kvatool sheets"), std::string::npos) << e.what();
    }
}

TEST(LabelLibrary, MissingOrEmptyFolderIsAClearError) {
    TempFolder empty;
    empty.write("notes.txt", "nothing here");
    for (std::string folder : {std::string("/no/such/templates"), empty.path().string(), std::string()}) {
        try {
            load_label_library(folder);
            ADD_FAILURE() << folder;
        } catch (const LabelSheetError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(folder.empty() ? "glabels-data" : folder), std::string::npos) << message;
        }
    }
}

// Every template glabels-data installs is read: none of them trips a rule
// that refuses damaged or hostile templates. Two hold a value that is no
// length (round="in", x0=""), and say so.
TEST(LabelLibrary, InstalledTemplatesAreAllRead) {
    const std::string folder = label_template_folder_from_environment();
    EXPECT_EQ(skipped_lines(installed_library()),
              (std::vector<std::string>{
                  folder + "/online-templates.xml: Online Labels OL320 (rectangle): a label round that is not a length",
                  folder + "/zweckform-iso-templates.xml: Zweckform 3490: a layout x0 that is not a length"}));
    EXPECT_GT(installed_library().sheets.size(), 1000u);
}

const char* const PAPER_SIZES = R"(<?xml version="1.0"?>
<Glabels-paper-sizes>
  <Paper-size id="A4" _name="A4" width="210mm" height="297mm"/>
</Glabels-paper-sizes>
)";

const char* const TEST_TEMPLATES = R"(<?xml version="1.0"?>
<Glabels-templates xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Test" part="R1" size="A4" _description="Round stickers">
    <Label-round id="0" radius="2cm">
      <Markup-margin size="2mm"/>
      <Layout nx="2" ny="1" x0="1cm" y0="1cm" dx="5cm" dy="0"/>
    </Label-round>
  </Template>
  <Template brand="Test" part="R2" equiv="R1"/>
  <Template brand="Test" part="Two Rows" size="Other" width="3in" height="216pt" description="Two layouts">
    <Label-rectangle id="0" width="1in" height="36" round="0">
      <Layout nx="2" ny="1" x0="0.5in" y0="2in" dx="1.5in" dy="0"/>
      <Layout nx="1" ny="1" x0="1in" y0="0.25in" dx="0" dy="0"/>
    </Label-rectangle>
  </Template>
  <Template brand="Test" part="Bad" size="A4">
    <Label-rectangle id="0" width="wide" height="1in">
      <Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/>
    </Label-rectangle>
  </Template>
  <Template brand="Test" part="Nolayout" size="A4">
    <Label-rectangle id="0" width="1in" height="1in"/>
  </Template>
  <Template brand="Test" part="Lost" equiv="Nowhere"/>
  <Template brand="Other" part="R3" equiv="R1"/>
</Glabels-templates>
)";

TEST(LabelLibrary, ReadsShapesUnitsLayoutsAndEquivalents) {
    TempFolder folder;
    folder.write("paper-sizes.xml", PAPER_SIZES);
    folder.write("test-templates.xml", TEST_TEMPLATES);
    folder.write("broken.xml", "<Glabels-templates><Template brand=");
    LabelLibrary library = load_label_library(folder.path().string());

    std::vector<std::string> names;
    for (const LabelSheet& sheet : library.sheets) names.push_back(sheet_name(sheet));
    // Unreadable geometry, no layout, an equivalent of nothing, and an
    // equivalent of another maker's part are all left out.
    EXPECT_EQ(names, (std::vector<std::string>{"Test R1", "Test R2", "Test Two Rows"}));

    const LabelSheet& round = find_label_sheet(library, "test r2");
    EXPECT_EQ(round.equivalent_of, "R1");
    EXPECT_EQ(round.description, "Round stickers");
    std::vector<PlacedLabel> stickers = placed_labels(round);
    ASSERT_EQ(stickers.size(), 2u);
    expect_rect(stickers[1].outline, 60 * MM, 10 * MM, 40 * MM, 40 * MM, "second sticker");
    // The text area lies inside the circle, corners included.
    const PlacedLabel& s = stickers[1];
    double cx = s.outline.x + 20 * MM, cy = s.outline.y + 20 * MM;
    for (double x : {s.text_area.x, s.text_area.x + s.text_area.width})
        for (double y : {s.text_area.y, s.text_area.y + s.text_area.height})
            EXPECT_LT(std::hypot(x - cx, y - cy), 20 * MM);
    EXPECT_GT(s.text_area.width, 20 * MM);

    const LabelSheet& rows = find_label_sheet(library, "Test Two Rows");
    EXPECT_EQ(rows.description, "Two layouts");
    EXPECT_NEAR(rows.page_width, 216, 0.01);
    EXPECT_NEAR(rows.page_height, 216, 0.01);
    std::vector<PlacedLabel> labels = placed_labels(rows);
    ASSERT_EQ(labels.size(), 3u);
    // Top to bottom, then left to right, whatever the order of the layouts.
    expect_rect(labels[0].outline, 72, 18, 72, 36, "top");
    expect_rect(labels[1].outline, 36, 144, 72, 36, "lower left");
    expect_rect(labels[2].outline, 144, 144, 72, 36, "lower right");
}

// Lines printed off the paper, or into a label with no room, are lost: such
// labels are not used, and a sheet left with none, or with more labels than
// any sheet has, is not read at all.
TEST(LabelLibrary, SheetsUseOnlyLabelsTheirLinesFitOn) {
    TempFolder folder;
    folder.write("paper-sizes.xml", PAPER_SIZES);
    folder.write("edges.xml", R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Edge" part="Overhang" size="A4">
    <Label-rectangle id="0" width="105mm" height="42.3mm" round="0">
      <Layout nx="2" ny="7" x0="-1pt" y0="0" dx="105mm" dy="42.3mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Edge" part="Long" size="A4">
    <Label-rectangle id="0" width="50mm" height="20mm" round="0">
      <Layout nx="2" ny="20" x0="10mm" y0="10mm" dx="60mm" dy="25mm"/>
    </Label-rectangle>
  </Template>
  <Template brand="Edge" part="Many" size="A4">
    <Label-rectangle id="0" width="1pt" height="1pt"><Layout nx="100000" ny="100000" x0="0" y0="0" dx="0" dy="0"/></Label-rectangle>
  </Template>
  <Template brand="Edge" part="Gone" size="A4">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1" x0="-2in" y0="0" dx="0" dy="0"/></Label-rectangle>
  </Template>
  <Template brand="Edge" part="No room" size="A4">
    <Label-cd id="0" radius="2in" hole="0.5in"><Markup-margin size="1.5in"/><Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/></Label-cd>
  </Template>
  <Template brand="Edge" part="" equiv="Overhang"/>
</Glabels-templates>
)");
    LabelLibrary library = load_label_library(folder.path().string());
    std::vector<std::string> names;
    for (const LabelSheet& sheet : library.sheets) names.push_back(sheet_name(sheet));
    EXPECT_EQ(names, (std::vector<std::string>{"Edge Long", "Edge Overhang"}));

    // The first column overhangs the paper by a point: its text area does not.
    EXPECT_EQ(placed_labels(find_label_sheet(library, "Edge Overhang")).size(), 14u);
    // Eleven rows of the twenty have their lines on A4.
    std::vector<PlacedLabel> labels = placed_labels(find_label_sheet(library, "Edge Long"));
    ASSERT_EQ(labels.size(), 22u);
    for (const PlacedLabel& l : labels) EXPECT_LE(l.text_area.y + l.text_area.height, 297 * MM);
    EXPECT_NEAR(labels.back().outline.y, 260 * MM, 0.01);
}

// An entity repeated in attributes is expanded again each time one is read:
// a large one makes a small file take gigabytes. Templates use none, so a
// file that declares one is skipped whole, and the others are read.
TEST(LabelLibrary, FileDeclaringEntitiesIsSkipped) {
    TempFolder folder;
    folder.write("good.xml", one_sheet_file("Good"));
    std::string rows;
    for (int i = 0; i < 200; ++i) {
        rows += "<Template brand=\"Big\" part=\"P" + std::to_string(i) +
                R"(" size="Other" width="4in" height="2in" _description="&big;&big;&big;&big;&big;">)"
                R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1" x0="1in" y0="0.5in" dx="0" dy="0"/></Label-rectangle></Template>)";
    }
    folder.write("big.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Glabels-templates [<!ENTITY big \"" +
                                std::string(10000, 'x') + "\">]>\n<Glabels-templates>" + rows + "</Glabels-templates>\n");
    folder.write("parameter.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Glabels-templates [<!ENTITY % p \"x\">]>\n" +
                                      one_sheet_file("Parameter").substr(22));
    // Named for its entities also when it is not well-formed XML besides
    // (an entity it does not declare); one that is only not well-formed is
    // named for that.
    folder.write("also-broken.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Glabels-templates [<!ENTITY e \"x\">]>\n"
                                    "<Glabels-templates><Template brand=\"&e;&undeclared;\"/>\n");
    folder.write("torn.xml", "<?xml version=\"1.0\"?>\n<Glabels-templates>\n<Template brand=\"A\" part=\"B\">\n");
    LabelLibrary library = load_label_library(folder.path().string());
    EXPECT_EQ(names_of(library), std::vector<std::string>{"Test Good"});
    const std::string refused = ": declares entities, which templates do not use";
    EXPECT_EQ(skipped_lines(library),
              (std::vector<std::string>{folder / "also-broken.xml" + refused, folder / "big.xml" + refused,
                                        folder / "parameter.xml" + refused,
                                        folder / "torn.xml: not well-formed XML (line 4)"}));
}

// A FIFO among the templates (or as the paper sizes) would wait for a
// writer for good, and a device could be read without end: only regular
// files are opened, without waiting. Should a load wait all the same, the
// watch gives each FIFO a writer that leaves at once, so that the test
// fails on the time it took instead of hanging.
TEST(LabelLibrary, OnlyRegularFilesAreReadAndAFifoDoesNotWait) {
    TempFolder folder;
    folder.write("good.xml", one_sheet_file("Good"));
    const std::vector<std::string> fifos = {"paper-sizes.xml", "b.xml", "e\x1b[2J.xml"};
    for (const std::string& name : fifos) ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;
    fs::create_directory(folder.path() / "folder.xml");
    fs::create_symlink("/dev/zero", folder.path() / "zero.xml");

    std::atomic<bool> done = false;
    std::thread watch([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            for (const std::string& name : fifos) {
                int fd = ::open((folder / name).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto start = std::chrono::steady_clock::now();
    LabelLibrary library = load_label_library(folder.path().string());
    auto took = std::chrono::steady_clock::now() - start;
    done = true;
    watch.join();

    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(names_of(library), std::vector<std::string>{"Test Good"});
    const std::string refused = ": not a regular file";
    // The paper sizes first, then the others by name; a control character
    // in a name is shown as its code.
    EXPECT_EQ(skipped_lines(library),
              (std::vector<std::string>{folder / "paper-sizes.xml" + refused, folder / "b.xml" + refused,
                                        folder / "e\\x1B[2J.xml" + refused, folder / "folder.xml" + refused,
                                        folder / "zero.xml" + refused}));
}

// The size of a file, of an attribute and of the labels of a file's
// templates together are bounded, and so are the time and memory a
// load takes; names that would put control characters on a terminal are
// refused.
TEST(LabelLibrary, OversizedFilesAndAttributesAreSkipped) {
    TempFolder folder;
    folder.write("good.xml", one_sheet_file("Good"));
    const std::string plain = one_sheet_file("Large");
    folder.write("large.xml", plain + "<!--" + std::string(MAX_TEMPLATE_FILE_BYTES - plain.size() - 7, ' ') + "-->\n");
    folder.write("attribute.xml", one_sheet_file(std::string(MAX_TEMPLATE_ATTRIBUTE_BYTES + 1, 'a')));
    std::string many;
    for (int i = 0; i < 11; ++i) {  // each 10,000 labels of 4 points, 4 points apart
        many += "<Template brand=\"Many\" part=\"P" + std::to_string(i) +
                R"(" size="Other" width="500" height="500"><Label-rectangle id="0" width="4" height="4">)"
                R"(<Layout nx="100" ny="100" x0="10" y0="10" dx="4" dy="4"/></Label-rectangle></Template>)";
    }
    folder.write("labels.xml", "<?xml version=\"1.0\"?>\n<Glabels-templates>" + many + "</Glabels-templates>\n");
    std::string control = one_sheet_file("Control");
    control.replace(control.find("Plain"), 5, "Plain&#x9B;2J");
    folder.write("control.xml", control);
    ASSERT_EQ(fs::file_size(folder.path() / "large.xml"), MAX_TEMPLATE_FILE_BYTES + 1);

    LabelLibrary library = load_label_library(folder.path().string());
    EXPECT_EQ(names_of(library), std::vector<std::string>{"Test Good"});
    EXPECT_EQ(skipped_lines(library),
              (std::vector<std::string>{folder / "attribute.xml: an attribute longer than 4096 bytes",
                                        folder / "control.xml: a name or description with control characters",
                                        folder / "labels.xml: its templates hold more than 100000 labels",
                                        folder / "large.xml: larger than 1 MB"}));
}

// A sheet is found by reading only the files that hold its part, with the
// file of the original of an equivalent part; a damaged file that cannot
// hold it is neither read nor told. An unknown sheet reads them all, for
// the close matches.
TEST(LabelLibrary, OnlyTheFilesThatMayHoldASheetAreRead) {
    TempFolder folder;
    folder.write("a-originals.xml", R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part="Base" size="Other" width="4in" height="2in" _description="Inherited words">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)");
    folder.write("b-equivalents.xml", R"(<?xml version="1.0"?>
<Glabels-templates><Template brand="Test" part="Copy" equiv = 'Base'/></Glabels-templates>
)");
    folder.write("c-other.xml", one_sheet_file("Other"));
    folder.write("d-damaged.xml", "<!DOCTYPE x [<!ENTITY e \"zz\">]><Glabels-templates/>");
    const std::string path = folder.path().string();

    const LabelLibrary some = load_label_library_for_sheet(path, "test  copy");
    EXPECT_EQ(names_of(some), (std::vector<std::string>{"Test Base", "Test Copy"}));
    EXPECT_EQ(skipped_lines(some), std::vector<std::string>{});
    EXPECT_EQ(load_label_sheet("Test Copy", path).equivalent_of, "Base");
    // An equivalent in another file inherits the original's description.
    EXPECT_EQ(names_of(load_label_library_holding(path, {"INHERITED"})),
              (std::vector<std::string>{"Test Base", "Test Copy"}));
    EXPECT_EQ(names_of(load_label_library_holding(path, {"nothing"})), std::vector<std::string>{});

    const LabelLibrary all = load_label_library_for_sheet(path, "Test Cope");
    EXPECT_EQ(names_of(all), (std::vector<std::string>{"Test Base", "Test Copy", "Test Other"}));
    EXPECT_EQ(skipped_lines(all),
              std::vector<std::string>{folder / "d-damaged.xml: declares entities, which templates do not use"});
    EXPECT_THROW(find_label_sheet(all, "Test Cope"), LabelSheetError);
}

// In the installed templates, the files that hold a word give every sheet
// the whole library gives for it.
TEST(LabelLibrary, FilesHoldingAWordGiveWhatTheWholeLibraryGives) {
    auto holding = [](const LabelLibrary& library, const std::string& word) {
        std::vector<std::string> names;
        for (const LabelSheet& sheet : library.sheets) {
            std::string text = sheet_name(sheet) + " " + sheet.paper + " " + sheet.description + " " + sheet.equivalent_of;
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (text.find(word) != std::string::npos) names.push_back(sheet_name(sheet) + " " + sheet.description);
        }
        return names;
    };
    for (const char* word : {"5160", "l7160", "letter", "round", "business"}) {
        SCOPED_TRACE(word);
        const LabelLibrary some = load_label_library_holding(label_template_folder_from_environment(), {word});
        EXPECT_LT(some.sheets.size(), installed_library().sheets.size());
        EXPECT_EQ(holding(some, word), holding(installed_library(), word));
        EXPECT_FALSE(holding(some, word).empty());
    }
}

// Geometry no sheet has is refused with its reason; labels that merely
// touch or overlap at their edges, or a layout written twice, are real
// sheets' and are read.
TEST(LabelLibrary, GeometryThatCannotBeMeantIsRefused) {
    struct Case {
        const char* part;
        const char* paper;  // the Template's size and paper attributes
        const char* label;  // the label element with its layouts
        const char* refused;
        std::size_t labels;  // on a page, when read
    };
    const Case cases[] = {
        {"Spot", R"(size="A4")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="50" ny="50" x0="1in" y0="1in" dx="0" dy="0"/></Label-rectangle>)",
         "its labels overlap", 0},
        {"Half", R"(size="A4")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="3" ny="1" x0="1in" y0="1in" dx="0.5in" dy="0"/></Label-rectangle>)",
         "its labels overlap", 0},
        {"Layers", R"(size="A4")",
         R"(<Label-rectangle id="0" width="2in" height="1in"><Layout nx="2" ny="2" x0="1in" y0="1in" dx="2in" dy="1in"/>)"
         R"(<Layout nx="1" ny="1" x0="2in" y0="1.5in" dx="0" dy="0"/></Label-rectangle>)",
         "its labels overlap", 0},
        {"Tiny", R"(size="A4")",
         R"(<Label-rectangle id="0" width="1e-9" height="1e-9"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a label smaller than 1 mm", 0},
        {"Vast", R"(size="Other" width="2e6" height="2e6")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a paper larger than 5 m", 0},
        {"Banner", R"(size="Banner")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a paper larger than 5 m", 0},
        // Sizes that cannot be read say which and why, rather than vanish.
        {"Negative", R"(size="A4")",
         R"(<Label-rectangle id="0" width="-1in" height="1in"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a label width that is not above 0", 0},
        {"Unread", R"(size="A4")",
         R"(<Label-round id="0" radius="wide"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-round>)",
         "a label radius that is not a length", 0},
        {"Uncounted", R"(size="A4")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="0" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a layout nx that is not a count above 0", 0},
        {"Flat", R"(size="Other" width="4in" height="0")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="2" ny="1" x0="1in" y0="1in" dx="1in" dy="0"/></Label-rectangle>)",
         "a paper height that is not above 0", 0},
        {"Touching", R"(size="A4")",
         R"(<Label-rectangle id="0" width="1in" height="1in"><Layout nx="3" ny="2" x0="1in" y0="1in" dx="1in" dy="1in"/></Label-rectangle>)",
         nullptr, 6},
        {"Edges", R"(size="A4")",  // 24 mm high, 23 mm apart, as a real sheet has it
         R"(<Label-rectangle id="0" width="20mm" height="24mm"><Layout nx="2" ny="3" x0="30mm" y0="15mm" dx="26mm" dy="23mm"/></Label-rectangle>)",
         nullptr, 6},
        {"Twice", R"(size="A4")",
         R"(<Label-rectangle id="0" width="85mm" height="53.5mm"><Layout nx="2" ny="4" x0="12mm" y0="18mm" dx="100mm" dy="69mm"/>)"
         R"(<Layout nx="2" ny="4" x0="12mm" y0="18mm" dx="100mm" dy="69mm"/></Label-rectangle>)",
         nullptr, 8},
        {"Staggered", R"(size="US-Letter")",  // round, their squares overlapping
         R"(<Label-round id="0" radius="2.75in"><Layout nx="1" ny="1" x0="0.25in" y0="0.25in" dx="0" dy="0"/>)"
         R"(<Layout nx="1" ny="1" x0="2.75in" y0="5.25in" dx="0" dy="0"/></Label-round>)",
         nullptr, 2},
    };
    TempFolder folder;
    folder.write("paper-sizes.xml", R"(<?xml version="1.0"?>
<Glabels-paper-sizes>
  <Paper-size id="A4" width="210mm" height="297mm"/>
  <Paper-size id="US-Letter" width="8.5in" height="11in"/>
  <Paper-size id="Banner" width="1000mm" height="6000mm"/>
</Glabels-paper-sizes>
)");
    std::string rows;
    for (const Case& c : cases)
        rows += std::string("<Template brand=\"Test\" part=\"") + c.part + "\" " + c.paper + ">" + c.label + "</Template>\n";
    folder.write("sheets.xml", "<?xml version=\"1.0\"?>\n<Glabels-templates>\n" + rows + "</Glabels-templates>\n");
    LabelLibrary library = load_label_library(folder.path().string());

    for (const Case& c : cases) {
        const std::string name = std::string("Test ") + c.part;
        if (c.refused != nullptr) {
            const std::string line = folder / "sheets.xml: " + name + ": " + c.refused;
            std::vector<std::string> lines = skipped_lines(library);
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
            try {
                find_label_sheet(library, name);
                ADD_FAILURE() << name << " was read";
            } catch (const LabelSheetError& e) {
                EXPECT_EQ(std::string(e.what()), "label sheet skipped: " + line);
            }
        } else {
            EXPECT_EQ(placed_labels(find_label_sheet(library, name)).size(), c.labels) << name;
        }
    }
    EXPECT_EQ(library.skipped.size(), 10u) << testing::PrintToString(skipped_lines(library));
}
}  // namespace
}  // namespace kva::platform
