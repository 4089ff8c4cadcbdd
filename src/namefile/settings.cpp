#include "namefile/settings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "text/ascii_case.h"
#include "platform/shared/device_error.h"

namespace kva::namefile {

namespace {

constexpr std::size_t ZONE_WIDTH = 14;
constexpr const char* DEFAULT_DRIVE = "A:";

// The nine numbers in the order of the file; the first four are the ones a
// short file gives their defaults (those of a fresh Settings).
constexpr std::array<int Settings::*, 9> NUMBERS = {
    &Settings::beeps_off,        &Settings::text_colour,      &Settings::background_colour,
    &Settings::serial_port,      &Settings::serial_baud,      &Settings::serial_parity,
    &Settings::serial_data_bits, &Settings::serial_stop_bits, &Settings::spare_setting};
constexpr std::size_t RESET_WHEN_SHORT = 4;

// The items of the settings file, separated by blanks, commas or line ends.
class Items {
public:
    explicit Items(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        while (at_ < text_.size() && is_separator(text_[at_])) ++at_;
        if (at_ == text_.size()) return std::nullopt;
        std::size_t start = at_;
        while (at_ < text_.size() && !is_separator(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

private:
    static bool is_separator(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A whole number that fits the program's 16-bit settings; nothing for
// anything else.
std::optional<int> setting_number(std::string_view item) {
    std::size_t at = 0;
    bool negative = false;
    if (at < item.size() && (item[at] == '-' || item[at] == '+')) negative = item[at++] == '-';
    if (at == item.size()) return std::nullopt;
    long value = 0;
    for (; at < item.size(); ++at) {
        if (item[at] < '0' || item[at] > '9') return std::nullopt;
        value = value * 10 + (item[at] - '0');
        if (value > 32768) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// A drive as the file holds it, "A:" to "H:"; nothing for anything else.
std::optional<std::string> setting_drive(std::string_view item) {
    if (item.size() != 2 || item[1] != ':') return std::nullopt;
    char letter = item[0];
    letter = platform::ascii_upper(letter);
    if (letter < 'A' || letter > 'H') return std::nullopt;
    return std::string{letter, ':'};
}

// Reads the items in the order of the file. An item that does not read
// well (not a 16-bit whole number, a drive other than A: to H:) gets its own
// default and the others keep what they hold. False when the file ends
// before the last item, with the items before the end already taken.
bool read_items(std::string_view text, Settings& st, std::string& file_name) {
    Items items(text);
    const Settings defaults;
    for (int Settings::*number : NUMBERS) {
        auto item = items.next();
        if (!item) return false;
        st.*number = setting_number(*item).value_or(defaults.*number);
    }
    auto item = items.next();
    if (!item) return false;
    file_name = setting_drive(*item).value_or(DEFAULT_DRIVE);
    return true;
}

std::string zone(int value) {
    long long v = value;
    std::string text = (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v);
    if (text.size() < ZONE_WIDTH) text.append(ZONE_WIDTH - text.size(), ' ');
    return text;
}

}  // namespace

void read_settings(platform::Disk& disk, Settings& st, std::string& file_name) {
    bool complete = false;
    try {
        complete = read_items(disk.read_settings_file(SETTINGS_FILE), st, file_name);
    } catch (const platform::DeviceError&) {
        // No settings file, or none that can be read: the defaults below.
    }
    // A file that ends early gives the defaults to the beeps, the colours,
    // the port and the drive, also where they were read.
    if (!complete) {
        const Settings defaults;
        for (std::size_t i = 0; i < RESET_WHEN_SHORT; ++i) st.*NUMBERS[i] = defaults.*NUMBERS[i];
        file_name = DEFAULT_DRIVE;
    }
    const std::string& drive = file_name;
    st.label_setup_start = {drive, "Y", "Y", "1234", "1", "6", "0"};
    st.letter_setup_start = {drive, "Y", "Y", "12345", drive, "0"};
}

std::string settings_line(const Settings& st, std::string_view file_name) {
    std::string line;
    for (int Settings::*number : NUMBERS) line += zone(st.*number);
    line += file_name.substr(0, 2);
    line += "\r\n";
    return line;
}

void write_settings(platform::Disk& disk, const Settings& st, std::string_view file_name) {
    try {
        disk.write_settings_file(SETTINGS_FILE, settings_line(st, file_name));
    } catch (const platform::DeviceError&) {
        // The settings stay in memory for the rest of the run.
    }
}

}  // namespace kva::namefile
