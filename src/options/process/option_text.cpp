// Number conversion and number formats of filter and transform options.
#include "options/process/option_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/number_text.h"

namespace tinrise {
namespace {

// Tries "%g" (or `first_format`), then ever more significant digits until the
// text reads back as `value`; `same` decides what reading back means.
template <class Same>
void append_exact(std::string& buffer, double value, const char* first_format, Same same) {
  // Holds even "%.6f" of the largest double, whose integer part alone has 309 digits.
  char text[512];
  std::snprintf(text, sizeof(text), first_format, value);
  // value == value fails only for NaN, which never equals its read-back, so NaN keeps the first
  // format's text.
  if (value == value && !same(std::strtod(text, nullptr))) {
    // Seventeen significant digits read back every finite double exactly, so the search ends by
    // then at the latest.
    for (int digits = 7; digits <= 17; digits++) {
      std::snprintf(text, sizeof(text), "%.*g", digits, value);
      if (same(std::strtod(text, nullptr))) break;
    }
  }
  buffer += text;
  buffer += ' ';
}

}  // namespace

std::int32_t argument_int(const char* text) {
  std::int64_t value = 0;
  if (!read_integer_text(text, value)) throw OptionNumberError{text};
  // The casts keep only the low 32 bits, so 4294967295 becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

double argument_real(const char* text) {
  double value = 0.0;
  if (!read_real_text(text, value)) throw OptionNumberError{text};
  return value;
}

void append_option(std::string& buffer, const char* name) {
  buffer += '-';
  buffer += name;
  buffer += ' ';
}

void append_int(std::string& buffer, std::int64_t value) {
  char text[24];
  // The longest int64, -9223372036854775808, takes 20 characters, which leaves room for the blank
  // and the terminating zero.
  std::snprintf(text, sizeof(text), "%" PRId64 " ", value);
  buffer += text;
}

void append_real(std::string& buffer, double value) {
  append_exact(buffer, value, "%g", [value](double back) { return back == value; });
}

void append_real32(std::string& buffer, float value) {
  // Reading back is judged after narrowing to float, so 0.1f echoes as 0.1.
  append_exact(buffer, value, "%g", [value](double back) { return static_cast<float>(back) == value; });
}

void append_time(std::string& buffer, double value) {
  append_exact(buffer, value, "%.6f", [value](double back) { return back == value; });
}

std::vector<char*> split_option_text(std::string& text) {
  std::vector<char*> words;
  // The dummy argument is the string's terminating zero, an empty word.
  words.push_back(text.data() + text.size());  // dummy argv[0]: the terminating zero
  char* cursor = text.data();
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (*cursor) {
    while (blank(*cursor)) *cursor++ = '\0';
    // Trailing blanks end the scan without adding an empty word.
    if (*cursor == '\0') break;
    words.push_back(cursor);
    while (*cursor && !blank(*cursor)) cursor++;
  }
  return words;
}

// An empty prefix matches every text.
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace tinrise
