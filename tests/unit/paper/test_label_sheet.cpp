// Label-sheet geometry: lengths as templates write them, and the sweep that
// finds overlapping text areas.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "paper/label_sheet.h"

namespace kva::platform {
namespace {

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

// The sweep that looks for overlapping text areas finds just what a look
// at every pair of them finds, over labels of many sizes placed at random.
TEST(LabelSheet, OverlapSweepAgreesWithEveryPair) {
    std::mt19937 random(5160);
    std::uniform_real_distribution<double> place(0, 200), size(3, 60);
    auto overlap = [](const LabelRect& a, const LabelRect& b) {
        return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > 0.01 &&
               std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > 0.01;
    };
    int overlapping = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<PlacedLabel> labels(1 + random() % 8);
        for (PlacedLabel& l : labels) l.text_area = {place(random), place(random), size(random), size(random)};
        bool any = false;
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j) any = any || overlap(labels[i].text_area, labels[j].text_area);
        overlapping += any;
        ASSERT_EQ(text_areas_overlap(labels), any) << round;
    }
    EXPECT_GT(overlapping, 200);
    EXPECT_LT(overlapping, 1800);
}

}  // namespace
}  // namespace kva::platform
