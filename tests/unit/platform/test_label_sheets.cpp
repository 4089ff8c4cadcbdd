// Label sheets from the template library: the real glabels-data files for
// the common sheets, a small hand-written library for the rest.
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sheets/label_sheet.h"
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

TEST(LabelSheet, LengthsInEveryUnit) {
    struct Length {
        const char* text;
        double points;
    };
    for (Length l : {Length{"2.625in", 189}, Length{"63.5mm", 180}, Length{"0.7cm", 19.84}, Length{"181.4", 181.4},
                     Length{"12pt", 12}, Length{"1pc", 12}, Length{"-1in", -72}}) {
        auto points = parse_length(l.text);
        ASSERT_TRUE(points.has_value()) << l.text;
        EXPECT_NEAR(*points, l.points, 0.01) << l.text;
    }
    for (const char* bad : {"", "in", "2 in", "2.5ft", "1,5mm", "abc", "1e308in", "inf", "nan"})
        EXPECT_FALSE(parse_length(bad)) << bad;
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

}  // namespace
}  // namespace kva::platform
