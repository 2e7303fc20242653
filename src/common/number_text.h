// Reads option arguments as numbers. A number must be the whole argument:
// "abc" or "1.5x" where a number belongs is a mistake the user must hear of,
// not a silent 0 or 1.5. Used by every option parser of the tool.
#pragma once

#include <cstdint>

namespace tinrise {

// The whole text (blanks around it allowed) as a real number; false when it
// is no number or has anything after the number.
bool read_real_text(const char* text, double& value);
// The whole text as a decimal integer with an optional sign.
bool read_integer_text(const char* text, std::int64_t& value);

// The same, printing "ERROR: '<option>' needs a number but got '<text>'" when
// the text is none.
bool option_real(const char* option, const char* text, double& value);
bool option_integer(const char* option, const char* text, std::int64_t& value);
// An integer that must fit 32 bits.
bool option_int32(const char* option, const char* text, std::int32_t& value);

}  // namespace tinrise
