/*
 * Reads template lengths, checks label sheets, works out where each label and its text area lie,
 * and finds sheets by approximate name. placed_labels multiplies out every layout with no limit of
 * its own, so sheet_fault has to be asked first to bound the work. Its result can then go to
 * text_areas_overlap, which compares text areas, not outlines. Names are compared in the form
 * normalised_sheet_name gives them, both in keys and in suggestions.
 */
#include "paper/label_sheet.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <queue>
#include <string>
#include <utility>

#include "text/decimal.h"
#include "text/ascii_case.h"

namespace kva::platform {

namespace {

constexpr double POINTS_PER_INCH = 72.0;
// Lengths closer than this (in points) are the same but for the rounding
// of the template's figures.
constexpr double SAME_SPOT = 0.01;

LabelRect inset(const LabelRect& r, double by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// The template's margin, at least MIN_LABEL_MARGIN, but never more than a
// quarter of the area's smaller side.
double inner_margin(double template_margin, const LabelRect& area) {
    double m = std::max(template_margin, MIN_LABEL_MARGIN);
    // The cap is applied last and wins over the minimum: an area 20 points high loses at most 5 at
    // each edge, so inset always leaves at least half of each side.
    return std::min(m, std::min(area.width, area.height) / 4);
}

// The rectangle inside a label's shape that its lines are fitted into.
LabelRect text_area(const LabelKind& kind, const LabelRect& outline) {
    double cx = outline.x + outline.width / 2;
    double cy = outline.y + outline.height / 2;
    switch (kind.shape) {
    case LabelShape::rectangle:
        return inset(outline, inner_margin(kind.margin, outline));
    case LabelShape::round:
    case LabelShape::ellipse: {
        // The largest rectangle inside an ellipse has sides w/√2 and h/√2.
        LabelRect box{cx - outline.width / (2 * std::sqrt(2.0)), cy - outline.height / (2 * std::sqrt(2.0)),
                      outline.width / std::sqrt(2.0), outline.height / std::sqrt(2.0)};
        // The box touches the curve only at its corners, so half the margin is taken here. A
        // circle 100 across has a box of about 70.7 a side.
        return inset(box, inner_margin(kind.margin, box) / 2);
    }
    case LabelShape::cd: {
        // A band above the hole, as wide as the disc allows at its top.
        double radius = outline.width / 2;
        double m = std::max(kind.margin, MIN_LABEL_MARGIN);
        // The hole is used as a radius. With radius 170, hole 60 and m 10, the ring runs from 70
        // to 160; the band takes its inner half, 45 high with its top at 115, and is 2 * sqrt(160²
        // - 115²), about 222, wide. A ring with no room gives height 0, and placed_labels then
        // leaves the label out.
        double outer = radius - m;
        double inner = kind.hole + m;
        double height = std::max(0.0, (outer - inner) / 2);
        double top = inner + height;  // distance of the band's top from the centre
        double width = 2 * std::sqrt(std::max(0.0, outer * outer - top * top));
        return {cx - width / 2, cy - top, width, height};
    }
    }
    return outline;
}

// Counts the insertions, deletions and replacements that turn a into b, keeping one row of the
// usual table: after pass i, row[j] is the distance from the first i characters of a to the first
// j of b. "5160" to "5106" is 2, as swapped characters count as two replacements.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<double> parse_length(std::string_view text) {
    const std::optional<Decimal> number = read_decimal(text);
    if (!number || number->out_of_range || !std::isfinite(number->value)) return std::nullopt;
    const double value = number->value;
    // All that follows the number must be exactly a unit in small letters: "1in" and "25.4mm" both
    // give 72 points, "1IN" gives nothing.
    std::string_view unit = text.substr(number->length);
    double points = 0;
    if (unit.empty() || unit == "pt") {
        points = value;
    } else if (unit == "in") {
        points = value * POINTS_PER_INCH;
    } else if (unit == "mm") {
        points = value * POINTS_PER_INCH / 25.4;
    } else if (unit == "cm") {
        points = value * POINTS_PER_INCH / 2.54;
    } else if (unit == "pc") {
        points = value * 12;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(points)) return std::nullopt;  // "1e308in"
    return points;
}

std::string sheet_name(const LabelSheet& sheet) { return sheet.brand + " " + sheet.part; }

std::string normalised_sheet_name(std::string_view name) {
    std::string out;
    bool blank = false;
    for (char c : name) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written before the next character, so runs shrink to
            // one and blanks at either end vanish: "  Big \t Label " becomes "big label".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += ascii_lower(c);
    }
    return out;
}

std::string sheet_key(std::string_view brand, std::string_view part) {
    // Joined before normalising, so an empty brand leaves no blank in front, and the key equals
    // the normalised sheet_name of the same sheet.
    return normalised_sheet_name(std::string(brand) + " " + std::string(part));
}

std::string sheet_fault(const LabelSheet& sheet) {
    // Written so that a NaN fails each test.
    if (!(sheet.page_width <= MAX_PAPER_SIDE && sheet.page_height <= MAX_PAPER_SIDE)) return "a paper larger than 5 m";
    long long labels = 0;
    for (const LabelKind& kind : sheet.kinds) {
        if (!(kind.width >= MIN_LABEL_SIDE && kind.height >= MIN_LABEL_SIDE)) return "a label smaller than 1 mm";
        for (const LabelLayout& layout : kind.layouts) {
            // Widened before multiplying, as 100000 by 100000 would overflow an int. Testing after
            // each layout keeps the sum from growing far past the limit.
            labels += static_cast<long long>(layout.nx) * layout.ny;
            if (labels > MAX_SHEET_LABELS) return "more than " + std::to_string(MAX_SHEET_LABELS) + " labels";
        }
    }
    return "";
}

std::vector<PlacedLabel> placed_labels(const LabelSheet& sheet) {
    // Written so that a NaN anywhere fails it.
    auto on_paper = [&](const LabelRect& r) {
        return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= sheet.page_width &&
               r.y + r.height <= sheet.page_height;
    };
    struct Placed {
        PlacedLabel label;
        int layout;  // counted across the sheet's kinds
    };
    std::vector<Placed> placed;
    int layout_number = 0;
    for (const LabelKind& kind : sheet.kinds) {
        for (const LabelLayout& layout : kind.layouts) {
            for (int row = 0; row < layout.ny; ++row) {
                for (int column = 0; column < layout.nx; ++column) {
                    LabelRect outline{layout.x0 + column * layout.dx, layout.y0 + row * layout.dy, kind.width,
                                      kind.height};
                    PlacedLabel label{kind.shape, outline, text_area(kind, outline), kind.corner};
                    // Only the text area has to be on the paper; the outline may reach over the
                    // edge. This also keeps NaN positions out of the sorts below, whose
                    // comparisons need a proper order.
                    if (on_paper(label.text_area)) placed.push_back({label, layout_number});
                }
            }
            ++layout_number;
        }
    }
    auto top = [](const Placed& p) { return p.label.outline.y; };
    auto left = [](const Placed& p) { return p.label.outline.x; };
    std::stable_sort(placed.begin(), placed.end(), [&](auto& a, auto& b) { return top(a) < top(b); });
    for (auto row = placed.begin(); row != placed.end();) {
        // A row takes every label at most 1 point below its first, so tops of 36, 36.4 and 108
        // make two rows. Measuring from the first label stops small steps from chaining rows
        // together.
        auto end = std::find_if(row, placed.end(), [&](auto& p) { return top(p) > top(*row) + 1.0; });
        std::stable_sort(row, end, [&](auto& a, auto& b) { return left(a) < left(b); });
        row = end;
    }
    // A label repeated by another layout lies next to its first in that order.
    auto same_spot = [](const Placed& a, const Placed& b) {
        const LabelRect &p = a.label.outline, &q = b.label.outline;
        // Labels of the same layout are never taken as repeats, even at the same spot.
        return a.layout != b.layout && a.label.shape == b.label.shape && std::abs(p.x - q.x) < SAME_SPOT &&
               std::abs(p.y - q.y) < SAME_SPOT && std::abs(p.width - q.width) < SAME_SPOT &&
               std::abs(p.height - q.height) < SAME_SPOT;
    };
    std::vector<PlacedLabel> labels;
    labels.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Compared with the previous label even if that one was itself skipped, so three layouts
        // on one spot leave a single label.
        if (i > 0 && same_spot(placed[i - 1], placed[i])) continue;
        labels.push_back(placed[i].label);
    }
    return labels;
}

bool text_areas_overlap(const std::vector<PlacedLabel>& labels) {
    std::vector<const LabelRect*> areas;
    areas.reserve(labels.size());
    for (const PlacedLabel& l : labels) areas.push_back(&l.text_area);
    std::sort(areas.begin(), areas.end(), [](auto* a, auto* b) { return a->y < b->y; });
    // A sweep down the page. `across` holds the areas met so far that reach
    // below the top of the one looked at, by their left edge, with their
    // right edge. None of them overlaps another, so across the page they
    // lie side by side: only the neighbours of a new area can overlap it.
    using Across = std::multimap<double, double>;
    Across across;
    using Bottom = std::pair<double, Across::iterator>;
    // Turned round, because priority_queue puts the greatest on top and the sweep needs the area
    // that ends first.
    auto lower = [](const Bottom& a, const Bottom& b) { return a.first > b.first; };
    std::priority_queue<Bottom, std::vector<Bottom>, decltype(lower)> bottoms(lower);
    for (const LabelRect* r : areas) {
        // Areas that end above the new one must go before the neighbours are looked at, or labels
        // in different rows would seem to collide. The stored iterators stay valid because a
        // multimap keeps them through other insertions and erasures.
        while (!bottoms.empty() && bottoms.top().first <= r->y + SAME_SPOT) {
            across.erase(bottoms.top().second);
            bottoms.pop();
        }
        const double right = r->x + r->width;
        auto next = across.lower_bound(r->x);
        if (next != across.end() && next->first < right - SAME_SPOT) return true;
        // With an area from 0 to 100 in across, a new one starting at 100 only touches it and
        // passes; one starting at 90 overlaps.
        if (next != across.begin() && std::prev(next)->second > r->x + SAME_SPOT) return true;
        bottoms.push({r->y + r->height, across.emplace(r->x, right)});
    }
    return false;
}

std::vector<std::string> close_sheet_names(std::string_view wanted, const std::vector<std::string>& names,
                                           std::size_t count) {
    std::string typed = normalised_sheet_name(wanted);
    std::string_view part = typed;
    // The last word is taken as the part: "acme 5160" also finds names containing "5160", however
    // different the brand.
    if (auto blank = part.rfind(' '); blank != std::string_view::npos) part.remove_prefix(blank + 1);
    // A third of the typed length may differ, but at least 2: twelve characters allow 4 edits.
    std::size_t near = std::max<std::size_t>(2, typed.size() / 3);

    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& name : names) {
        std::string candidate = normalised_sheet_name(name);
        std::size_t distance = edit_distance(typed, candidate);
        // A part of one character would match far too many names.
        bool contains_part = part.size() >= 2 && candidate.find(part) != std::string::npos;
        if (distance <= near || contains_part) found.emplace_back(distance, name);
    }
    // Nearest first, then by name. Equal names have equal distances, so they end up side by side,
    // which unique relies on; count is applied only after that.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(), [](auto& a, auto& b) { return a.second == b.second; }),
                found.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found.size() && out.size() < count; ++i) out.push_back(found[i].second);
    return out;
}

}  // namespace kva::platform
