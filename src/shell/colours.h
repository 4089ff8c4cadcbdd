#pragma once
// The two attribute bytes of all screen output, from the colour settings.
namespace kva { struct Session; }

namespace kva::shell {

// Computes normal_attribute and inverse_attribute from the text and
// background colours of the settings, makes normal the console colours and
// the pending attribute, and clears the screen in it. The console is told
// whether they were chosen: other than the colours a first run starts with.
void apply_colours(Session& s);

}  // namespace kva::shell
