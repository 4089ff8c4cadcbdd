#include "kvatool/charsets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/shared/cp437.h"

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

// Whether the whole of a regular file is UTF-8, read from its start in
// chunks; the file is left at its start again. Nothing for a file that
// cannot be read so (a pipe).
std::optional<bool> whole_file_is_utf8(int fd) {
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
    return valid && tail.empty();
}

}  // namespace

bool valid_utf8_but_tail(std::string_view text, std::size_t& cut) {
    cut = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {  // ASCII, most of any file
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
        std::optional<bool> utf8;
        if (!raw_ended_) utf8 = whole_file_is_utf8(fd_);
        if (utf8 && !raw_ended_ && ::lseek(fd_, static_cast<off_t>(raw_.size()), SEEK_SET) < 0)
            throw ReadError{errno};
        std::size_t cut = 0;
        if (!utf8) utf8 = valid_utf8_but_tail(raw_, cut) && (!raw_ended_ || cut == 0);
        if (!*utf8) {
            charset_ = "WINDOWS-1252";
            guessed_ = true;
        }
    }
    if (charset_ != "UTF-8") {
        converter_ = ::iconv_open("UTF-8", charset_.c_str());
        if (converter_ == reinterpret_cast<iconv_t>(-1))
            throw CharsetError("the character set \"" + charset_ + "\" is not known (iconv -l lists those that are)");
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

// Converts the next chunk into ready_; false at the end of the text.
bool CsvText::convert_more() {
    raw_.erase(0, raw_at_);
    raw_at_ = 0;
    const std::size_t kept = raw_.size();
    raw_.resize(kept + CHUNK_BYTES);
    std::size_t got = 0;
    if (!raw_ended_) {
        got = read_fd(fd_, raw_.data() + kept, CHUNK_BYTES);
        raw_ended_ = got == 0;
    }
    raw_.resize(kept + got);
    if (raw_.empty()) return false;
    ready_.assign(raw_.size() * 4 + 16, '\0');
    char* in = raw_.data();
    std::size_t in_left = raw_.size();
    char* out = ready_.data();
    std::size_t out_left = ready_.size();
    while (in_left > 0) {
        if (::iconv(converter_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == EINVAL && !raw_ended_) break;  // a character cut off: the rest comes with the next chunk
        if (errno == E2BIG) break;
        // A byte that is no character of the set (or one cut off at the end):
        // the replacement character, which becomes '?' and is told.
        if (out_left < 3) break;
        std::memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
        out_left -= 3;
        ++in;
        --in_left;
    }
    ready_.resize(ready_.size() - out_left);
    ready_at_ = 0;
    raw_at_ = raw_.size() - in_left;
    return !ready_.empty() || in_left > 0;
}

std::size_t CsvText::read(char* buffer, std::size_t size) {
    if (converter_ == reinterpret_cast<iconv_t>(-1)) return read_raw(buffer, size);
    while (ready_at_ == ready_.size()) {
        if (!convert_more()) return 0;
        if (ready_.empty() && raw_ended_) return 0;
    }
    const std::size_t n = std::min(size, ready_.size() - ready_at_);
    std::memcpy(buffer, ready_.data() + ready_at_, n);
    ready_at_ += n;
    return n;
}

}  // namespace kva::kvatool
