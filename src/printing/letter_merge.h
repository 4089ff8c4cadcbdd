#pragma once
// Form letters: reading a letter file, counting its placeholders, and
// printing it for one name.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/disk.h"

namespace kva { struct Session; }

namespace kva::printing {

constexpr std::string_view BLANK_WORD = "BLANK";
constexpr int MAX_LETTER_LINE = 127;

// Reads the lines of a letter file. A line ends at a carriage return; a
// line feed right after it belongs to the line end, any other line feed is
// a character of the line. Null bytes are skipped. The file ends at its
// end or at the first Ctrl-Z.
class LetterReader {
public:
    enum class Line { read, end, too_long };

    explicit LetterReader(platform::TextFile& file) : file_(file) {}
    // The next line into line. too_long as soon as a line has more than
    // MAX_LETTER_LINE characters (line then holds the first of them); the
    // reader should not be used after that.
    Line next(std::string& line);

private:
    bool fill();

    platform::TextFile& file_;
    char buffer_[4096];
    std::size_t at_ = 0, size_ = 0;
    bool after_cr_ = false;
    bool ended_ = false;
};

// The placeholders in a line, counted from the left without overlap.
int count_blanks(std::string_view line);

struct LetterCheck {
    bool too_long = false;  // a line of more than MAX_LETTER_LINE characters
    int blank_count = 0;
};
// Reads the whole file (from its start) and counts its placeholders.
// Disk failures throw DeviceError.
LetterCheck check_letter(platform::TextFile& file);

struct LetterLayout {
    std::string file_name;     // the letter file
    std::string lines_to_use;  // one digit per placeholder, in letter order
    int margin = 0;
};

// A letter up to this size is read once for all the letters of one
// printout; a bigger one is read again for each letter.
constexpr std::size_t MAX_LETTER_KEPT = 256 * 1024;

// A line of a letter kept in memory, and whether a placeholder stands in
// it (most lines have none and are printed as they are).
struct KeptLine {
    std::string text;
    bool has_blank = false;
};

// The letter of a printout: its lines, or its file open between letters.
// Closed, it is read afresh for the next letter.
struct OpenLetter {
    std::optional<std::vector<KeptLine>> lines;
    std::unique_ptr<platform::TextFile> file;
    bool is_open() const { return lines || file; }
    void close() {
        lines.reset();
        file.reset();
    }
};

// Reads the name at current_pos and prints the letter for it, with the
// placeholders filled in and a form feed at the end; Esc after any line
// stops it without the form feed. Sets print_stopped. The letter stays
// open for the next letter.
void merge_letter(Session& s, OpenLetter& letter, const LetterLayout& layout);

}  // namespace kva::printing
