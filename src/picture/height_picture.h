// A top view of a point file coloured by each point's height above ground,
// over a hillshade of the ground, with a colour scale in metres beside it.
// Points are binned into map pixels as they stream by; memory is a few bytes
// per pixel, never per point.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "picture/rgb_image.h"

namespace tinrise {

struct PictureExtent {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
};

// Pixels whose highest non-ground point is lower than this are drawn as
// ground: grass and noise would otherwise paint the whole map.
constexpr double lowest_coloured_height = 0.5;

class HeightPicture {
 public:
  // `size`: pixels of the map's longer side.
  HeightPicture(const PictureExtent& extent, int size);

  void add_point(double x, double y, double z, double height, bool ground);

  // With `max_height` <= 0 the scale ends at a round value above nearly all
  // coloured pixels.
  RgbImage render(double max_height = 0.0) const;
  double automatic_max_height() const;

  int map_width() const { return columns; }
  int map_height() const { return rows; }
  // Map pixel of a coordinate (north up), clamped into the map.
  int column_of(double x) const;
  int row_of(double y) const;

 private:
  std::size_t cell(double x, double y) const {
    return static_cast<std::size_t>(row_of(y)) * columns + column_of(x);
  }
  // Ground elevation of every pixel: the mean of its ground points (its lowest
  // point when the file has no ground), else the nearest such pixel's.
  std::vector<float> surface() const;

  PictureExtent extent;
  double pixel_size = 1.0;
  int columns = 1;
  int rows = 1;
  std::int64_t point_count = 0;
  std::int64_t ground_count_total = 0;
  std::vector<double> ground_sum;
  std::vector<std::uint32_t> ground_count;
  std::vector<float> lowest;
  std::vector<float> top;  // highest non-ground height; -infinity when none
  std::vector<std::uint8_t> covered;
};

// The colour of a height at `share` (0 to 1) of the scale: blue, cyan, green,
// yellow, red.
Rgb height_colour(double share);

// The smallest of 1, 2, 2.5 and 5 times a power of ten at or above `value`.
double round_up_nicely(double value);

}  // namespace tinrise
