// The settings file KVA.DEF as the program finds it at start-up. Whatever
// its bytes, the program starts silently: each of the ten items that reads
// well is taken and a bad one keeps its default; a file of fewer items
// gives the defaults for the beeps, the colours, the serial port and the
// drive (the other settings keep what was read). B, pressed twice, writes the
// settings back: the file then holds exactly the 130-byte line of those
// values, and the next start reads the same values from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/main_menu.h"
#include "fuzz/fuzz_support.h"
#include "reliability/rig.h"
#include "session.h"

namespace {

using namespace kva;
using platform::Key;

constexpr const char* TARGET = "settings_file";
constexpr const char* FILE_KEY = "A:KVA.DEF";

struct Values {
    std::array<int, 9> numbers{};  // beeps, text, background, port, baud, parity, data, stop, spare
    std::string drive;
    bool operator==(const Values&) const = default;
};

std::string shown(const Values& v) {
    std::string out;
    for (int n : v.numbers) out += std::to_string(n) + " ";
    return out + "\"" + v.drive + "\"";
}

Values values_of(const Session& s) {
    const auto& st = s.settings;
    return {{st.beeps_off, st.text_colour, st.background_colour, st.serial_port, st.serial_baud, st.serial_parity,
             st.serial_data_bits, st.serial_stop_bits, st.spare_setting},
            s.names.file_name};
}

// The items of the file as the rules have them: separated by blanks,
// commas and line ends.
std::vector<std::string_view> items_of(std::string_view text) {
    std::vector<std::string_view> out;
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; };
    for (std::size_t at = 0; at < text.size();) {
        if (separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// A setting: a whole number of 16 bits, a sign allowed.
std::optional<int> number_of(std::string_view item) {
    bool negative = false;
    if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
        negative = item[0] == '-';
        item.remove_prefix(1);
    }
    if (item.empty()) return std::nullopt;
    long long value = 0;
    for (char c : item) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<long long>(value * 10 + (c - '0'), 1'000'000);
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<int>(value);
}

// What the start-up must give for these bytes (nothing: no file).
Values expected_values(const std::optional<std::string>& file) {
    Values v;
    v.numbers = {0, 7, 0, 0, 0, 0, 0, 0, 0};
    v.drive = "A:";
    if (!file) return v;
    const std::vector<std::string_view> items = items_of(*file);
    // Each item that reads well is taken; a bad one keeps its default.
    Values read = v;
    for (std::size_t i = 0; i < 9 && i < items.size(); ++i) {
        if (const std::optional<int> n = number_of(items[i])) read.numbers[i] = *n;
    }
    if (items.size() > 9) {
        if (items[9].size() == 2 && items[9][1] == ':') {
            char letter = items[9][0];
            if (letter >= 'a' && letter <= 'h') letter = static_cast<char>(letter - 'a' + 'A');
            if (letter >= 'A' && letter <= 'H') read.drive = std::string{letter, ':'};
        }
        return read;
    }
    // Cut short: the first four and the drive take the defaults.
    for (std::size_t k = 0; k < 4; ++k) read.numbers[k] = v.numbers[k];
    read.drive = v.drive;
    return read;
}

// The settings line: each number in a zone of 14 (a blank or a minus sign,
// the digits, blanks), the drive, CR LF.
std::string line_of(const Values& v) {
    std::string line;
    for (int n : v.numbers) {
        std::string zone = (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n);
        line += zone + std::string(14 - zone.size(), ' ');
    }
    return line + v.drive + "\r\n";
}

// Starts the program on the disk as it is and presses the keys given, then
// ends the run at the next key. The values it started with.
Values start(reliability::Rig& rig, const std::string& keys) {
    std::size_t next = 0;
    Values started;
    rig.keyboard.next = [&]() -> Key {
        if (next == 0) started = values_of(rig.session());
        if (next == keys.size()) throw kva::test::ScriptEnd();
        return Key::character(static_cast<std::uint8_t>(keys[next++]));
    };
    try {
        commands::run_program(rig.session());
    } catch (const kva::test::ScriptEnd&) {
    }
    return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte tells whether there is a file at all.
    if (size == 0) return 0;
    const bool no_file = data[0] == 'N';
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    reliability::Rig rig;
    if (!no_file) rig.disk.files[FILE_KEY] = bytes;

    const Values expected = expected_values(no_file ? std::nullopt : std::optional(bytes));
    const Values started = start(rig, "BB");
    if (started != expected)
        fuzz::broken(TARGET, "started with " + shown(started) + ", the file gives " + shown(expected));
    if (rig.session().areas.message_showing != 0) fuzz::broken(TARGET, "the start-up shows a message");

    // B twice: the beeps switched off and on again, or on and off.
    Values written = expected;
    written.numbers[0] = expected.numbers[0] != 0 ? 1 : 0;
    if (values_of(rig.session()) != written)
        fuzz::broken(TARGET, "after B twice the settings are " + shown(values_of(rig.session())));
    const auto file = rig.disk.files.find(FILE_KEY);
    if (file == rig.disk.files.end()) fuzz::broken(TARGET, "B wrote no settings file");
    if (file->second.size() != 130 || file->second != line_of(written))
        fuzz::broken(TARGET, "B wrote \"" + file->second + "\", not the line of " + shown(written));

    rig.restart();
    const Values again = start(rig, "");
    if (again != written) fuzz::broken(TARGET, "read again, the settings are " + shown(again) + ", not " + shown(written));
    return 0;
}
