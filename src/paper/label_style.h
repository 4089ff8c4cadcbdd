#pragma once
// How label blocks are set on label sheets and envelopes, and the settings
// that choose it: the label font, whether empty address lines are closed
// up, the label of the first sheet to begin on, and the envelope.
#include <optional>
#include <string>
#include <string_view>

namespace kva::platform {

// Sheets and envelopes are set in a proportional sans serif; the line
// printer's pages keep their fixed grid.
constexpr const char* DEFAULT_LABEL_FONT = "DejaVu Sans";
// The longest font name taken from a setting.
constexpr std::size_t MAX_FONT_NAME = 200;

struct LabelStyle {
    std::string font = DEFAULT_LABEL_FONT;  // a fontconfig family, "DejaVu Serif"
    bool close_up_blank_lines = true;       // an empty line between filled ones goes
    int first_label = 1;                    // of the first sheet, from 1
};

// The label settings as set, each nullptr when unset.
struct LabelSettings {
    const char* font = nullptr;            // KORVELLA_LABEL_FONT
    const char* blank_lines = nullptr;     // KORVELLA_LABEL_BLANK_LINES: "keep", or closed up
    const char* start = nullptr;           // KORVELLA_LABEL_START: the first label
    const char* envelope = nullptr;        // KORVELLA_ENVELOPE: "#10", "DL", ...
    const char* return_address = nullptr;  // KORVELLA_RETURN_ADDRESS: a text file
    const char* country = nullptr;         // KORVELLA_COUNTRY: "US", "DE", ...
};

LabelSettings label_settings_from_environment();

// The label number a text names: 1 to 99999, digits only; nothing else.
std::optional<int> label_number(std::string_view text);

// The style the settings give. A start that is not a label number, or a
// blank-lines setting other than "keep" or "close", is told in problem
// (a start problem stops label blocks: they would go to the wrong labels;
// other problems are lines of problem, and the default is used).
LabelStyle label_style(const LabelSettings& settings, std::string& start_problem, std::string& problem);

}  // namespace kva::platform
