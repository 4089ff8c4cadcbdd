#include "kvatool/charsets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/cp437.h"

namespace kva::kvatool {

namespace {

constexpr std::size_t CHUNK_BYTES = 65536;

std::size_t read_fd(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw CsvText::ReadError{errno};
    }
}

// What a look through UTF-8 found: whether it is valid, but for a
// character cut off at its very end (cut).
struct Utf8Scan {
    bool valid;
    bool cut;
};

// Whether the whole of a regular file is UTF-8, read from its start in
// chunks; the file is left at its start again. Nothing for a file that
// cannot be read so (a pipe).
std::optional<Utf8Scan> scan_whole_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    std::string chunk;
    std::string tail;
    bool valid = true;
    for (;;) {
        chunk.resize(CHUNK_BYTES);
        const std::size_t got = read_fd(fd, chunk.data(), chunk.size());
        chunk.resize(got);
        if (got == 0) break;
        chunk.insert(0, tail);
        std::size_t cut = 0;
        if (!valid_utf8_but_tail(chunk, cut)) {
            valid = false;
            break;
        }
        tail = chunk.substr(chunk.size() - cut);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) throw CsvText::ReadError{errno};
    return Utf8Scan{valid, valid && !tail.empty()};
}

// The bytes a character set writes for text, from its initial state.
std::optional<std::size_t> encoded_size(const std::string& charset, std::string_view text) {
    iconv_t to = ::iconv_open(charset.c_str(), "UTF-8");
    if (to == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(text);
    char out[64];
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out;
    std::size_t out_left = sizeof out;
    const bool done = ::iconv(to, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
                      ::iconv(to, nullptr, nullptr, &out_at, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(to);
    if (!done) return std::nullopt;
    return sizeof out - out_left;
}

// The bytes of one code unit of a set: what a second line end adds to its
// text (a byte order mark or escape it writes first counts once).
std::size_t code_unit_bytes(const std::string& charset) {
    const auto one = encoded_size(charset, "\n"), two = encoded_size(charset, "\n\n");
    if (!one || !two || *two <= *one) return 1;
    const std::size_t unit = *two - *one;
    return unit == 2 || unit == 4 ? unit : 1;
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}  // namespace

bool starts_as_utf16(std::string_view start) { return start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF"); }

std::string utf8_of_start(std::string_view start) {
    if (!starts_as_utf16(start)) return std::string(start);
    iconv_t from = ::iconv_open("UTF-8", start.starts_with("\xFF") ? "UTF-16LE" : "UTF-16BE");
    if (from == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in(start.substr(2));
    std::string out(in.size() * 2 + 16, '\0');
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    ::iconv(from, &in_at, &in_left, &out_at, &out_left);  // up to the first character it cannot read
    ::iconv_close(from);
    out.resize(out.size() - out_left);
    return out;
}

bool valid_utf8_but_tail(std::string_view text, std::size_t& cut) {
    cut = 0;
    for (std::size_t at = 0; at < text.size();) {
        // ASCII, most of any file: eight bytes at a time while none has its
        // high bit set.
        std::uint64_t eight = 0;
        if (at + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + at, sizeof eight);
            if ((eight & 0x8080808080808080) == 0) {
                at += sizeof eight;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const platform::Utf8Char c = platform::utf8_char_at(text, at);
        if (!c.ch) {
            // A lead byte whose character runs past the end is cut off, not
            // wrong, when the bytes it has are right so far.
            const auto lead = static_cast<unsigned char>(text[at]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (lead >= 0xC2 && lead <= 0xF4 && at + length > text.size()) {
                bool follows = true;
                for (std::size_t k = at + 1; k < text.size(); ++k)
                    follows = follows && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
                if (follows) {
                    cut = text.size() - at;
                    return true;
                }
            }
            return false;
        }
        at += c.length;
    }
    return true;
}

CsvText::CsvText(int fd, const std::optional<std::string>& encoding, std::string start)
    : fd_(fd), raw_(std::move(start)) {
    // The start of the text decides: a byte order mark, or whether it is UTF-8.
    std::size_t got = raw_.size();
    raw_.resize(std::max(CHUNK_BYTES, got));
    while (got < raw_.size()) {
        const std::size_t more = read_fd(fd_, raw_.data() + got, raw_.size() - got);
        if (more == 0) break;
        got += more;
    }
    raw_.resize(got);
    raw_ended_ = got < CHUNK_BYTES;
    const auto starts = [&](std::string_view mark) { return std::string_view(raw_).starts_with(mark); };
    bool convert_utf8 = false;
    if (encoding) {
        charset_ = *encoding;
    } else if (starts("\xEF\xBB\xBF")) {
        charset_ = "UTF-8";
    } else if (starts("\xFF\xFE")) {
        charset_ = "UTF-16LE";
        raw_at_ = 2;
    } else if (starts("\xFE\xFF")) {
        charset_ = "UTF-16BE";
        raw_at_ = 2;
    } else {
        std::optional<Utf8Scan> utf8;
        if (!raw_ended_) utf8 = scan_whole_file(fd_);
        if (utf8 && !raw_ended_ && ::lseek(fd_, static_cast<off_t>(raw_.size()), SEEK_SET) < 0)
            throw ReadError{errno};
        std::size_t cut = 0;
        if (!utf8) {
            const bool valid = valid_utf8_but_tail(raw_, cut);
            utf8 = Utf8Scan{valid, valid && raw_ended_ && cut > 0};
        }
        if (!utf8->valid) {
            charset_ = "WINDOWS-1252";
            guessed_ = true;
        }
        // UTF-8 cut off inside its last character goes through iconv, which
        // leaves that character out and tells it.
        convert_utf8 = utf8->cut;
    }
    if (charset_ != "UTF-8" || convert_utf8) {
        converter_ = ::iconv_open("UTF-8", charset_.c_str());
        if (converter_ == reinterpret_cast<iconv_t>(-1))
            throw CharsetError("the character set \"" + charset_ + "\" is not known (iconv -l lists those that are)");
        unit_ = code_unit_bytes(charset_);
        // A UTF-8 byte order mark before text in a set of single bytes (a
        // file saved as UTF-8, or by a program that marks every file so).
        if (unit_ == 1 && std::string_view(raw_).starts_with(UTF8_BOM)) raw_at_ = UTF8_BOM.size();
    }
}

CsvText::~CsvText() {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter_);
}

std::size_t CsvText::read_raw(char* buffer, std::size_t size) {
    if (raw_at_ < raw_.size()) {
        const std::size_t n = std::min(size, raw_.size() - raw_at_);
        std::memcpy(buffer, raw_.data() + raw_at_, n);
        raw_at_ += n;
        return n;
    }
    if (raw_ended_) return 0;
    const std::size_t got = read_fd(fd_, buffer, size);
    raw_ended_ = got == 0;
    return got;
}

// Counts the line ends of text just converted, as CsvReader counts them:
// LF, CR LF and a lone CR are one each.
void CsvText::count_lines(std::string_view converted) {
    for (char c : converted) {
        if (c == '\r') {
            ++line_;
        } else if (c == '\n') {
            if (!after_cr_) ++line_;
        }
        after_cr_ = c == '\r';
    }
}

void CsvText::forget_before(long line) {
    while (!undecodable_lines_.empty() && undecodable_lines_.front() < line) undecodable_lines_.pop_front();
}

bool CsvText::undecodable_from(long first) {
    forget_before(first);
    return !undecodable_lines_.empty();
}

bool CsvText::undecodable_between(long first, long last) {
    forget_before(first);
    return !undecodable_lines_.empty() && undecodable_lines_.front() <= last;
}

// Converts what has been read and the next chunk into ready_; false only
// once the input has ended and all of it was handed out. A chunk may give
// no characters at all (only the escapes of a stateful set): ready_ is
// then empty, and the caller asks again.
bool CsvText::convert_more() {
    raw_.erase(0, raw_at_);
    raw_at_ = 0;
    const std::size_t kept = raw_.size();
    if (!raw_ended_) {
        raw_.resize(kept + CHUNK_BYTES);
        const std::size_t got = read_fd(fd_, raw_.data() + kept, CHUNK_BYTES);
        raw_ended_ = got == 0;
        raw_.resize(kept + got);
    }
    if (raw_.empty() && raw_ended_ && flushed_) return false;
    ready_.assign(raw_.size() * 4 + 16, '\0');
    ready_at_ = 0;
    char* in = raw_.data();
    std::size_t in_left = raw_.size();
    char* out = ready_.data();
    std::size_t out_left = ready_.size();
    char* counted = out;
    while (in_left > 0) {
        if (::iconv(converter_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;
        if (errno == EINVAL) {
            // A character cut off: the rest comes with the next chunk, or
            // the input ends inside it and it is left out.
            if (raw_ended_) {
                cut_off_ = true;
                in += in_left;
                in_left = 0;
            }
            break;
        }
        // A code unit that is no character of the set: the replacement
        // character, which becomes '?' and is told with its line.
        if (out_left < REPLACEMENT_CHARACTER.size()) break;
        count_lines(std::string_view(counted, static_cast<std::size_t>(out - counted)));
        if (undecodable_lines_.empty() || undecodable_lines_.back() != line_) undecodable_lines_.push_back(line_);
        std::memcpy(out, REPLACEMENT_CHARACTER.data(), REPLACEMENT_CHARACTER.size());
        out += REPLACEMENT_CHARACTER.size();
        out_left -= REPLACEMENT_CHARACTER.size();
        counted = out;
        const std::size_t skip = std::min(unit_, in_left);
        in += skip;
        in_left -= skip;
    }
    if (in_left == 0 && raw_ended_ && !flushed_) {
        // What a set holds back until it knows the next character.
        if (::iconv(converter_, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) flushed_ = true;
        else if (errno != E2BIG) flushed_ = true;
    }
    count_lines(std::string_view(counted, static_cast<std::size_t>(out - counted)));
    ready_.resize(ready_.size() - out_left);
    raw_at_ = raw_.size() - in_left;
    // The byte order mark of the set's own form, at the start of the text.
    if (!converted_any_ && !ready_.empty()) {
        converted_any_ = true;
        if (std::string_view(ready_).starts_with(UTF8_BOM)) ready_at_ = UTF8_BOM.size();
    }
    return true;
}

std::size_t CsvText::read(char* buffer, std::size_t size) {
    if (converter_ == reinterpret_cast<iconv_t>(-1)) return read_raw(buffer, size);
    while (ready_at_ == ready_.size())
        if (!convert_more()) return 0;
    const std::size_t n = std::min(size, ready_.size() - ready_at_);
    std::memcpy(buffer, ready_.data() + ready_at_, n);
    ready_at_ += n;
    return n;
}

}  // namespace kva::kvatool
