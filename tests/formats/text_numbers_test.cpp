// The fast number conversions of the text reader and writers against the C
// library's, whose results they must give: printing with a fixed number of
// decimals near and far from halfway cases, reading every form "%lf" reads.
#include "formats/text_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace tinrise {
namespace {

// Returns what write_text_fixed wrote, up to the end pointer it returns; 400 bytes hold even 1e300
// at 9 decimals, about 311 characters.
std::string fixed(double value, int decimals) {
  char text[400];
  char* end = write_text_fixed(text, value, decimals);
  return std::string(text, end);
}

// The reference is the C library's own fixed-decimal output for the same value and decimals.
std::string printf_fixed(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

TEST(TextNumbers, FixedDecimalsPrintWhatPrintfPrints) {
  // A fixed seed makes every run check the same 200000 values.
  std::mt19937_64 generator(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> magnitude(-3, 16);
  std::uniform_int_distribution<std::int64_t> integer(-2000000000, 2000000000);
  const double scales[] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001, 0.000000001};
  for (int i = 0; i < 200000; i++) {
    // Because decimals comes from i % 10 and the value kind from i % 3, every pairing of the two
    // occurs.
    const int decimals = static_cast<int>(i % 10);
    // Random reals of every size, and quantized coordinates (integer times
    // scale plus an offset), which lie next to, or exactly at, halfway.
    double value;
    switch (i % 3) {
      case 0: value = unit(generator) * std::pow(10.0, magnitude(generator)); break;
      case 1: value = static_cast<double>(integer(generator)) * scales[i % 9] + 600000.0; break;
      // A whole number plus 0.5, shifted down by `decimals` places, lands on a tie at the printed
      // precision: 12.5 / 100 = 0.125 at 2 decimals.
      default: value = (static_cast<double>(integer(generator) % 100000) + 0.5) / std::pow(10.0, decimals); break;
    }
    // ASSERT stops at the first mismatch and reports the value and decimals that caused it.
    ASSERT_EQ(fixed(value, decimals), printf_fixed(value, decimals)) << value << " " << decimals;
  }
  // Covers signed zero, a value that rounds to -0.00, exact binary ties such as 0.125 and 2.5,
  // infinities, NaN, and 2^53 + 1, which as a double becomes 2^53.
  const double specials[] = {0.0, -0.0, -0.004, 0.005, 0.015, 0.125, 2.5, -2.5, 1e15, -1e22, 1e300,
                             HUGE_VAL, -HUGE_VAL, std::nan(""), 9007199254740993.0};
  for (double value : specials) {
    for (int decimals = 0; decimals <= 9; decimals++) {
      EXPECT_EQ(fixed(value, decimals), printf_fixed(value, decimals)) << value << " " << decimals;
    }
  }
  char text[400];
  // Trimmed output drops trailing zeros and the decimal point, so 2.0 is printed as 2.
  const char* trimmed[][2] = {{"1.5", "1.5"}, {"2", "2"}, {"-0.25", "-0.25"}, {"100", "100"}};
  for (const auto& pair : trimmed) {
    char* end = write_text_trimmed(text, std::strtod(pair[0], nullptr));
    EXPECT_EQ(std::string(text, end), pair[1]);
  }
}

TEST(TextNumbers, RealsReadWhatStrtodReads) {
  const char* texts[] = {"1.5",  "-2.25e3", "+7",  ".5",   "+.5",   "1e999", "-1e-400", "0x1p3", "inf",
                         "-nan", "12abc",   "3,4", "1.5;", "+-1",   "-",     "abc",     "",      "1e",
                         "4.94065645841246544e-324", "0.1000000000000000055511151231257827", "123456789012345678901234567890"};
  for (const char* text : texts) {
    double value = 0.0;
    const bool read = read_text_real(text, text + std::strlen(text), value);
    char* stop = nullptr;
    const double expected = std::strtod(text, &stop);
    // A read succeeds exactly when strtod consumes at least one character, so 12abc and 1e succeed
    // on their prefixes, while +-1 and the empty text fail.
    EXPECT_EQ(read, stop != text) << text;
    if (read) {
      // NaN compares unequal to itself, so two NaNs count as a match.
      EXPECT_TRUE(value == expected || (value != value && expected != expected)) << text;
    }
  }
}

TEST(TextNumbers, IntegersAndHexadecimals) {
  // Fractions are cut off at the point, and values beyond 32 bits clamp to INT32_MAX or INT32_MIN.
  const std::pair<const char*, std::int32_t> integers[] = {
      {"42", 42}, {"-7", -7}, {"+9", 9}, {"12.9", 12}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const auto& [text, expected] : integers) {
    std::int32_t value = 0;
    EXPECT_TRUE(read_text_int(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  std::int32_t unused;
  // Leading space is not skipped, and a bare sign reads nothing.
  for (const char* text : {"", "-", "x1", " 1"}) EXPECT_FALSE(read_text_int(text, unused)) << text;

  const char* text = "FF80a";
  std::uint32_t first = 0, second = 0, third = 0;
  // The text pointer advances past what was read, so three calls of width 2 take FF, 80 and the
  // lone a, and a fourth finds nothing left.
  EXPECT_TRUE(read_text_hex(text, first, 2));
  EXPECT_TRUE(read_text_hex(text, second, 2));
  EXPECT_TRUE(read_text_hex(text, third, 2));
  EXPECT_EQ(first, 0xFFu);
  EXPECT_EQ(second, 0x80u);
  EXPECT_EQ(third, 0xAu);
  EXPECT_FALSE(read_text_hex(text, third, 2));
  const char* wide = "0x123456789";
  // With no width given, the nine digits after 0x exceed 32 bits, and the result is expected to be
  // 0xFFFFFFFF.
  EXPECT_TRUE(read_text_hex(wide, first));
  EXPECT_EQ(first, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tinrise
