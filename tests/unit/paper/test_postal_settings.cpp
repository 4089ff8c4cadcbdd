// The postal settings as they are read, and what a barcode carries: the
// tracking code and the ZIP found in an address.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paper/postal_settings.h"

namespace kva::platform {
namespace {

TEST(PostalSettings, StyleAndBarcodeSettings) {
    std::string problem;
    EXPECT_EQ(postal_style({}, problem), PostalStyle::plain);
    EXPECT_EQ(postal_style({"Post"}, problem), PostalStyle::post);
    EXPECT_EQ(problem, "");
    // An unknown style falls back to plain and the message names the setting. The check for an
    // empty problem has to come before this call, as the string is shared.
    EXPECT_EQ(postal_style({"fancy"}, problem), PostalStyle::plain);
    EXPECT_NE(problem.find("KORVELLA_POSTAL_STYLE"), std::string::npos);

    struct Case {
        PostalSettings settings;
        std::optional<std::string> mailer_id;  // nothing: no barcode
        int service;
        const char* problem_names;             // nullptr: no problem
    };
    // Settings stand in the order style, barcode, mailer ID, service. A mailer ID alone asks for
    // no barcode and is no problem. Case and outer blanks are ignored, a service left out is 700,
    // and 040 is read as decimal 40. Nine digits must begin with 9, so 123456789 is refused.
    const std::vector<Case> cases = {
        {{nullptr, nullptr, "123456"}, std::nullopt, 0, nullptr},
        {{nullptr, "none", "123456"}, std::nullopt, 0, nullptr},
        {{nullptr, "imb", "123456"}, "123456", 700, nullptr},
        {{nullptr, "IMB", " 987654321 ", "040"}, "987654321", 40, nullptr},
        {{nullptr, "qr", "123456"}, std::nullopt, 0, "KORVELLA_BARCODE"},
        {{nullptr, "imb", nullptr}, std::nullopt, 0, "needs KORVELLA_MAILER_ID"},
        {{nullptr, "imb", "12345"}, std::nullopt, 0, "KORVELLA_MAILER_ID"},
        {{nullptr, "imb", "923456"}, std::nullopt, 0, "KORVELLA_MAILER_ID"},  // 6 digits never begin with 9
        {{nullptr, "imb", "123456789"}, std::nullopt, 0, "KORVELLA_MAILER_ID"},
        {{nullptr, "imb", "123456", "70"}, std::nullopt, 0, "KORVELLA_IMB_SERVICE"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<ImbSettings> imb = imb_settings(c.settings, why);
        // A null pointer must not reach std::string, so an unset barcode gets a name of its own.
        const std::string label = c.settings.barcode ? c.settings.barcode : "(unset)";
        ASSERT_EQ(imb.has_value(), c.mailer_id.has_value()) << label << " " << why;
        if (imb) {
            EXPECT_EQ(imb->mailer_id, *c.mailer_id);
            EXPECT_EQ(imb->service, c.service);
        }
        // The null case is taken first because find must not be given a null pointer.
        if (c.problem_names == nullptr) {
            EXPECT_EQ(why, "") << label;
        } else {
            EXPECT_NE(why.find(c.problem_names), std::string::npos) << why;
        }
    }
}

// The code has 20 digits: 00, three for the service, the mailer ID, and the serial filling the
// rest. Six mailer digits leave nine for the serial, nine leave six, so there 1000001 comes round
// to 1.
TEST(PostalSettings, TrackingCodeHoldsServiceMailerAndSerial) {
    EXPECT_EQ(imb_tracking({"123456", 700}, 42), "00700123456000000042");
    EXPECT_EQ(imb_tracking({"987654321", 40}, 7), "00040987654321000007");
    // The serial counts round within its digits.
    EXPECT_EQ(imb_tracking({"987654321", 700}, 1000001), "00700987654321000001");
}

TEST(PostalSettings, RoutingCodeOfAUsAddress) {
    struct Case {
        std::vector<std::string> lines;
        const char* routing;
    };
    // A blank last line or a closing USA is passed over to reach the ZIP line. Hyphens are
    // dropped, and 5, 9 or 11 digits must remain after a state.
    const std::vector<Case> cases = {
        {{"Ann", "Springfield, IL 62704"}, "62704"},
        {{"Ann", "SPRINGFIELD IL  62704-1234", "  "}, "627041234"},
        {{"Ann", "Springfield IL 627041234"}, "627041234"},
        {{"Ann", "Springfield IL 62704-1234-56"}, "62704123456"},
        {{"Ann", "Erie, PA 16501", "USA"}, "16501"},
        {{"Ann", "Springfield IL 6270"}, ""},          // four digits
        {{"Ann", "Springfield IL 627041"}, ""},        // six
        {{"Ann", "Springfield IL 62704-12"}, ""},      // a short +4
        {{"Hans", "10115 Berlin", "Germany"}, ""},     // abroad
        {{"Hans", "Berlin 10115"}, ""},                // no state before it
        {{"Maple", "Ottawa ON K1A 0B1"}, ""},
        {{}, ""},
    };
    // The address without lines has no last line to show, and back() on an empty vector is
    // undefined.
    for (const Case& c : cases)
        EXPECT_EQ(imb_routing(c.lines), c.routing) << (c.lines.empty() ? "" : c.lines.back());
}

TEST(PostalSettings, BarcodeSizeIsThePosts) {
    EXPECT_EQ(IMB_BARS, 65);
    // Sizes are in points, 72 to the inch, so the length must lie between 194.4 and 230.4.
    EXPECT_GE(IMB_LENGTH, 2.7 * 72);
    EXPECT_LE(IMB_LENGTH, 3.2 * 72);
    // Avery 5160 (2.625 in) is too narrow, Avery 5163 (4 in) is not.
    EXPECT_GT(IMB_ROOM_WIDTH, 2.625 * 72);
    EXPECT_LT(IMB_ROOM_WIDTH, 4 * 72);
}

}  // namespace
}  // namespace kva::platform
