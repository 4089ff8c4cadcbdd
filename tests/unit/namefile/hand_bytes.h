#pragma once
// Name files assembled by hand for tests: literal texts at literal byte
// offsets, independent of the code that encodes records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kva::test {

constexpr std::size_t REC = 256;

// Byte offset of record r (1-based).
constexpr std::size_t rec(int r) { return static_cast<std::size_t>(r - 1) * REC; }

struct HandFile {
    std::string bytes;

    HandFile& put(std::size_t offset, std::string_view text) {
        if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size(), '\0');
        bytes.replace(offset, text.size(), text);
        return *this;
    }
    HandFile& put_byte(std::size_t offset, std::uint8_t b) { return put(offset, std::string(1, static_cast<char>(b))); }
    // "NAME1.1" in bytes 248..254 of record r.
    HandFile& tag(int r) { return put(rec(r) + 247, "NAME1.1"); }
    // Index entry i (1..19) of index record r: slot as two literal bytes,
    // then the 5 + 6 key bytes exactly as given.
    HandFile& entry(int r, int i, std::uint8_t lo, std::uint8_t hi, std::string_view alpha5, std::string_view zip6) {
        std::size_t at = rec(r) + 13 * static_cast<std::size_t>(i - 1);
        put_byte(at, lo).put_byte(at + 1, hi);
        return put(at + 2, alpha5).put(at + 7, zip6);
    }
    // A name record with only NAME (30 bytes as given) and keys: the other
    // fields and the two reserved bytes blank, bytes 238..256 zero.
    HandFile& name(int r, std::string_view name30, std::string_view alpha5, std::string_view zip6) {
        put(rec(r), name30);
        put(rec(r) + 30, std::string(196, ' '));  // ADD1..CODE and the reserved bytes: 30..225
        put(rec(r) + 226, alpha5).put(rec(r) + 231, zip6);
        return put(rec(r) + 237, std::string(19, '\0'));
    }
    // The out-of-date mark in record 1.
    HandFile& bad_mark() {
        put(0, "*BAD*").put(5, std::string(242, ' '));
        return tag(1).put(254, std::string(2, '\0'));
    }
    HandFile& size(std::size_t n) {
        bytes.resize(n, '\0');
        return *this;
    }
};

}  // namespace kva::test
