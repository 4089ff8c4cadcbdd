/*
 * Runs poppler's pdftotext as a shell command, catches what it prints and either returns that text
 * or turns its bounding-box HTML into pages and words. Both readers go through one pipe helper, so
 * a command that prints nothing shows up as empty text or as an empty list of pages. The scratch
 * folder is apart from that: it makes a folder of its own, hands out paths in it and removes it
 * with its contents when the object goes.
 */
#pragma once
// Reading back PDF files in tests, with poppler's pdftotext: the text as
// laid out, and every word with its page and box (pdftotext -bbox), in
// points from the top left of the page. Also a scratch folder.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace kva::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kva-pdf-XXXXXX").string();
        // mkdtemp overwrites the six X's in the string it is given, so the pattern must be a
        // writable copy.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no set order; sorting lets a test compare against a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// Only standard output is caught, and the exit status is dropped: a command that cannot be run
// looks like one that printed nothing.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline std::string layout_text(const std::string& pdf) { return output_of("pdftotext -layout '" + pdf + "' -"); }

struct Word {
    int page = 0;  // from 0
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;
};

struct Bboxes {
    std::vector<std::pair<double, double>> pages;  // width, height
    std::vector<Word> words;

    // Gives the first match in the order pdftotext listed the words. The pointer goes into
    // `words`, so it holds only while that vector is neither changed nor gone.
    const Word* find(const std::string& text) const {
        for (const Word& w : words)
            if (w.text == text) return &w;
        return nullptr;
    }
    std::vector<Word> on_page(int page) const {
        std::vector<Word> out;
        for (const Word& w : words)
            if (w.page == page) out.push_back(w);
        return out;
    }
};

// Goes through the HTML line by line. A word carries no page number there, so it belongs to the
// last page line seen: after the second one pages.size() is 2 and the words that follow get page
// 1. The text is kept as the HTML has it, with no entity decoded.
inline Bboxes bboxes(const std::string& pdf) {
    Bboxes b;
    std::string html = output_of("pdftotext -bbox '" + pdf + "' -");
    std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::size_t start = 0;
    while (start < html.size()) {
        std::size_t end = html.find('\n', start);
        // A last line without a newline runs to the end of the text; start then lands past the
        // size and the loop ends.
        if (end == std::string::npos) end = html.size();
        std::string line = html.substr(start, end - start);
        std::smatch m;
        if (std::regex_search(line, m, page)) {
            b.pages.emplace_back(std::stod(m[1]), std::stod(m[2]));
        } else if (std::regex_search(line, m, word)) {
            b.words.push_back({static_cast<int>(b.pages.size()) - 1, std::stod(m[1]), std::stod(m[2]),
                               std::stod(m[3]), std::stod(m[4]), m[5]});
        }
        start = end + 1;
    }
    return b;
}

}  // namespace kva::test
