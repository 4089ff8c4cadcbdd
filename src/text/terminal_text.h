#pragma once
// Text from outside (a path, a setting's value, a server's reason) made
// safe for a terminal before it is written there as a message: control
// characters (C0 but the line end, DEL, C1), the bidi controls U+202A to
// U+202E and U+2066 to U+2069, and bytes that are not valid UTF-8 become
// "\xHH", one for each byte, so that no Esc or other control sequence
// reaches the terminal. Everything else is kept.
#include <streambuf>
#include <string>
#include <string_view>

namespace kva::platform {

// A line end is kept for a message of lines, and escaped too for a text
// that must stay on the one line of a message (a path, a header).
enum class LineEnds { kept, escaped };
std::string terminal_text(std::string_view utf8, LineEnds line_ends = LineEnds::kept);

// The same on a stream, as its bytes pass: what is written through it
// reaches `to` made safe. A character split between two writes is held
// until its last byte comes; one left unfinished is escaped when the
// filter is flushed for good (finish, or when it goes).
class TerminalTextFilter : public std::streambuf {
public:
    explicit TerminalTextFilter(std::streambuf* to) : to_(to) {}
    ~TerminalTextFilter() override { finish(); }
    TerminalTextFilter(const TerminalTextFilter&) = delete;
    TerminalTextFilter& operator=(const TerminalTextFilter&) = delete;

    // Writes what is held, an unfinished character escaped, and flushes.
    void finish();

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    std::streambuf* to_;
    std::string held_;  // the first bytes of a character not yet complete
};

}  // namespace kva::platform
