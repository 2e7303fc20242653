// Number conversion for option arguments and the number formats of option
// echoes, shared by the point filter and the point transform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tinrise {

// Raised by the conversions below for an argument that is not a number (or
// has text after the number); the parsers turn it into one error line that
// names the option.
struct OptionNumberError {
  const char* text;
};

// Runs `parse(current)`, which keeps `current` at the option it is reading;
// a bad number met on the way becomes one error line naming that option.
template <class Parse>
bool parse_reporting_bad_numbers(Parse parse) {
  std::string current;
  try {
    return parse(current);
  } catch (const OptionNumberError& error) {
    std::fprintf(stderr, "ERROR: '%s' needs a number but got '%s'\n", current.c_str(), error.text);
    return false;
  }
}

// The decimal integer `text`, kept in its low 32 bits.
std::int32_t argument_int(const char* text);
// The real number `text`.
double argument_real(const char* text);

// Echo pieces; each is followed by one blank so that pieces concatenate into a
// parseable option list.
void append_option(std::string& buffer, const char* name);  // "-name "
void append_int(std::string& buffer, std::int64_t value);   // "%d "
// Reals print as "%g" whenever that reads back as the same number; otherwise
// with as many digits as it takes, so an echo parses into the same bounds.
void append_real(std::string& buffer, double value);
void append_real32(std::string& buffer, float value);  // the same for 32-bit bounds
void append_time(std::string& buffer, double value);   // "%.6f", with more digits if needed

// Cuts `text` in place at blanks and returns the words behind a dummy first
// argument, so that they can be parsed as arguments 1, 2, ...
std::vector<char*> split_option_text(std::string& text);

// True when `text` begins with `prefix`.
bool starts_with(const char* text, const char* prefix);

}  // namespace tinrise
