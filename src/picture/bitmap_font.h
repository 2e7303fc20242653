// A 5 x 7 pixel font of the few characters the picture's labels use: digits,
// signs, brackets and the lower-case letters of its captions.
#pragma once

#include <string_view>

#include "picture/rgb_image.h"

namespace tinrise {

// Pixels one character advances at scale 1 (glyph and spacing).
constexpr int glyph_advance = 6;
constexpr int glyph_height = 7;

// Draws `text` with its top left corner at (x, y), each font pixel a square of
// `scale` pixels. Characters the font lacks advance like a blank.
void draw_text(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour);

inline int text_width(std::string_view text, int scale) {
  return text.empty() ? 0 : (static_cast<int>(text.size()) * glyph_advance - 1) * scale;
}

}  // namespace tinrise
