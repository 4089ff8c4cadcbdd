#pragma once
// Form letters: reading a letter file, checking its placeholders, and
// printing it for one name through the printer channel.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "namefile/name_record.h"
#include "platform/disk/disk.h"
#include "printing/letter_format.h"
#include "printing/printer_channel.h"
#include "printing/record_printout.h"

namespace kva::printing {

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

// A line of the letter is longer than MAX_LETTER_LINE while it is
// printed: the letter changed since it was checked.
struct LetterTooLong : ReadFailure {
    LetterTooLong() : ReadFailure(0, "letter line too long") {}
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

// Makes the letter ready for the next letter of a printout: opened on
// disk when it is not open, else taken back to its start. A failure to
// read throws ReadFailure, a line too long LetterTooLong; the letter is
// then closed, to be read afresh.
void ready_letter(platform::Disk& disk, OpenLetter& letter, const std::string& file_name);

// Prints the ready letter for r, with the placeholders filled in, the
// margin in front of each line and a form feed at the end; go_on is asked
// after each line and false stops it there, without the form feed. True
// when printed to its end. The letter stays open for the next letter. A
// failure to read throws as ready_letter does, a printer failure
// DeviceError (the letter is closed then too).
bool merge_letter(PrinterChannel& ch, OpenLetter& letter, const namefile::NameRecord& r, const LetterLayout& layout,
                  const GoOn& go_on);

}  // namespace kva::printing
