// The spatial part of a point file's index: a quadtree over a square whose
// cells are numbered level by level. An area query collects the cells it can
// touch; LASindex then looks up their runs of points.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tinrise {

class ByteStreamIn;

class LASquadtree {
 public:
  // Cell indices are 32-bit; 4^16 cells of the sixteenth level alone exceed
  // them, so deeper trees cannot be used.
  static constexpr std::uint32_t max_levels = 15;

  std::uint32_t levels = 0;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  // level_offset[l] is the cell index of the first cell of level l.
  std::array<std::uint32_t, 24> level_offset{};
  // The cells found by the last intersection, in the order of the descent.
  std::vector<std::uint32_t> current_cells;

  LASquadtree();

  // Reads the part from "LASS" on; prints what failed and returns false.
  bool read(ByteStreamIn& stream);

  bool has_usable_levels() const { return levels <= max_levels; }
  // One past the largest cell index the tree's levels allow.
  std::uint64_t cell_index_limit() const;
  std::uint32_t get_cell_index(std::uint32_t level, std::uint32_t level_index) const {
    return level_offset[level] + level_index;
  }
  // For a cell index below cell_index_limit().
  std::uint32_t get_level(std::uint32_t cell_index) const;
  std::uint32_t get_level_index(std::uint32_t cell_index, std::uint32_t level) const {
    return cell_index - level_offset[level];
  }
  // The cell containing this one one level up; the root has none (false).
  bool get_parent(std::uint32_t cell_index, std::uint32_t& parent) const;

  // Marks every ancestor of a cell of the index as subdivided. Cells outside
  // the levels' range are left out (the index refuses them anyway).
  void enter_cells(const std::vector<std::int32_t>& cell_indices);
  bool is_subdivided(std::uint32_t cell_index) const;

  // Collect the cells that can hold points of the area into current_cells;
  // false when the area misses the root square.
  bool intersect_rectangle(double r_min_x, double r_min_y, double r_max_x, double r_max_y);
  bool intersect_tile(float ll_x, float ll_y, float size);
  bool intersect_circle(double center_x, double center_y, double radius);

 private:
  struct Box {
    float min_x, max_x, min_y, max_y;
  };
  // The query box the descent compares against the cells' middles; circles
  // use their bounding box and check each final cell against the rim.
  struct Query {
    double min_x, min_y, max_x, max_y;
    bool circle;
    double center_x, center_y, radius;
  };
  void collect(const Query& query, std::uint32_t level, std::uint32_t level_index, const Box& box);
  bool circle_meets(const Query& query, const Box& box) const;

  // Cell indices with children in the index, sorted: the set of subdivided
  // cells, kept as a list so that its size follows the index, not the
  // largest cell number a file names.
  std::vector<std::uint32_t> subdivided;
  bool has_cells = false;
};

}  // namespace tinrise
