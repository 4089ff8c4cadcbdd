/*
 * Creates the session's editor state, which must exist before editor is bound to it.
 */
#include "editing/editor_state.h"

#include "session.h"

namespace kva {

Session::Session(platform::Platform& platform)
    : io(platform), editor_state_(std::make_unique<editing::EditorState>()), editor(*editor_state_) {}

Session::~Session() = default;

}  // namespace kva
