#pragma once
// A sheet of labels as its template describes it, and where its labels lie
// on the page. Plain geometry in points (1/72 inch), origin at the top left
// of the page; nothing here reads files or draws.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

enum class LabelShape { rectangle, round, ellipse, cd };

struct LabelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// nx × ny labels, the first at (x0, y0), the next ones dx and dy apart.
struct LabelLayout {
    int nx = 1;
    int ny = 1;
    double x0 = 0;
    double y0 = 0;
    double dx = 0;
    double dy = 0;
};

// One kind of label on a sheet and the layouts it is repeated in.
struct LabelKind {
    LabelShape shape = LabelShape::rectangle;
    double width = 0;   // for round and cd labels twice the radius
    double height = 0;
    double corner = 0;  // corner radius of a rectangle
    double hole = 0;    // radius of a cd label's hole
    double margin = 0;  // the template's inner margin
    std::vector<LabelLayout> layouts;
};

struct LabelSheet {
    std::string brand;
    std::string part;
    std::string description;
    std::string paper;          // the template's paper name ("A4", "US-Letter", "Other")
    std::string equivalent_of;  // the part this one shares its geometry with, or empty
    double page_width = 0;
    double page_height = 0;
    std::vector<LabelKind> kinds;
};

// A label on the page: its outline, and the area its lines are fitted into
// (inside the label's shape, an inner margin from its edge).
struct PlacedLabel {
    LabelShape shape = LabelShape::rectangle;
    LabelRect outline;
    LabelRect text_area;
    double corner = 0;
};

// The smallest inner margin text keeps from a label's edge (0.1 inch), so
// that a sheet fed a little off still has every line on its label.
constexpr double MIN_LABEL_MARGIN = 7.2;

// "2.625in", "63.5mm", "0.7cm", "181.4" (points), "12pt", "1pc" -> points.
// Nothing for anything else.
std::optional<double> parse_length(std::string_view text);

// "Avery 5160": the maker and the part.
std::string sheet_name(const LabelSheet& sheet);
// A name as typed, for comparing: letter case, blanks around and runs of
// blanks do not count ("  avery   5160 " is "avery 5160").
std::string normalised_sheet_name(std::string_view name);
// The name of a maker's part as normalised_sheet_name has it, by which
// sheets are found and sorted.
std::string sheet_key(std::string_view brand, std::string_view part);

// The most labels a page may hold; a template with more is not read (the
// largest sheets have a few hundred).
constexpr long long MAX_SHEET_LABELS = 10000;
// The smallest side a label may have (1 mm; the smallest real labels are
// 3 mm) and the largest a paper may have (5 m; real sheets are under half
// a metre). Anything beyond them is damage, not a sheet.
constexpr double MIN_LABEL_SIDE = 72 / 25.4;
constexpr double MAX_PAPER_SIDE = 5000 / 25.4 * 72;

// Why a sheet's template cannot be meant as it stands, in a few words for
// the user ("a label smaller than 1 mm"); empty when its sizes and counts
// are sound. Looks at the template only, so it is cheap before placing.
std::string sheet_fault(const LabelSheet& sheet);

// Every label of one page whose lines lie on the paper, left to right and
// top to bottom (labels whose tops lie within a point of each other count
// as one row). A label may overhang the paper's edge by less than its inner
// margin; one whose text area would fall off the paper, or has no room, is
// not used: what was printed there would be lost. A label that lies exactly
// on one of another layout (a template that repeats a layout) is the same
// label and counts once.
std::vector<PlacedLabel> placed_labels(const LabelSheet& sheet);

// True when the text areas of two of the labels overlap by more than a
// rounding error: what is printed on one would run into the other. Real
// sheets whose labels touch or overlap at their edges keep their text
// areas apart.
bool text_areas_overlap(const std::vector<PlacedLabel>& labels);

// Up to `count` names from `names` that look like `wanted`: the nearest by
// edit distance, and names that contain the typed part. Best first.
std::vector<std::string> close_sheet_names(std::string_view wanted, const std::vector<std::string>& names,
                                           std::size_t count = 5);

}  // namespace kva::platform
