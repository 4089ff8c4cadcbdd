#pragma once
// Name files whose stored index cannot be taken as it stands, made by hand:
// the ones the open and kvatool check are both held against.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unit/namefile/hand_bytes.h"

namespace kva::test {

struct DamagedFile {
    const char* what;
    HandFile file;
};

inline std::string padded_name(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// Two names, Bo Baker at slot 1 and Al Adams at slot 2, under a stored
// index damaged in each of the ways that has it rebuilt.
inline std::vector<DamagedFile> two_names_damaged() {
    auto two_names = [] {
        HandFile f;
        f.tag(1).size(256);
        f.name(2, padded_name("Bo Baker"), "BAKER", "97045 ").name(3, padded_name("Al Adams"), "ADAMS", "02118 ");
        return f;
    };
    auto with_entries = [&](std::vector<std::pair<std::uint8_t, std::uint8_t>> slots) {
        HandFile f = two_names();
        int i = 1;
        for (auto [lo, hi] : slots) f.entry(1, i++, lo, hi, "ADAMS", "02118 ");
        return f.entry(1, i, 0, 0, "|||||", "      ");
    };
    return {
        {"slot 0", with_entries({{2, 0}, {0, 0}})},
        {"slot 1801", with_entries({{2, 0}, {0x09, 0x07}})},
        {"negative slot", with_entries({{2, 0}, {0xFF, 0xFF}})},
        {"slot held twice", with_entries({{1, 0}, {1, 0}})},
        {"a gap in the slots", with_entries({{1, 0}, {3, 0}})},
        {"name records cut off", with_entries({{1, 0}, {2, 0}, {3, 0}})},  // slot 3 lies past the end
        {"no end marker", [&] {
             HandFile f = two_names();
             for (int i = 1; i <= 19; ++i) f.entry(1, i, static_cast<std::uint8_t>(i), 0, "ADAMS", "02118 ");
             return f;
         }()},
        {"end marker past 1800 entries", [&] {
             HandFile f = two_names();
             for (int p = 1; p <= 1802; ++p) {
                 int k = (p - 1) / 19, i = (p - 1) % 19 + 1;
                 f.tag(20 * k + 1).entry(20 * k + 1, i, static_cast<std::uint8_t>(p & 0xFF),
                                         static_cast<std::uint8_t>(p >> 8), "ADAMS", "02118 ");
             }
             return f.entry(20 * 94 + 1, 17, 0, 0, "|||||", "      ");  // position 1803
         }()},
        {"index records cut off", [&] {
             // Index record 0 full, the end marker due in record 21, which
             // the file does not reach.
             HandFile f = two_names();
             for (int i = 1; i <= 19; ++i) f.entry(1, i, static_cast<std::uint8_t>(i), 0, "ADAMS", "02118 ");
             return f.size(3 * 256);
         }()},
    };
}

}  // namespace kva::test
