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
constexpr double powers_of_ten_22[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "00" to "99", so that numbers are printed two digits per division.
constexpr char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `value` so that they end at `end`, at least
// `minimum` of them (leading zeros); returns where they start.
char* digits_before(char* end, std::uint64_t value, int minimum) {
  char* p = end;
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    p -= 2;
    p[0] = digit_pairs[2 * pair];
    p[1] = digit_pairs[2 * pair + 1];
  }
  if (value >= 10) {
    p -= 2;
    p[0] = digit_pairs[2 * value];
    p[1] = digit_pairs[2 * value + 1];
  } else {
    *--p = static_cast<char>('0' + value);
  }
  while (end - p < minimum) *--p = '0';
  return p;
}

}  // namespace

bool read_text_real(const char* text, const char* end, double& value) {
  // Plain decimals ("-123456.78") whose digits make an integer of at most
  // 2^53 and whose power of ten is at most 22 convert exactly with one
  // rounding: the integer is an exact double, and so is the power of ten it
  // is divided by.
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  std::uint64_t digits = 0;
  int digit_count = 0, exponent = 0;
  const char* first = p;
  for (; is_digit(*p); p++, digit_count++) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  const bool had_integer = p != first;
  if (*p == '.') {
    p++;
    for (; is_digit(*p); p++, digit_count++, exponent--) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if ((had_integer || exponent < 0) && digit_count <= 19 && digits <= (std::uint64_t{1} << 53) && exponent >= -22 &&
      *p != 'e' && *p != 'E' && *p != 'x' && *p != 'X') {
    const double magnitude = static_cast<double>(digits) / powers_of_ten_22[-exponent];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  // The fast conversion reads the other common forms; what it leaves to the
  // C library's conversion (hexadecimal, numbers out of range) is rare.
  p = text;
  if (*p == '+' && (is_digit(p[1]) || p[1] == '.')) p++;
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

// Digits are formed right-aligned in the middle of 48 bytes and copied out
// 24 bytes at a time, a few moves instead of a library call for each field;
// every caller's buffer has room for that.
char* write_text_int(char* out, std::int64_t value) {
  char digits[48];
  char* const digits_end = digits + 24;
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const char* start = digits_before(digits_end, magnitude, 1);
  if (value < 0) *out++ = '-';
  std::memcpy(out, start, 24);
  return out + (digits_end - start);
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
      char digits[48];
      char* const digits_end = digits + 24;
      const char* start =
          digits_before(digits_end, static_cast<std::uint64_t>(std::fabs(whole)), decimals + 1);
      if (std::signbit(value)) *out++ = '-';
      const std::ptrdiff_t integer_length = (digits_end - start) - decimals;
      std::memcpy(out, start, 24);
      out += integer_length;
      if (decimals > 0) {
        *out++ = '.';
        std::memcpy(out, start + integer_length, 16);
        out += decimals;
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
