#include "formats/text_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tinrise {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr double powers_of_ten[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

}  // namespace

bool read_text_real(const char* text, const char* end, double& value) {
  const char* p = text;
  if (*p == '+' && (is_digit(p[1]) || p[1] == '.')) p++;
  // The fast conversion reads the common forms; what it leaves to the C
  // library's conversion (hexadecimal, numbers out of range) is rare.
  const auto [stop_fast, error] = std::from_chars(p, end, value);
  if (error == std::errc() && *stop_fast != 'x' && *stop_fast != 'X') return true;
  char* stop = nullptr;
  const double read = std::strtod(text, &stop);
  if (stop == text) return false;
  value = read;
  return true;
}

bool read_text_int(const char* text, std::int32_t& value) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (!is_digit(*p)) return false;
  std::int64_t magnitude = 0;
  for (; is_digit(*p); p++) {
    if (magnitude < 10000000000LL) magnitude = magnitude * 10 + (*p - '0');
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  value = static_cast<std::int32_t>(signed_value < INT32_MIN ? INT32_MIN
                                    : signed_value > INT32_MAX ? INT32_MAX
                                                               : signed_value);
  return true;
}

bool read_text_hex(const char*& text, std::uint32_t& value, int max_digits) {
  const char* p = text;
  if (max_digits == 0 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
  std::uint64_t read = 0;
  int digits = 0;
  for (int d; (max_digits == 0 || digits < max_digits) && (d = hex_digit(*p)) >= 0; p++, digits++) {
    if (read <= 0xFFFFFFFFu) read = read * 16 + static_cast<unsigned>(d);
  }
  if (digits == 0) return false;
  value = read > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(read);
  text = p;
  return true;
}

char* write_text_int(char* out, std::int64_t value) {
  char digits[24];
  int n = 0;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* write_text_fixed(char* out, double value, int decimals) {
  // value * 10^decimals carries a relative error of at most one rounding:
  // when it lies closer than a quarter to a whole number k, the exact
  // decimal rounding that "%.Nf" does gives k as well. Far from whole
  // numbers, or for huge values, the C library decides.
  const double scaled = value * powers_of_ten[decimals];
  if (std::fabs(scaled) < 1e15) {
    const double whole = std::nearbyint(scaled);
    if (std::fabs(scaled - whole) < 0.25) {
      std::uint64_t k = static_cast<std::uint64_t>(std::fabs(whole));
      char digits[24];
      int n = 0;
      do {
        digits[n++] = static_cast<char>('0' + k % 10);
        k /= 10;
      } while (k != 0);
      while (n <= decimals) digits[n++] = '0';  // at least one digit before the point
      if (std::signbit(value)) *out++ = '-';
      while (n > decimals) *out++ = digits[--n];
      if (decimals > 0) {
        *out++ = '.';
        while (n > 0) *out++ = digits[--n];
      }
      return out;
    }
  }
  return out + std::snprintf(out, 330, "%.*f", decimals, value);
}

char* write_text_trimmed(char* out, double value) {
  char* end = out + std::snprintf(out, 340, "%.15f", value);
  if (std::memchr(out, '.', static_cast<std::size_t>(end - out)) == nullptr) return end;
  while (end[-1] == '0') end--;
  if (end[-1] == '.') end--;
  return end;
}

CoordinateFormat::CoordinateFormat(double scale_factor) : decimals(-1) {
  static constexpr double exact_scales[] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001,
                                            0.000000001};
  for (int k = 0; k < 9; k++) {
    if (scale_factor == exact_scales[k]) decimals = k + 1;
  }
}

}  // namespace tinrise
