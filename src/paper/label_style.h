#pragma once
// How label blocks are set on label sheets and envelopes, and the settings
// that choose it: the label font and its size, whether empty address lines
// are closed up, the label of the first sheet to begin on, the envelope,
// how far the pages are moved for a printer that feeds off true, and
// whether the labels' outlines are drawn.
#include <optional>
#include <string>
#include <string_view>

namespace kva::platform {

// True for a setting that is there and not empty.
inline bool is_set(const char* setting) { return setting != nullptr && *setting != '\0'; }

// Sheets and envelopes are set in a proportional sans serif; the line
// printer's pages keep their fixed grid.
constexpr const char* DEFAULT_LABEL_FONT = "DejaVu Sans";
// The longest font name taken from a setting.
constexpr std::size_t MAX_FONT_NAME = 200;
// Label text is set at the largest size up to MOST_LABEL_SIZE (points) at
// which every label of the printout holds its lines, never below
// LEAST_LABEL_SIZE (a line still too wide is drawn narrower). A size named
// with the font lies between FONT_SIZE_RANGE's ends.
constexpr double MOST_LABEL_SIZE = 12;
constexpr double LEAST_LABEL_SIZE = 6;
constexpr double FONT_SIZE_RANGE[2] = {4, 72};
// The most an offset may move the pages (1 inch): more is no feed off true.
constexpr double MOST_OFFSET = 72;

struct LabelStyle {
    std::string font = DEFAULT_LABEL_FONT;  // a fontconfig family, "DejaVu Serif"
    double font_size = 0;                   // points; 0: the largest that fits
    bool close_up_blank_lines = true;       // an empty line between filled ones goes
    int first_label = 1;                    // of the first sheet, from 1
    double offset_x = 0;                    // points every page is moved right
    double offset_y = 0;                    // and down
    bool outlines = false;                  // each label's outline under it
    bool centres = false;                   // a cross at each label's centre
};

// Points to move the pages by.
struct PageOffset {
    double x = 0;
    double y = 0;
};

// The label settings as set, each nullptr when unset.
struct LabelSettings {
    const char* font = nullptr;            // KORVELLA_LABEL_FONT
    const char* blank_lines = nullptr;     // KORVELLA_LABEL_BLANK_LINES: "keep", or closed up
    const char* start = nullptr;           // KORVELLA_LABEL_START: the first label
    const char* envelope = nullptr;        // KORVELLA_ENVELOPE: "#10", "DL", ...
    const char* return_address = nullptr;  // KORVELLA_RETURN_ADDRESS: a text file
    const char* country = nullptr;         // KORVELLA_COUNTRY: "US", "DE", ...
    const char* offset = nullptr;          // KORVELLA_LABEL_OFFSET: "X,Y", "1mm,-0.5mm"
    const char* outlines = nullptr;        // KORVELLA_LABEL_OUTLINES: "yes"
};

LabelSettings label_settings_from_environment();

// The label number a text names: 1 to 99999, digits only; nothing else.
std::optional<int> label_number(std::string_view text);

// "X,Y" in millimetres or inches: "1.5mm,-0.5mm", "0.04in,0in", or one
// unit after both ("1,-0.5mm"); positive X moves right, positive Y down.
// Each at most MOST_OFFSET. Nothing for anything else.
std::optional<PageOffset> page_offset(std::string_view text);

// A font setting split into the family and a size at its end ("DejaVu
// Sans 10": "DejaVu Sans" and 10; "10" alone: no family, the default's);
// size 0 when none is named.
struct FontSetting {
    std::string family;
    double size = 0;
};
FontSetting font_setting(std::string_view text);

// The style the settings give. A start that is not a label number, or a
// blank-lines setting other than "keep" or "close", an offset or an
// outlines setting not understood, is told in problem
// (a start problem stops label blocks: they would go to the wrong labels;
// other problems are lines of problem, and the default is used).
LabelStyle label_style(const LabelSettings& settings, std::string& start_problem, std::string& problem);

}  // namespace kva::platform
