#include "paper/label_style.h"

#include <cstdlib>
#include <cstring>

namespace kva::platform {

namespace {

bool is_set(const char* setting) { return setting != nullptr && *setting != '\0'; }

// A font name as fontconfig may be given it: printable ASCII and UTF-8
// letters, no control bytes.
bool fit_font_name(std::string_view name) {
    if (name.size() > MAX_FONT_NAME) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// Adds a line to the problems told.
void tell(std::string& problem, const std::string& line) { problem += (problem.empty() ? "" : "\n") + line; }

}  // namespace

LabelSettings label_settings_from_environment() {
    return {std::getenv("KORVELLA_LABEL_FONT"),     std::getenv("KORVELLA_LABEL_BLANK_LINES"),
            std::getenv("KORVELLA_LABEL_START"),    std::getenv("KORVELLA_ENVELOPE"),
            std::getenv("KORVELLA_RETURN_ADDRESS"), std::getenv("KORVELLA_COUNTRY")};
}

std::optional<int> label_number(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int n = std::atoi(std::string(text).c_str());
    if (n < 1) return std::nullopt;
    return n;
}

LabelStyle label_style(const LabelSettings& settings, std::string& start_problem, std::string& problem) {
    LabelStyle style;
    if (is_set(settings.font)) {
        if (fit_font_name(settings.font)) {
            style.font = settings.font;
        } else {
            tell(problem, std::string("KORVELLA_LABEL_FONT is not a font name; ") + DEFAULT_LABEL_FONT + " was used");
        }
    }
    if (is_set(settings.blank_lines)) {
        const std::string_view value = settings.blank_lines;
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
            start_problem = "KORVELLA_LABEL_START is not a label number (1 is the first label of a sheet)";
        }
    }
    return style;
}

}  // namespace kva::platform
