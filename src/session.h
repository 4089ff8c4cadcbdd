#pragma once
// All state of a run, grouped by subsystem, owned by one Session.
#include <optional>
#include <utility>

#include "editing/name_editor.h"
#include "namefile/name_index.h"
#include "namefile/settings.h"
#include "platform/platform.h"
#include "printing/printer_channel.h"
#include "printing/setup_entries.h"
#include "shell/display.h"
#include "shell/field_input.h"
#include "shell/layout.h"

namespace kva {

struct Session {
    explicit Session(platform::Platform& platform) : io(platform) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    platform::Platform& io;

    shell::InputState input;
    // A key taken from the keyboard before anyone asked for it (during the
    // opening); the next wait for a key gets it first.
    std::optional<platform::Key> typed_ahead;
    shell::ScreenState screen;
    shell::AreaState areas;
    int error_code = 0;

    namefile::Settings settings;
    namefile::NameIndex names;

    editing::EditorState editor;
    int label_setup_step = 0;   // set-up of mailing labels taking entries
    int letter_setup_step = 0;  // set-up of form letters taking entries
    printing::SetupEntries setups;

    printing::PrinterChannel printer{io.printer};
};

// The screen is brought up to date whenever the program waits.
inline platform::Key wait_for_key(Session& s) {
    s.io.console.flush();
    if (s.typed_ahead) return *std::exchange(s.typed_ahead, std::nullopt);
    return s.io.keyboard.read_key();
}

inline std::optional<platform::Key> key_waiting(Session& s) {
    s.io.console.flush();
    if (s.typed_ahead) return std::exchange(s.typed_ahead, std::nullopt);
    return s.io.keyboard.poll_key();
}

inline void pause(Session& s, int ms) {
    s.io.console.flush();
    s.io.clock.pause_ms(ms);
}

}  // namespace kva
