#pragma once
// The character set of a CSV file, and its text as UTF-8 for CsvReader.
// UTF-8 (with or without a byte order mark) is read as it is, UTF-16 with
// a byte order mark and a named character set (iconv's names) are
// converted, and a file that is not valid UTF-8 is taken as Windows-1252,
// as spreadsheets on Windows save it. Memory stays bounded: a file is
// looked through once for the decision, a pipe decides on its first 64 KB.
//
// A byte order mark is dropped whatever the set: that of the set's own
// form, and a UTF-8 one before text in a set of single bytes. Converted
// text that is not valid in its set gives U+FFFD for each code unit that
// cannot be read (two bytes of UTF-16, four of UTF-32, one otherwise), and
// the lines where that happened are kept for the notes; a character cut
// off at the very end of the input is left out and told by cut_off().
// Only the end of the input ends the text: a piece of it that gives no
// characters (the escapes of a stateful set) is read past.
#include <iconv.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kva::kvatool {

// A character set iconv does not know; what() says which.
struct CharsetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CsvText {
public:
    // fd: the open CSV; encoding: the name given with --encoding, if any;
    // start: the bytes of its start already read from fd, if any. Throws
    // CharsetError for a name iconv does not know, and ReadError (the
    // errno) when the file cannot be read.
    CsvText(int fd, const std::optional<std::string>& encoding, std::string start = {});
    ~CsvText();
    CsvText(const CsvText&) = delete;
    CsvText& operator=(const CsvText&) = delete;

    // Fills buffer with the next UTF-8 bytes; 0 at the end.
    std::size_t read(char* buffer, std::size_t size);

    // The character set read: "UTF-8", "UTF-16LE", "WINDOWS-1252", ...
    const std::string& charset() const { return charset_; }
    // The set was not named and the text is not UTF-8: it is read as
    // Windows-1252.
    bool guessed() const { return guessed_; }
    // Whether bytes that are not valid in the set were met on a line from
    // first to last (of the text handed out, counted as CsvReader counts
    // them). The lines before first are forgotten, so rows are to be asked
    // about in their order.
    bool undecodable_between(long first, long last);
    // Whether any line from first on holds such characters (forgetting
    // those before it): when none does, no row from there needs its last
    // line counted.
    bool undecodable_from(long first);
    // Forgets the lines before line (for rows that are not asked about).
    void forget_before(long line);
    // The input ended inside a character, whose bytes were left out.
    bool cut_off() const { return cut_off_; }

    struct ReadError {
        int error;
    };

private:
    std::size_t read_raw(char* buffer, std::size_t size);
    bool convert_more();
    void count_lines(std::string_view converted);

    int fd_;
    std::string charset_ = "UTF-8";
    bool guessed_ = false;
    std::size_t unit_ = 1;   // the bytes of one code unit of the set
    bool cut_off_ = false;
    bool flushed_ = false;   // the converter has been told the input ended
    bool converted_any_ = false;
    long line_ = 1;          // the line of the next byte converted
    bool after_cr_ = false;  // the last byte converted was a CR
    std::deque<long> undecodable_lines_;
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    std::string raw_;        // bytes read, not yet converted
    std::size_t raw_at_ = 0;
    bool raw_ended_ = false;
    std::string ready_;      // UTF-8 not yet handed out
    std::size_t ready_at_ = 0;
};

// What CsvText gives for a code unit it cannot read: U+FFFD.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Whether text is valid UTF-8, but for a character cut off at its end
// (whose bytes are given in cut).
bool valid_utf8_but_tail(std::string_view text, std::size_t& cut);

// The start of a file as UTF-8, by its byte order mark: UTF-16 is decoded
// up to its first character that cannot be read, anything else is given
// as it is (to tell a vCard by its first line whatever its form).
std::string utf8_of_start(std::string_view start);
// Whether the start has the byte order mark of UTF-16.
bool starts_as_utf16(std::string_view start);

}  // namespace kva::kvatool
