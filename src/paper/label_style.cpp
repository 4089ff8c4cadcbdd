/*
 * Turns the raw label settings into a LabelStyle. label_settings_from_environment gathers the
 * strings; label_style goes through them one after another and hands the font, offset and start to
 * the parsers, while the yes/no kind of setting is compared in place. The parsers write no
 * messages: label_style words them. It begins with a default style and changes a field only once
 * its value has been accepted, so a refused setting leaves the default standing.
 */
#include "paper/label_style.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/decimal.h"

namespace kva::platform {

namespace {


// A font name as fontconfig may be given it: printable ASCII and UTF-8
// letters, no control bytes.
bool fit_font_name(std::string_view name) {
    // Counts bytes, not letters. label_style passes the whole setting, so a size at its end counts
    // too.
    if (name.size() > MAX_FONT_NAME) return false;
    for (char c : name) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and fail the test
        // below; the cast keeps such letters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// A number and the unit after it ("1.5mm", "-0.04in", "2"): the number,
// and the unit ("" when there is none); nothing for anything else.
struct Measure {
    double value = 0;
    // A view into the measured text, good only as long as that text lives.
    std::string_view unit;
};

// Whatever follows the number is the unit and must match exactly: "1.5mm" gives 1.5 and "mm",
// while "1.5MM" gives nothing.
std::optional<Measure> measure(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::optional<Decimal> number = read_decimal(text);
    // A NaN has to stop here: it would pass the limit in page_offset, as every > comparison with
    // it is false.
    if (!number || number->out_of_range || !std::isfinite(number->value)) return std::nullopt;
    Measure m{number->value, text.substr(number->length)};
    if (!m.unit.empty() && m.unit != "mm" && m.unit != "in") return std::nullopt;
    return m;
}

// Every unit but "in" counts as millimetres, even an empty one, so the caller settles the unit
// first. 1in gives 72 points.
double points_of(const Measure& m, std::string_view unit) {
    return unit == "in" ? m.value * 72 : m.value * 72 / 25.4;
}

// Blanks around a text cut off.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Adds a line to the problems told.
void tell(std::string& problem, const std::string& line) { problem += (problem.empty() ? "" : "\n") + line; }

}  // namespace

LabelSettings label_settings_from_environment() {
    // The order must follow the fields of LabelSettings: all are const char*, so two swapped
    // entries would still compile. The strings belong to the environment, and a later change to it
    // may invalidate them.
    return {std::getenv("KORVELLA_LABEL_FONT"),     std::getenv("KORVELLA_LABEL_BLANK_LINES"),
            std::getenv("KORVELLA_LABEL_START"),    std::getenv("KORVELLA_ENVELOPE"),
            std::getenv("KORVELLA_RETURN_ADDRESS"), std::getenv("KORVELLA_COUNTRY"),
            std::getenv("KORVELLA_LABEL_OFFSET"),   std::getenv("KORVELLA_LABEL_OUTLINES")};
}

std::optional<PageOffset> page_offset(std::string_view text) {
    // The first comma divides the two. With a decimal comma, "1,5mm,2mm", Y would be "5mm,2mm",
    // whose unit is refused.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<Measure> x = measure(trimmed(text.substr(0, comma)));
    const std::optional<Measure> y = measure(trimmed(text.substr(comma + 1)));
    if (!x || !y) return std::nullopt;
    // One unit after the last number serves both; a number without any
    // unit could be either.
    const std::string_view x_unit = x->unit.empty() ? y->unit : x->unit;
    // X may borrow Y's unit, but not the other way round: "1,-0.5mm" is accepted, "1mm,2" is not.
    if (x_unit.empty() || y->unit.empty()) return std::nullopt;
    const PageOffset offset{points_of(*x, x_unit), points_of(*y, y->unit)};
    // Compared in points, so one limit serves both units and both directions: "1in,0in" gives 72
    // and passes, "-2in,0in" gives -144 and is refused.
    if (std::fabs(offset.x) > MOST_OFFSET || std::fabs(offset.y) > MOST_OFFSET) return std::nullopt;
    return offset;
}

// Splits at the last blank and takes the last word as a size only if all of it is a number. "Sans
// 10pt" therefore stays whole as a family, with size 0. The range is left to label_style.
FontSetting font_setting(std::string_view text) {
    text = trimmed(text);
    const std::size_t blank = text.rfind(' ');
    const std::size_t from = blank == std::string_view::npos ? 0 : blank + 1;
    const std::string_view last = text.substr(from);
    const std::optional<Decimal> number = read_decimal(last);
    if (number && number->length == last.size() && !number->out_of_range && std::isfinite(number->value))
        return {std::string(trimmed(text.substr(0, from))), number->value};
    return {std::string(text), 0};
}

std::optional<int> label_number(std::string_view text) {
    // Five digits keep atoi well inside an int, and the digit test refuses the signs and leading
    // blanks atoi would accept. "007" is 7.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int n = std::atoi(std::string(text).c_str());
    if (n < 1) return std::nullopt;
    return n;
}

LabelStyle label_style(const LabelSettings& settings, std::string& start_problem, std::string& problem) {
    LabelStyle style;
    if (is_set(settings.font)) {
        const FontSetting font = font_setting(settings.font);
        // Blanks alone, or a bare "0", leave neither a family nor a size and are refused here.
        if (!fit_font_name(settings.font) || (font.family.empty() && font.size == 0)) {
            tell(problem, std::string("KORVELLA_LABEL_FONT is not a font name; ") + DEFAULT_LABEL_FONT + " was used");
        } else {
            if (!font.family.empty()) style.font = font.family;
            // Family and size are judged apart: "DejaVu Serif 100" keeps the family, leaves
            // font_size at 0 and reports the size.
            const bool in_range = font.size >= FONT_SIZE_RANGE[0] && font.size <= FONT_SIZE_RANGE[1];
            if (in_range) style.font_size = font.size;
            // Size 0 also stands for no size named, so it brings no message.
            if (font.size != 0 && !in_range) {
                tell(problem, "KORVELLA_LABEL_FONT: a size of 4 to 72 points; the size that fits was used");
            }
        }
    }
    if (is_set(settings.offset)) {
        if (std::optional<PageOffset> offset = page_offset(settings.offset)) {
            style.offset_x = offset->x;
            style.offset_y = offset->y;
        } else {
            tell(problem, "KORVELLA_LABEL_OFFSET is not X,Y in mm or in (such as 1mm,-0.5mm), at most 1 in; "
                          "the pages were not moved");
        }
    }
    if (is_set(settings.outlines)) {
        const std::string_view value = settings.outlines;
        if (value == "yes") {
            style.outlines = true;
        } else if (value != "no") {
            tell(problem, "KORVELLA_LABEL_OUTLINES is neither yes nor no; no outlines were drawn");
        }
    }
    if (is_set(settings.blank_lines)) {
        const std::string_view value = settings.blank_lines;
        // Closing up is the default already, so "close" needs no action and is tested just to keep
        // it from being reported.
        if (value == "keep") {
            style.close_up_blank_lines = false;
        } else if (value != "close") {
            tell(problem, "KORVELLA_LABEL_BLANK_LINES is neither keep nor close; empty lines were closed up");
        }
    }
    if (is_set(settings.start)) {
        if (std::optional<int> n = label_number(settings.start)) {
            style.first_label = *n;
        } else {
            // first_label is still 1 here, so a caller must look at start_problem before it uses
            // the style.
            start_problem = "KORVELLA_LABEL_START is not a label number (1 is the first label of a sheet)";
        }
    }
    return style;
}

}  // namespace kva::platform
