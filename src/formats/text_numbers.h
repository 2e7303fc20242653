// Reading numbers out of text fields and writing them into text lines, for
// the text reader and the text and VRML writers. Readers take what "%lf",
// "%d" and "%x" would take; writers print what "%.Nf" and "%d" would print,
// without the cost of the C library's formatted input and output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tinrise {

// The real number at the start of `text` (a leading '+' or '-', decimal or
// hexadecimal, "inf", "nan"); false when there is none. `end` is the end of
// the zero-terminated line `text` lies in.
bool read_text_real(const char* text, const char* end, double& value);
// The decimal integer at the start of `text`, saturated to the int range.
bool read_text_int(const char* text, std::int32_t& value);
// The hexadecimal number at the start of `text` (at most `max_digits`
// digits, 0 for any number), saturated to 32 bits.
bool read_text_hex(const char*& text, std::uint32_t& value, int max_digits = 0);

// Writes the integer at `out` (which has room for 48 characters); returns
// the end of what was written.
char* write_text_int(char* out, std::int64_t value);
// Writes `value` with `decimals` (0 to 9) digits after the point exactly as
// "%.<decimals>f" would; `out` has room for at least 330 characters.
char* write_text_fixed(char* out, double value, int decimals);
// Writes "%.15f" of `value` without trailing zeros (nor a trailing point).
char* write_text_trimmed(char* out, double value);

// How the text and VRML writers print a coordinate: the digits after the
// point follow the axis's scale factor (0.01 prints two), any other scale
// prints all digits that matter.
class CoordinateFormat {
 public:
  explicit CoordinateFormat(double scale_factor = 0.01);
  char* write(char* out, double value) const {
    return decimals >= 0 ? write_text_fixed(out, value, decimals) : write_text_trimmed(out, value);
  }

 private:
  int decimals;  // -1: trimmed "%.15f"
};

}  // namespace tinrise
