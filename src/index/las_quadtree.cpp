// Reading and intersecting the quadtree of a spatial index.
#include "index/las_quadtree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "index/guarded_read.h"
#include "las/core/bytestream_in.h"

namespace tinrise {

LASquadtree::LASquadtree() {
  // Offsets past level 16 wrap around in 32 bits; no usable tree reaches them.
  level_offset[0] = 0;
  // Level l has 4^l cells, so the offsets run 0, 1, 5, 21, 85 and level 2 holds cells 5 to 20. The
  // shift is done in 64 bits so that l up to 22 stays defined; the 24 entries also give
  // level_offset[max_levels + 1] for get_level.
  for (std::uint32_t l = 0; l < 23; l++) {
    level_offset[l + 1] = level_offset[l] + static_cast<std::uint32_t>(std::uint64_t{1} << (2 * l));
  }
}

bool LASquadtree::read(ByteStreamIn& stream) {
  char signature[5] = {};
  if (!guarded_read([&] { stream.get_bytes(signature, 4); })) {
    std::fprintf(stderr, "ERROR (LASquadtree): reading LASspatial signature\n");
    return false;
  }
  if (std::memcmp(signature, "LASS", 4) != 0) {
    std::fprintf(stderr, "ERROR (LASquadtree): wrong LASspatial signature %4s instead of 'LASS'\n", signature);
    return false;
  }
  std::uint32_t type = 0;
  if (!guarded_read([&] { stream.read_le32(&type); })) {
    std::fprintf(stderr, "ERROR (LASquadtree): reading LASspatial type\n");
    return false;
  }
  if (type != 0) {
    std::fprintf(stderr, "ERROR (LASquadtree): unknown LASspatial type %u\n", type);
    return false;
  }
  if (!guarded_read([&] { stream.get_bytes(signature, 4); })) {
    std::fprintf(stderr, "ERROR (LASquadtree): reading signature\n");
    return false;
  }
  // The newer layout names itself LASQ and carries a version, which is not checked, before the
  // levels.
  if (std::memcmp(signature, "LASQ", 4) == 0) {
    std::uint32_t version = 0;
    if (!guarded_read([&] { stream.read_le32(&version); })) {
      std::fprintf(stderr, "ERROR (LASquadtree): reading version\n");
      return false;
    }
    if (!guarded_read([&] { stream.read_le32(&levels); })) {
      std::fprintf(stderr, "ERROR (LASquadtree): reading levels\n");
      return false;
    }
  } else {
    // The older layout has the levels where the signature would be.
    std::memcpy(&levels, signature, 4);
  }
  // level_index and implicit_levels are read only to pass over them.
  std::uint32_t level_index = 0;
  if (!guarded_read([&] { stream.read_le32(&level_index); })) {
    std::fprintf(stderr, "ERROR (LASquadtree): reading level_index\n");
    return false;
  }
  std::uint32_t implicit_levels = 0;
  if (!guarded_read([&] { stream.read_le32(&implicit_levels); })) {
    std::fprintf(stderr, "ERROR (LASquadtree): reading implicit_levels\n");
    return false;
  }
  struct {
    const char* name;
    float* value;
  } bounds[] = {{"min_x", &min_x}, {"max_x", &max_x}, {"min_y", &min_y}, {"max_y", &max_y}};
  for (auto& bound : bounds) {
    if (!guarded_read([&] { stream.read_le32(bound.value); })) {
      std::fprintf(stderr, "ERROR (LASquadtree): reading %s\n", bound.name);
      return false;
    }
  }
  // Subdivision state is dropped so that a reread tree starts without cells; enter_cells must
  // follow before queries can stop early.
  subdivided.clear();
  has_cells = false;
  current_cells.clear();
  return true;
}

std::uint64_t LASquadtree::cell_index_limit() const {
  if (!has_usable_levels()) return 0;
  // The index just past the deepest level: level_offset[levels] plus that level's 4^levels cells,
  // summed in 64 bits. For 2 levels this is 5 + 16 = 21, so cells 0 to 20 are valid.
  return level_offset[levels] + (std::uint64_t{1} << (2 * levels));
}

std::uint32_t LASquadtree::get_level(std::uint32_t cell_index) const {
  std::uint32_t level = 0;
  while (level < max_levels && level_offset[level + 1] <= cell_index) level++;
  return level;
}

bool LASquadtree::get_parent(std::uint32_t cell_index, std::uint32_t& parent) const {
  const std::uint32_t level = get_level(cell_index);
  if (level == 0) return false;
  // The children of a cell have level indices 4 * parent to 4 * parent + 3 (as collect numbers
  // them), so a right shift by two gives the parent. Cell 7 is level 2, index 2, so its parent is
  // level 1, index 0, which is cell 1.
  parent = get_cell_index(level - 1, get_level_index(cell_index, level) >> 2);
  return true;
}

void LASquadtree::enter_cells(const std::vector<std::int32_t>& cell_indices) {
  const std::uint64_t limit = cell_index_limit();
  subdivided.clear();
  // has_cells is true for any non-empty list, even when every index is out of range; nothing is
  // then subdivided and a descent stops at the root.
  has_cells = !cell_indices.empty();
  for (const std::int32_t cell : cell_indices) {
    if (cell < 0 || static_cast<std::uint64_t>(cell) >= limit) continue;
    std::uint32_t c = static_cast<std::uint32_t>(cell);
    std::uint32_t parent;
    // Each cell adds its whole chain of ancestors, so shared ancestors repeat; sorting and
    // removing duplicates below lets is_subdivided use binary search.
    while (get_parent(c, parent)) {
      subdivided.push_back(parent);
      c = parent;
    }
  }
  std::sort(subdivided.begin(), subdivided.end());
  subdivided.erase(std::unique(subdivided.begin(), subdivided.end()), subdivided.end());
}

bool LASquadtree::is_subdivided(std::uint32_t cell_index) const {
  return std::binary_search(subdivided.begin(), subdivided.end(), cell_index);
}

bool LASquadtree::intersect_rectangle(double r_min_x, double r_min_y, double r_max_x, double r_max_y) {
  current_cells.clear();
  if (!has_usable_levels()) return false;
  // Only a rectangle wholly beside the root square is rejected. Box fields come in min_x, max_x,
  // min_y, max_y order, while Query fields come in min_x, min_y, max_x, max_y order.
  if (min_x >= r_max_x || max_x < r_min_x || min_y >= r_max_y || max_y < r_min_y) return false;
  collect({r_min_x, r_min_y, r_max_x, r_max_y, false, 0, 0, 0}, 0, 0, {min_x, max_x, min_y, max_y});
  return true;
}

bool LASquadtree::intersect_tile(float ll_x, float ll_y, float size) {
  current_cells.clear();
  if (!has_usable_levels()) return false;
  // The far corners are summed in float, the type of the tile's own coordinates.
  const float ur_x = ll_x + size;
  const float ur_y = ll_y + size;
  if (ur_x <= min_x || ll_x > max_x || ur_y <= min_y || ll_y > max_y) return false;
  collect({ll_x, ll_y, ur_x, ur_y, false, 0, 0, 0}, 0, 0, {min_x, max_x, min_y, max_y});
  return true;
}

bool LASquadtree::intersect_circle(double center_x, double center_y, double radius) {
  current_cells.clear();
  if (!has_usable_levels()) return false;
  // The circle's bounding square is tested first; the rim itself is checked only on the cells that
  // collect keeps.
  if (min_x >= center_x + radius || max_x < center_x - radius || min_y >= center_y + radius ||
      max_y < center_y - radius) {
    return false;
  }
  const Query query{center_x - radius, center_y - radius, center_x + radius, center_y + radius,
                    true,  center_x,   center_y,          radius};
  collect(query, 0, 0, {min_x, max_x, min_y, max_y});
  return true;
}

bool LASquadtree::circle_meets(const Query& query, const Box& box) const {
  // Distance from the centre to the nearest point of the cell, 0 inside it.
  const double dx = query.center_x < box.min_x   ? box.min_x - query.center_x
                    : query.center_x > box.max_x ? query.center_x - box.max_x
                                                 : 0.0;
  const double dy = query.center_y < box.min_y   ? box.min_y - query.center_y
                    : query.center_y > box.max_y ? query.center_y - box.max_y
                                                 : 0.0;
  // The comparison is strict, so a circle that only touches a cell does not take it. Centre (0,
  // 0), radius 5, cell x 3 to 6, y 4 to 8: dx is 3, dy is 4, and 25 is not below 25.
  return dx * dx + dy * dy < query.radius * query.radius;
}

void LASquadtree::collect(const Query& query, std::uint32_t level, std::uint32_t level_index, const Box& box) {
  const std::uint32_t cell = get_cell_index(level, level_index);
  // Without cells nothing tells where the tree ends: it ends at its levels.
  if (level == levels || (has_cells && !is_subdivided(cell))) {
    if (!query.circle || circle_meets(query, box)) current_cells.push_back(cell);
    return;
  }
  // Middles in 32-bit floats, as the cells were cut when the index was made.
  const float mid_x = (box.min_x + box.max_x) / 2.0f;
  const float mid_y = (box.min_y + box.max_y) / 2.0f;
  // A query edge exactly on a middle selects one side only: max_x equal to mid_x goes only to the
  // lower half, and min_x equal to mid_x only to the upper half.
  const bool upper_x = query.max_x > mid_x, lower_x = query.min_x < mid_x;
  const bool upper_y = query.max_y > mid_y, lower_y = query.min_y < mid_y;
  const std::uint32_t first_child = level_index << 2;
  // Bit 0 of the child number is the upper half in x, bit 1 the upper half in y.
  if (lower_x && lower_y) collect(query, level + 1, first_child, {box.min_x, mid_x, box.min_y, mid_y});
  if (upper_x && lower_y) collect(query, level + 1, first_child + 1, {mid_x, box.max_x, box.min_y, mid_y});
  if (lower_x && upper_y) collect(query, level + 1, first_child + 2, {box.min_x, mid_x, mid_y, box.max_y});
  if (upper_x && upper_y) collect(query, level + 1, first_child + 3, {mid_x, box.max_x, mid_y, box.max_y});
}

}  // namespace tinrise
