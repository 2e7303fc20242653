// Splits a command text into its arguments the way the tool writes them:
// words separated by blanks, a word in double quotes (a name that may hold
// blanks) one argument without its quotes. Used by the fan-out to give its
// children their arguments and by the option window to start its command.
#pragma once

#include <string>
#include <vector>

namespace tinrise {

std::vector<std::string> split_command_words(const std::string& text);

}  // namespace tinrise
