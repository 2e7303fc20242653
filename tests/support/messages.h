// Messages captured from a reader with a temporary file name in them, made
// comparable by putting a fixed text in the name's place.
#pragma once

#include <string>

namespace tinrise::test {

inline std::string with_name_replaced(const std::string& text, const std::string& name, const char* replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(name, from)) != std::string::npos; from = at + name.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace tinrise::test
