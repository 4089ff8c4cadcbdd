#pragma once
// The words of a line: the runs between blanks, never an empty one. The one
// split both programs use for names, places and address lines.
#include <string>
#include <string_view>
#include <vector>

namespace kva::platform {

// The words of line, split at any of the bytes in blanks.
inline std::vector<std::string> words_of(std::string_view line, std::string_view blanks = " ") {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(blanks, at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(blanks, start);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

}  // namespace kva::platform
