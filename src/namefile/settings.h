#pragma once
// The user's lasting choices, kept in the settings file KVA.DEF, and the
// routines that read and write that file.
#include <array>
#include <string>
#include <string_view>

#include "platform/disk/disk.h"

namespace kva::namefile {

// The name has no drive: the disk keeps it in the current folder, or in the
// user's settings folder (Disk::read_settings_file).
constexpr const char* SETTINGS_FILE = "KVA.DEF";
constexpr int LABEL_SETUP_ENTRIES = 7;
constexpr int LETTER_SETUP_ENTRIES = 6;

struct Settings {
    int beeps_off = 0;  // 0: the beeps sound
    int text_colour = 7;
    int background_colour = 0;
    int serial_port = 0;
    int serial_baud = 0;
    int serial_parity = 0;
    int serial_data_bits = 0;
    int serial_stop_bits = 0;
    int spare_setting = 0;

    // What the set-up entries of mailing labels and form letters hold when
    // the run starts, given by read_settings: the file entries (and the
    // letter file entry) start as the drive read from the settings file.
    std::array<std::string, LABEL_SETUP_ENTRIES> label_setup_start{"A:", "Y", "Y", "1234", "1", "6", "0"};
    std::array<std::string, LETTER_SETUP_ENTRIES> letter_setup_start{"A:", "Y", "Y", "12345", "A:", "0"};
};

// Reads the settings file into st and the drive into file_name.
// Silent: a missing, unreadable or short file leaves the defaults for the
// beeps, the colours, the serial port and the drive; an item that does not
// read well takes its own default and leaves the others as read. Then gives
// the set-up start values.
void read_settings(platform::Disk& disk, Settings& st, std::string& file_name);

// Writes the settings line; any failure is silent. The file is replaced
// whole: a failed write leaves the old one.
void write_settings(platform::Disk& disk, const Settings& st, std::string_view file_name);

// The settings line: the nine numbers in 14-character zones (a blank or a
// minus sign, the digits, blanks), the first two characters of file_name,
// CR LF.
std::string settings_line(const Settings& settings, std::string_view file_name);

}  // namespace kva::namefile
