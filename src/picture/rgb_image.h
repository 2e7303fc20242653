// An 8-bit RGB picture in memory, rows from the top, and the PNG file it is
// written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tinrise {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class RgbImage {
 public:
  RgbImage(int width, int height, Rgb background);

  int width() const { return columns; }
  int height() const { return rows; }
  Rgb at(int x, int y) const { return pixels[index(x, y)]; }
  void set(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < columns && y < rows) pixels[index(x, y)] = colour;
  }
  void fill_rectangle(int x, int y, int width, int height, Rgb colour);
  const Rgb* row(int y) const { return pixels.data() + index(0, y); }

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * columns + x; }

  int columns;
  int rows;
  std::vector<Rgb> pixels;
};

// Writes the picture as an 8-bit RGB PNG. On failure the partial file is
// removed and `error` says why.
bool write_png(const RgbImage& image, const std::string& file_name, std::string& error);

}  // namespace tinrise
