/*
 * Each text is read with strtod or strtoll and accepted only when at least one character was read
 * and only blanks follow; the option_ forms also print an ERROR line naming the option. For
 * "1.5x", the read stops at 'x', so the call fails and value is left unchanged.
 */
#include "common/number_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tinrise {
namespace {

bool only_blanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
  return *text == '\0';
}

void print_not_a_number(const char* option, const char* text) {
  std::fprintf(stderr, "ERROR: '%s' needs a number but got '%s'\n", option, text);
}

}  // namespace

bool read_real_text(const char* text, double& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  const double read = std::strtod(text, &end);
  // strtod itself skips leading blanks; only_blanks allows trailing ones.
  if (end == text || !only_blanks(end)) return false;
  value = read;
  return true;
}

bool read_integer_text(const char* text, std::int64_t& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // strtoll sets ERANGE on overflow but never clears errno, so it is cleared first.
  errno = 0;
  const long long read = std::strtoll(text, &end, 10);
  if (end == text || !only_blanks(end) || errno == ERANGE) return false;
  value = read;
  return true;
}

bool option_real(const char* option, const char* text, double& value) {
  if (read_real_text(text, value)) return true;
  print_not_a_number(option, text);
  return false;
}

bool option_integer(const char* option, const char* text, std::int64_t& value) {
  if (read_integer_text(text, value)) return true;
  print_not_a_number(option, text);
  return false;
}

bool option_int32(const char* option, const char* text, std::int32_t& value) {
  std::int64_t wide = 0;
  // "3000000000" reads as 64 bits, then fails this range check with the same message.
  if (!read_integer_text(text, wide) || wide < INT32_MIN || wide > INT32_MAX) {
    print_not_a_number(option, text);
    return false;
  }
  value = static_cast<std::int32_t>(wide);
  return true;
}

}  // namespace tinrise
