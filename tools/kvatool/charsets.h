#pragma once
// The character set of a CSV file, and its text as UTF-8 for CsvReader.
// UTF-8 (with or without a byte order mark) is read as it is, UTF-16 with
// a byte order mark and a named character set (iconv's names) are
// converted, and a file that is not valid UTF-8 is taken as Windows-1252,
// as spreadsheets on Windows save it. Memory stays bounded: a file is
// looked through once for the decision, a pipe decides on its first 64 KB.
#include <iconv.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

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

    struct ReadError {
        int error;
    };

private:
    std::size_t read_raw(char* buffer, std::size_t size);
    bool convert_more();

    int fd_;
    std::string charset_ = "UTF-8";
    bool guessed_ = false;
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    std::string raw_;        // bytes read, not yet converted
    std::size_t raw_at_ = 0;
    bool raw_ended_ = false;
    std::string ready_;      // UTF-8 not yet handed out
    std::size_t ready_at_ = 0;
};

// Whether text is valid UTF-8, but for a character cut off at its end
// (whose bytes are given in cut).
bool valid_utf8_but_tail(std::string_view text, std::size_t& cut);

}  // namespace kva::kvatool
