#include "common/command_words.h"

#include <algorithm>

namespace tinrise {

std::vector<std::string> split_command_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < text.size()) {
    // Tabs and line ends count as blanks: a command edited in a text box
    // may have gained either.
    if (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r') {
      p++;
      continue;
    }
    if (text[p] == '"') {
      const std::size_t close = text.find('"', p + 1);
      const std::size_t end = close == std::string::npos ? text.size() : close;
      words.push_back(text.substr(p + 1, end - p - 1));
      p = end + 1;
    } else {
      const std::size_t end = std::min(text.find_first_of(" \t\n\r", p), text.size());
      words.push_back(text.substr(p, end - p));
      p = end;
    }
  }
  return words;
}

}  // namespace tinrise
