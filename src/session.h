#pragma once
// All state of a run, grouped by subsystem, owned by one Session.
#include <memory>
#include <optional>
#include <utility>

#include "namefile/name_index.h"
#include "namefile/settings.h"
#include "platform/platform.h"
#include "printing/printer_channel.h"
#include "printing/setup_entries.h"
#include "shell/display.h"
#include "shell/field_input.h"
#include "shell/layout.h"

// The editor's state is the editor's (editing/editor_state.h); the session
// holds it without knowing it, so that the rooms below the editor, which
// take a Session, never include the editor.
namespace kva::editing { struct EditorState; }

namespace kva {

struct Session {
    // Made and destroyed where the editor's state is known (editing).
    explicit Session(platform::Platform& platform);
    ~Session();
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

  private:
    std::unique_ptr<editing::EditorState> editor_state_;

  public:
    editing::EditorState& editor;  // *editor_state_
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
