#pragma once
// Where the main menu goes on after a command.
namespace kva::commands {

// redraw shows the command list again, prompt only asks again, exit ends
// the program.
enum class MenuReturn { redraw, prompt, exit };

}  // namespace kva::commands
