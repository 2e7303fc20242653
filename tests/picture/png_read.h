// Reads a PNG back into an RGB picture with the decoder's simplified
// interface, so the tests judge the file and not the writer's own memory.
#pragma once

#include <png.h>

#include <optional>
#include <string>
#include <vector>

#include "picture/rgb_image.h"

namespace tinrise::test {

inline std::optional<RgbImage> read_png(const std::string& file_name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file_name.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
  RgbImage picture(static_cast<int>(image.width), static_cast<int>(image.height), Rgb{});
  for (int y = 0; y < picture.height(); y++) {
    for (int x = 0; x < picture.width(); x++) {
      const png_byte* p = &bytes[(static_cast<std::size_t>(y) * picture.width() + x) * 3];
      picture.set(x, y, {p[0], p[1], p[2]});
    }
  }
  return picture;
}

}  // namespace tinrise::test
