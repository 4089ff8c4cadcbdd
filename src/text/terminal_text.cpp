#include "text/terminal_text.h"

#include <cstdint>

#include "text/cp437.h"

namespace kva::platform {

namespace {

void append_hex(std::string& out, std::uint8_t byte) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0F];
}

// How many bytes a character that begins with `lead` has (1 for a byte
// that begins none).
std::size_t sequence_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Where the bytes that may still be the beginning of an unfinished
// character begin (the size when there are none).
std::size_t unfinished_from(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<std::uint8_t>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        return sequence_length(byte) > back ? size - back : size;
    }
    return size;
}

}  // namespace

std::string terminal_text(std::string_view utf8, LineEnds line_ends) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char d = utf8_char_at(utf8, i);
        const char32_t ch = d.ch.value_or(0);
        // The bidi embeddings, overrides and isolates can make a message
        // read otherwise than it is written.
        const bool bidi = (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
        const bool control = (ch < 0x20 && (ch != '\n' || line_ends == LineEnds::escaped)) || (ch >= 0x7F && ch < 0xA0) || bidi;
        if (!d.ch || control) {
            // A control character shows as its bytes; a stray byte too.
            for (std::size_t k = 0; k < d.length; ++k) append_hex(out, static_cast<std::uint8_t>(utf8[i + k]));
        } else {
            out.append(utf8.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

std::streamsize TerminalTextFilter::xsputn(const char* bytes, std::streamsize count) {
    held_.append(bytes, static_cast<std::size_t>(count));
    const std::size_t whole = unfinished_from(held_);
    if (whole > 0) {
        const std::string safe = terminal_text(std::string_view(held_).substr(0, whole));
        to_->sputn(safe.data(), static_cast<std::streamsize>(safe.size()));
        held_.erase(0, whole);
    }
    return count;
}

TerminalTextFilter::int_type TerminalTextFilter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
}

int TerminalTextFilter::sync() { return to_->pubsync(); }

void TerminalTextFilter::finish() {
    if (!held_.empty()) {
        const std::string safe = terminal_text(held_);
        to_->sputn(safe.data(), static_cast<std::streamsize>(safe.size()));
        held_.clear();
    }
    to_->pubsync();
}

}  // namespace kva::platform
