#pragma once
// The user's lasting choices (kept in the settings file KVA.DEF).
namespace kva::namefile {

struct Settings {
    int beeps_off = 0;
    int text_colour = 7;
    int background_colour = 0;
    int serial_port = 0;
    int serial_baud = 0;
    int serial_parity = 0;
    int serial_data_bits = 0;
    int serial_stop_bits = 0;
    int spare_setting = 0;
};

}  // namespace kva::namefile
