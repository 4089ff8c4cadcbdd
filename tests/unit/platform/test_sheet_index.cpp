// The sheet index: look-ups answered from it while the template files are
// as they were, and it made again when they are not or it is damaged.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sheets/label_templates.h"
#include "platform/sheets/sheet_index.h"
#include "platform/sheets/sheets_module.h"
#include "support/pdf_words.h"

namespace kva::platform {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string one_sheet(const std::string& part, const std::string& description) {
    return R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Test" part=")" + part + R"(" size="Other" width="4in" height="2in" _description=")" +
           description + R"(">
    <Label-rectangle id="0" width="1in" height="1in" round="0.1in"><Markup-margin size="2mm"/>
      <Layout nx="2" ny="1" x0="0.5in" y0="0.5in" dx="2in" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
}

// Everything a sheet holds, numbers exactly.
std::string described(const LabelLibrary& library) {
    std::string text;
    char n[64];
    auto num = [&](double v) {
        std::snprintf(n, sizeof n, " %a", v);
        text += n;
    };
    for (const LabelSheet& s : library.sheets) {
        text += s.brand + "|" + s.part + "|" + s.description + "|" + s.paper + "|" + s.equivalent_of;
        num(s.page_width);
        num(s.page_height);
        for (const LabelKind& k : s.kinds) {
            text += " kind " + std::to_string(static_cast<int>(k.shape));
            for (double v : {k.width, k.height, k.corner, k.hole, k.margin}) num(v);
            for (const LabelLayout& l : k.layouts) {
                text += " " + std::to_string(l.nx) + "x" + std::to_string(l.ny);
                for (double v : {l.x0, l.y0, l.dx, l.dy}) num(v);
            }
        }
        text += "\n";
    }
    for (const SkippedTemplate& s : library.skipped) text += "skipped " + describe(s) + "\n";
    return text;
}

class SheetIndex : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("XDG_CACHE_HOME");
        if (before != nullptr) saved_ = before;
        had_ = before != nullptr;
        ::setenv("XDG_CACHE_HOME", (cache.path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (had_) {
            ::setenv("XDG_CACHE_HOME", saved_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    fs::path index() const { return cache.path() / "cache" / "korvella" / "sheets.index"; }

    test::TempFolder cache;
    test::TempFolder templates;
    std::string saved_;
    bool had_ = false;
};

// The installed library comes back from its index exactly as the files
// give it, every number to the last bit; a look-up by part takes what a
// look-up of the files takes.
TEST_F(SheetIndex, HoldsTheInstalledLibraryExactly) {
    const std::string folder = label_template_folder_from_environment();
    const LabelLibrary read = sheets_module().read_label_library(folder);
    ASSERT_FALSE(fs::exists(index()));
    EXPECT_EQ(described(load_label_library(folder)), described(read)) << "made from the files";
    ASSERT_TRUE(fs::exists(index()));
    EXPECT_LT(fs::file_size(index()), 1u << 20);
    EXPECT_EQ(described(load_label_library(folder)), described(read)) << "read from the index";

    const LabelLibrary from_files = sheets_module().read_label_library_holding(folder, {"5160"});
    const LabelLibrary indexed = load_label_library_holding(folder, {"5160"});
    const LabelSheet& sheet = find_label_sheet(indexed, "Avery 5160");
    EXPECT_EQ(described({folder, {sheet}, {}}), described({folder, {find_label_sheet(from_files, "Avery 5160")}, {}}));
    EXPECT_EQ(placed_labels(load_label_sheet("Avery 5160", folder)).size(), 30u);
}

// A look-up on a fresh index answers from it alone: what the index says
// is what is found. A file changed, added or taken away makes it stale:
// it is made again from the files, on disk.
TEST_F(SheetIndex, AnswersFromAFreshIndexAndIsMadeAgainWhenStale) {
    const fs::path folder = templates.path();
    write(folder / "a.xml", one_sheet("One", "Plain"));
    write(folder / "b.xml", one_sheet("Two", "Plain"));
    EXPECT_EQ(load_label_sheet("Test One", folder).description, "Plain");
    std::string text = file_text(index());
    ASSERT_NE(text.find("\tPlain\t"), std::string::npos) << text;
    // The index edited by hand, the files left as they are.
    text.replace(text.find("\tPlain\t"), 7, "\tIndex\t");
    write(index(), text);
    EXPECT_EQ(load_label_sheet("Test One", folder).description, "Index") << "answered from the index";

    struct Change {
        const char* what;
        void (*make)(const fs::path& folder);
        const char* sheet;
        const char* description;
    };
    const Change changes[] = {
        {"a file rewritten", [](const fs::path& f) { write(f / "a.xml", one_sheet("One", "Changed")); }, "Test One",
         "Changed"},
        {"the same size and time put back",
         [](const fs::path& f) {
             const auto time = fs::last_write_time(f / "a.xml");
             write(f / "a.xml", one_sheet("One", "Again!!"));
             fs::last_write_time(f / "a.xml", time);
         },
         "Test One", "Again!!"},
        {"a file added", [](const fs::path& f) { write(f / "c.xml", one_sheet("Three", "New")); }, "Test Three",
         "New"},
        {"a file taken away", [](const fs::path& f) { fs::remove(f / "c.xml"); }, "Test Two", "Plain"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make(folder);
        EXPECT_EQ(load_label_sheet(c.sheet, folder).description, c.description);
        EXPECT_NE(file_text(index()).find(std::string("\t") + c.description + "\t"), std::string::npos)
            << "made again on disk";
    }
    EXPECT_THROW(load_label_sheet("Test Three", folder), LabelSheetError) << "gone with its file";
}

// An index that is damaged, cut off, of another folder or not a file at
// all is made again; the look-up gives what the files give.
TEST_F(SheetIndex, ADamagedIndexIsMadeAgain) {
    const fs::path folder = templates.path();
    write(folder / "a.xml", one_sheet("One", "Plain"));
    const std::string expected = described(sheets_module().read_label_library(folder.string()));
    load_label_library(folder.string());
    const std::string good = file_text(index());
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 4),
        std::string("garbage\n"),
        good.substr(0, good.find("sheet\t")) + "sheet\tTest\tOne\n" + good.substr(good.find("kind\t")),
        good.substr(0, good.find("layout\t")) + "layout\t99999999\t1\t0x0p+0\t0x0p+0\t0x0p+0\t0x0p+0\n" +
            good.substr(good.find("skipped") == std::string::npos ? good.find("end\n") : good.find("skipped")),
        std::string(good).replace(good.find("folder\t") + 7, 1, "X"),
        std::string(good).replace(good.find("\tPlain\t"), 7, "\tPl\\qain\t"),
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 60));
        write(index(), text);
        EXPECT_EQ(described(load_label_library(folder.string())), expected);
        EXPECT_EQ(file_text(index()), good) << "made again";
    }
    fs::remove(index());
    fs::create_directory(index());
    EXPECT_EQ(described(load_label_library(folder.string())), expected) << "an index that cannot be written";
}

// The index keeps the skipped templates with their reasons, and a look-up
// by words tells those that bear on it: a damaged file is told when its
// text holds the word, a file that cannot be read always.
TEST_F(SheetIndex, SkippedTemplatesAreKeptAndToldAsTheFilesWouldTellThem) {
    const fs::path folder = templates.path();
    write(folder / "a.xml", one_sheet("One", "Plain"));
    write(folder / "bad.xml", "<!DOCTYPE x [<!ENTITY e \"one\">]><Glabels-templates/>");
    write(folder / "tiny.xml", R"(<?xml version="1.0"?>
<Glabels-templates><Template brand="Test" part="Tiny" size="Other" width="-4in" height="2in">
<Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/></Label-rectangle>
</Template></Glabels-templates>
)");
    ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
    for (int pass = 0; pass < 2; ++pass) {  // from the files, then from the index
        SCOPED_TRACE(pass);
        const LabelLibrary all = load_label_library(folder.string());
        EXPECT_EQ(all.skipped.size(), 3u);
        auto told = [&](const std::string& word) {
            std::vector<std::string> lines;
            for (const SkippedTemplate& s : load_label_library_holding(folder.string(), {word}).skipped)
                lines.push_back(fs::path(s.file).filename().string() + ": " + s.reason);
            return lines;
        };
        EXPECT_EQ(told("one"), (std::vector<std::string>{"bad.xml: declares entities, which templates do not use",
                                                         "pipe.xml: not a regular file"}));
        EXPECT_EQ(told("tiny"), (std::vector<std::string>{"pipe.xml: not a regular file",
                                                          "tiny.xml: a paper width that is not above 0"}));
    }
}

}  // namespace
}  // namespace kva::platform
