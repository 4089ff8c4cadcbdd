// Intelligent Mail barcodes: the bars drawn against zint's own rendering
// of the same data, and the barcodes of real label sheets and envelopes
// read back from the pages as pdftoppm renders them.
#include <cairo.h>
#include <zint.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/imb_barcode.h"
#include "paper/postal_settings.h"
#include "platform/printers/pdf_printer_port.h"
#include "platform/printers/printer_port_setup.h"
#include "platform/sheets/label_templates.h"
#include "support/kvatool_run.h"
#include "support/pdf_words.h"

namespace kva::platform {
namespace {

using test::TempFolder;

// The classes of the bars zint's own vector rendering draws: each bar's
// rectangle, by whether it reaches the top and the bottom of the symbol.
std::string zint_rendering(const std::string& data) {
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = BARCODE_USPS_IMAIL;
    EXPECT_LT(ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                                static_cast<int>(data.size()), 0),
              ZINT_ERROR);
    const zint_vector& vector = *symbol->vector;
    const double bar_step = 2 * vector.width / (2 * IMB_BARS - 1);
    std::string bars(IMB_BARS, '?');
    for (const zint_vector_rect* r = vector.rectangles; r != nullptr; r = r->next) {
        const auto at = static_cast<std::size_t>(std::lround(r->x / bar_step));
        const bool top = r->y < 0.01, bottom = r->y + r->height > vector.height - 0.01;
        if (at < bars.size()) bars[at] = top && bottom ? 'F' : top ? 'A' : bottom ? 'D' : 'T';
    }
    return bars;
}

// An image of grey pixels, black where its value is low.
struct Image {
    cairo_surface_t* surface;
    explicit Image(cairo_surface_t* s) : surface(s) { cairo_surface_flush(surface); }
    ~Image() { cairo_surface_destroy(surface); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    bool dark(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        return ((pixel >> 8) & 0xff) < 128;  // green
    }
};

// The bars one row of the image crosses, as [first, last] pixel columns,
// between the columns given.
std::vector<std::pair<int, int>> runs(const Image& image, int y, int from, int to) {
    std::vector<std::pair<int, int>> found;
    for (int x = from; x < to; ++x) {
        if (!image.dark(x, y)) continue;
        int end = x;
        while (end + 1 < to && image.dark(end + 1, y)) ++end;
        found.emplace_back(x, end);
        x = end;
    }
    return found;
}

// A barcode read from an image: the row of its trackers is the one that
// crosses 65 bars; each bar's class is then whether it reaches up and down
// from there by more than the tracker.
struct ReadBarcode {
    std::string bars;
    double length = 0;  // pixels, from the first bar's left edge to the last's right
    double full_height = 0;
};

std::optional<ReadBarcode> read_barcode(const Image& image, int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y) {
        const auto crossed = runs(image, y, left, right);
        if (crossed.size() != IMB_BARS) continue;
        // The middle of the tracker: the rows below it cross the same bars.
        int last = y;
        while (last + 1 < bottom && runs(image, last + 1, left, right).size() == IMB_BARS) ++last;
        const int middle = (y + last) / 2, half_tracker = (last - y) / 2 + 2;
        ReadBarcode read;
        read.length = crossed.back().second - crossed.front().first + 1;
        for (auto [first, end] : crossed) {
            const int x = (first + end) / 2;
            int up = middle, down = middle;
            while (up > 0 && image.dark(x, up - 1)) --up;
            while (down + 1 < image.height() && image.dark(x, down + 1)) ++down;
            const bool ascends = middle - up > half_tracker, descends = down - middle > half_tracker;
            read.bars += ascends && descends ? 'F' : ascends ? 'A' : descends ? 'D' : 'T';
            read.full_height = std::max(read.full_height, double(down - up + 1));
        }
        return read;
    }
    return std::nullopt;
}

// The example the US post publishes for its barcode: these digits give these bars.
TEST(ImbBarcode, EncodesThePostsExample) {
    std::string why;
    EXPECT_EQ(imb_bars("01234567094987654321", "01234567891", why),
              "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA");
    EXPECT_EQ(imb_bars("0123456709498765432", "", why), std::nullopt) << "19 digits";
    EXPECT_NE(why, "");
}

// The bars as drawn, read back from pixels, are zint's own rendering of
// the same data, at the post's size.
TEST(ImbBarcode, DrawnBarsAreZintsRenderingAtThePostsSize) {
    constexpr double SCALE = 8;  // pixels a point
    const std::vector<std::pair<std::string, std::string>> data = {
        {"00700123456000000001", "62704"},
        {"00700123456000000002", "627041234"},
        {"00040987654321000007", "19901000112"},
        {"00300123456999999999", ""},
    };
    for (const auto& [tracking, routing] : data) {
        std::string why;
        const std::optional<std::string> bars = imb_bars(tracking, routing, why);
        ASSERT_TRUE(bars) << why;
        Image image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(3.5 * 72 * SCALE), int(0.5 * 72 * SCALE)));
        cairo_t* cr = cairo_create(image.surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, SCALE, SCALE);
        draw_imb(cr, *bars, 9, 9);
        cairo_destroy(cr);
        cairo_surface_flush(image.surface);
        const std::optional<ReadBarcode> read = read_barcode(image, 0, 0, image.width(), image.height());
        ASSERT_TRUE(read) << tracking;
        EXPECT_EQ(read->bars, zint_rendering(routing.empty() ? tracking : tracking + "-" + routing)) << tracking;
        EXPECT_NEAR(read->length / SCALE / 72, 2.93, 0.01);
        EXPECT_NEAR(read->full_height / SCALE / 72, 0.145, 0.005);
    }
}

// Renders a page of a PDF at 150 pixels an inch, as the user looks at it.
std::unique_ptr<Image> rendered(const std::string& pdf, int page, const TempFolder& folder) {
    const std::string stem = folder / "page";
    test::output_of("pdftoppm -png -r 150 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " '" + pdf + "' '" + stem + "'");
    cairo_surface_t* png = cairo_image_surface_create_from_png((stem + ".png").c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    return std::make_unique<Image>(png);
}

// Three labels on Avery 5163 (2 × 4 in): two to the same US address, whose
// barcodes differ by their serial, and one abroad, which gets none.
TEST(ImbBarcode, LabelsOnA4InchSheetGetBarcodesWithSerialsOfTheirOwn) {
    TempFolder folder;
    PdfPrinterSettings settings;
    settings.path = folder / "labels.pdf";
    settings.naming = PdfNaming::exact;
    settings.sheet = load_label_sheet("Avery 5163");
    settings.barcode = ImbSettings{"123456", 700};
    PdfPrinterPort port(std::move(settings));
    port.open();
    const std::vector<std::vector<std::string>> labels = {
        {"RUTH ABERNATHY", "300 RIVERSIDE DRIVE", "NEW YORK NY  10025"},
        {"RUTH ABERNATHY", "300 RIVERSIDE DRIVE", "NEW YORK NY  10025"},
        {"HANS MULLER", "HAUPTSTRASSE 5", "10115 BERLIN", "GERMANY"},
    };
    for (const auto& lines : labels) {
        port.begin_label_block(6);
        for (const std::string& line : lines) port.write(line + "\r\n");
    }
    port.end_job();
    EXPECT_EQ(port.barcode_tally().printed, 2);
    EXPECT_EQ(port.barcode_tally().without_zip, 1);
    EXPECT_EQ(barcode_notice(port.barcode_tally(), "Avery 5163"),
              "1 label printed without a barcode: no US ZIP of 5, 9 or 11 digits after the state\n");

    const std::unique_ptr<Image> page = rendered(folder / "labels.pdf", 1, folder);
    ASSERT_NE(page, nullptr) << "pdftoppm rendered no page";
    // Avery 5163: two across, 4 in wide and 2 in high, from 0.5 in down.
    auto label_box = [&](int k, int& left, int& top, int& right, int& bottom) {
        const double x = (k % 2 == 0 ? 0.16 : 4.34) * 150, y = (0.5 + (k / 2) * 2) * 150;
        left = int(x), top = int(y), right = int(x + 4 * 150), bottom = int(y + 2 * 150);
    };
    std::vector<std::string> seen;
    for (int k = 0; k < 3; ++k) {
        int left, top, right, bottom;
        label_box(k, left, top, right, bottom);
        const std::optional<ReadBarcode> read = read_barcode(*page, left, top, right, bottom);
        if (k == 2) {
            EXPECT_FALSE(read) << "no barcode for mail abroad";
            continue;
        }
        ASSERT_TRUE(read) << "label " << k;
        EXPECT_NEAR(read->length / 150, 2.93, 0.02);
        std::string why;
        const std::string tracking = imb_tracking({"123456", 700}, k + 1);
        EXPECT_EQ(read->bars, zint_rendering(tracking + "-10025")) << "label " << k;
        seen.push_back(read->bars);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0], seen[1]) << "each piece its own serial";
    // Every label keeps the barcode's strip, so the one abroad is set as
    // large as the others.
    const test::Bboxes words = test::bboxes(folder / "labels.pdf");
    const test::Word *ruth = words.find("RUTH"), *hans = words.find("HANS");
    ASSERT_TRUE(ruth && hans);
    EXPECT_NEAR(ruth->y_max - ruth->y_min, hans->y_max - hans->y_min, 0.01);
}

// Avery 5160 is narrower than a barcode: none is drawn, and the notice at
// the end says why; an envelope takes one.
TEST(ImbBarcode, NarrowSheetPrintsNoneAndSaysWhyAnEnvelopeTakesOne) {
    TempFolder folder;
    const std::string printer = "pdf:" + folder / "out.pdf";
    PrinterSettings settings{printer.c_str(), "Avery 5160", "letter"};
    settings.postal = {nullptr, "imb", "123456"};
    std::unique_ptr<PrinterPort> port = make_printer_port(settings);
    port->open();
    for (int i = 0; i < 2; ++i) {
        port->begin_label_block(4);
        port->write("RUTH ABERNATHY\r\nNEW YORK NY  10025\r\n");
    }
    port->end_job();
    EXPECT_EQ(printer_settings_notice(*port, settings),
              "no Intelligent Mail barcodes: the labels of Avery 5160 are 2.625 in wide, and a barcode with its "
              "clear zones needs 3.18 in (4 in labels such as Avery 5163 and envelopes take it)\n");
    const std::unique_ptr<Image> page = rendered(dynamic_cast<PdfPrinterPort&>(*port).last_file(), 1, folder);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(read_barcode(*page, 0, 0, page->width(), page->height()));
    // Without a sheet or envelopes there is nowhere to put them.
    settings.label_sheet = nullptr;
    EXPECT_NE(printer_settings_notice(*make_printer_port(settings), settings).find("KORVELLA_BARCODE=imb was ignored"),
              std::string::npos);

    test::TempDir dir;
    test::write_file(dir.file("names.csv"), "name,add1,add2,add3\nRuth Abernathy,300 Riverside Drive,,"
                                            "\"New York, NY 10025\"\n");
    ASSERT_EQ(test::kvatool({"import", dir.file("names.csv"), dir.file("NAMES")}).status, 0);
    const test::Result r = test::kvatool({"envelopes", "--envelope", "#10", "--barcode", "imb", "--mailer-id",
                                          "123456", dir.file("NAMES"), dir.file("env.pdf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kvatool: 1 Intelligent Mail barcode printed\n"), std::string::npos) << r.out;
    const std::unique_ptr<Image> envelope = rendered(dir.file("env.pdf"), 1, folder);
    ASSERT_NE(envelope, nullptr);
    const std::optional<ReadBarcode> read = read_barcode(*envelope, 0, 0, envelope->width(), envelope->height());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bars, zint_rendering(imb_tracking({"123456", 700}, 1) + "-10025"));
}

TEST(ImbBarcode, KvatoolRefusesABarcodeItCannotPrint) {
    test::TempDir dir;
    test::write_file(dir.file("names.csv"), "name,add1,add2,add3\nAnn,1 Elm St,,\"Erie, PA 16501\"\n");
    ASSERT_EQ(test::kvatool({"import", dir.file("names.csv"), dir.file("NAMES")}).status, 0);
    ::unsetenv("KORVELLA_MAILER_ID");
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--barcode", "imb"}, "needs KORVELLA_MAILER_ID"},
        {{"--barcode", "qr", "--mailer-id", "123456"}, "--barcode qr: give imb or none"},
        {{"--barcode", "imb", "--mailer-id", "12345"}, "--mailer-id 12345: give the mailer ID"},
        {{"--postal-style", "fancy"}, "--postal-style fancy: give plain or post"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"labels", "--sheet", "Avery 5163"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.file("NAMES"));
        args.push_back(dir.file("out.pdf"));
        const test::Result r = test::kvatool(args);
        EXPECT_EQ(r.status, kvatool::EXIT_USAGE) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf"))) << c.says;
    }
}

}  // namespace
}  // namespace kva::platform
