/*
 * Keeps an 8-bit RGB picture as one vector of pixels in row-major order, top row first, and writes
 * it out as a PNG through libpng. Drawing goes through set, which ignores coordinates outside the
 * picture, so fill_rectangle may be given a rectangle that sticks out. write_png opens the file,
 * lets encode stream the rows, then flushes and closes it, and deletes the file if any of those
 * steps failed.
 */
#include "picture/rgb_image.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace tinrise {

// png_write_row reads width * 3 bytes starting at row(y), so Rgb must carry no padding.
static_assert(sizeof(Rgb) == 3, "rows are handed to the PNG encoder as packed RGB bytes");

RgbImage::RgbImage(int width, int height, Rgb background)
    : columns(width), rows(height), pixels(static_cast<std::size_t>(width) * height, background) {}

void RgbImage::fill_rectangle(int x, int y, int width, int height, Rgb colour) {
  for (int row = y; row < y + height; row++) {
    for (int column = x; column < x + width; column++) set(column, row, colour);
  }
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The encoder reports errors by long-jumping back here; nothing with a
// destructor lives between the setjmp and the calls that can jump.
bool encode(const RgbImage& image, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A later libpng error resumes here with a nonzero result and frees both structs; the file stays
  // open for write_png to close.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height(); y++) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const RgbImage& image, const std::string& file_name, std::string& error) {
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (!file) {
    error = "cannot create";
    return false;
  }
  bool written = encode(image, file);
  // Buffered bytes can fail only when they are flushed, so the flush result and the stream's error
  // flag are checked even when encode succeeded.
  written = (std::fflush(file) == 0) && !std::ferror(file) && written;
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    // Only a partial file of ours goes; a device named as output stays.
    struct stat status {};
    if (stat(file_name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) std::remove(file_name.c_str());
    error = "cannot write";
  }
  return written;
}

}  // namespace tinrise
