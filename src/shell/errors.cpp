#include "shell/errors.h"

#include <algorithm>
#include <optional>
#include <vector>
#include <string>

#include "platform/shared/device_problems.h"
#include "shell/layout.h"
#include "session.h"
#include "shell/text_and_sound.h"

namespace kva::shell {

namespace {

constexpr std::string_view SHORTENED = "...";

bool path_begins_at(std::string_view line, std::size_t at) {
    if (line[at] != '/') return false;
    return at == 0 || std::string_view(" \"'=:(|").find(line[at - 1]) != std::string_view::npos;
}

// Where the paths of a line are: from a '/' that begins a word to the next
// blank, without the punctuation that follows a path in a reason.
struct PathSpan {
    std::size_t at;
    std::size_t size;
};

std::vector<PathSpan> paths_in(std::string_view line) {
    std::vector<PathSpan> paths;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (!path_begins_at(line, at)) continue;
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        while (end > at + 1 && std::string_view(":,;.)\"'").find(line[end - 1]) != std::string_view::npos) --end;
        paths.push_back({at, end - at});
        at = end;
    }
    return paths;
}

// The path shortened by at least `excess` bytes when it can be: the most
// of its last folders that then fit, else its last name alone, which loses
// its middle when it must (its start and its end, ".pdf", kept).
std::string shortened_path(std::string_view path, std::size_t excess, bool cut_names) {
    std::string best(path);
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        std::string candidate = std::string(SHORTENED) + std::string(path.substr(slash));
        if (candidate.size() >= path.size()) continue;
        best = std::move(candidate);
        if (path.size() - best.size() >= excess) return best;
    }
    const std::size_t still = excess - std::min(excess, path.size() - best.size());
    const std::size_t name_at = best.rfind('/') + 1;
    const std::size_t name_size = best.size() - name_at;
    constexpr std::size_t KEPT = 4;
    if (!cut_names || still == 0 || name_size <= SHORTENED.size() + KEPT) return best;
    const std::size_t cut = std::min(still + SHORTENED.size(), name_size - KEPT);
    const std::size_t head = (name_size - cut) / 2;
    const std::size_t tail = name_size - cut - head;
    return best.substr(0, name_at) + best.substr(name_at, head) + std::string(SHORTENED) +
           best.substr(best.size() - tail);
}

}  // namespace

namespace {

// The line with its paths shortened, the longest first, until it fits.
std::string with_shorter_paths(std::string_view line, std::size_t width, bool cut_names) {
    std::string fitted(line);
    while (fitted.size() > width) {
        std::optional<PathSpan> longest;
        std::string shorter;
        for (const PathSpan& p : paths_in(fitted)) {
            if (longest && p.size <= longest->size) continue;
            std::string candidate =
                shortened_path(std::string_view(fitted).substr(p.at, p.size), fitted.size() - width, cut_names);
            if (candidate.size() >= p.size) continue;
            longest = p;
            shorter = std::move(candidate);
        }
        if (!longest) break;
        fitted.replace(longest->at, longest->size, shorter);
    }
    return fitted;
}

}  // namespace

// Folders go first; then the setting the line begins with ("KORVELLA_PRINTER:
// "), rather than any of the reason; then the middles of names. A line
// that still does not fit loses its end.
std::string fitted_cause(std::string_view line, std::size_t width) {
    std::string_view reason = line;
    if (const std::size_t colon = line.find(": "); line.starts_with("KORVELLA_") && colon != std::string_view::npos)
        reason.remove_prefix(colon + 2);
    std::string fitted;
    for (bool cut_names : {false, true}) {
        for (std::string_view text : {line, reason}) {
            fitted = with_shorter_paths(text, width, cut_names);
            if (fitted.size() <= width) return fitted;
        }
    }
    fitted = with_shorter_paths(line, width, true);
    fitted.resize(width);
    return fitted;
}

int message_for_error(int error_number) {
    switch (error_number) {
        case 53: return 60;
        case 58: return 66;
        case 61: return 61;
        case 70: return 62;
        case 71: return 63;
        case 72: return 64;
        default: break;
    }
    if (error_number < 80) return 65;
    if (error_number > 80) return error_number - 10;
    return 0;
}

void report_error(Session& s) {
    beep_error(s);
    int message = message_for_error(s.error_code);
    if (message != 0) {
        show_message(s, message);
        if (s.io.problems != nullptr) {
            if (std::optional<std::string> cause = s.io.problems->take_latest()) show_message_cause(s, *cause);
        }
        return;
    }
    // No condition uses 80; should one ever arrive, it goes to the printer.
    try {
        // Straight to the port, as a printout of its own line.
        auto& port = s.io.printer;
        if (!port.is_open()) port.open();
        port.write("Oops - Error " + std::to_string(s.error_code) + "  - Please notify Torvin !!\r\n");
        port.end_job();
    } catch (const platform::DeviceError&) {
        // Nothing more can be done for a failure while reporting a failure.
    }
}

void forget_device_causes(Session& s) {
    if (s.io.problems != nullptr) s.io.problems->take_latest();
}

}  // namespace kva::shell
