// The option window of the height tool: started without arguments or with
// -gui, it lets the user pick input files and set options with the mouse,
// shows the assembled command and runs it as a separate process.
#pragma once

#include <string>
#include <vector>

namespace tinrise {

// Opens the window with `input_names` in its file list and returns the exit
// status when the user quits: 0, or 1 when there is no display to open it on.
int run_option_window(const std::vector<std::string>& input_names);

}  // namespace tinrise
