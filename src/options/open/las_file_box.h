// The box of a file's points as its header gives it, and the box index that
// keeps the boxes of many files in one small text file.
#pragma once

namespace tinrise {

// The box of a file's points as its header gives it: what decides, before
// any point is read, whether a file can meet an area.
struct LASfileBox {
  double min_x, min_y, max_x, max_y;
  // A file known to hold no points meets no area.
  static LASfileBox none() { return {2e307, 2e307, -2e307, -2e307}; }
  // Rectangles include their maximum.
  bool misses_rectangle(double x0, double y0, double x1, double y1) const {
    return min_x > x1 || min_y > y1 || max_x < x0 || max_y < y0;
  }
};

// The first line of a box index (-tile_boxes writes one, -neighbors_lof reads it).
inline constexpr const char* box_index_signature = "# tinrise tile boxes";

}  // namespace tinrise
