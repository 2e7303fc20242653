// Compares the heights of tiles processed on their own with those of the
// whole survey processed at once: both runs stored precise heights (mm) as
// the last extra-bytes attribute. Prints, per run, how many tile points got
// another height and by how much, and checks that each tile's header counts
// and box are those of its own points.
//
//   tile_compare whole.las buffer tile_1.las ... tile_n.las
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "las/io/las_reader_las.h"

namespace tinrise {
namespace {

struct Key {
  std::int32_t X, Y, Z;
  double gps_time;
  bool operator==(const Key& other) const {
    return X == other.X && Y == other.Y && Z == other.Z && gps_time == other.gps_time;
  }
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::uint64_t h = static_cast<std::uint32_t>(k.X) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint32_t>(k.Y) * 0xC2B2AE3D27D4EB4Full + (h << 6);
    h ^= static_cast<std::uint32_t>(k.Z) + (h >> 2);
    std::uint64_t t;
    std::memcpy(&t, &k.gps_time, 8);
    return h ^ (t * 0x165667B19E3779F9ull);
  }
};

std::int32_t height_mm(const LASpoint& p) {
  std::int32_t value;
  std::memcpy(&value, p.extra_bytes + p.extra_byte_count - 4, 4);
  return value;
}

int run(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tile_compare whole.las buffer tile.las ...\n");
    return 1;
  }
  const double buffer = std::atof(argv[2]);
  std::unordered_map<Key, std::int32_t, KeyHash> whole;
  LASreaderLAS reader;
  if (!reader.open(argv[1])) return 1;
  const double survey_min_x = reader.header.min_x, survey_min_y = reader.header.min_y;
  const double survey_max_x = reader.header.max_x, survey_max_y = reader.header.max_y;
  whole.reserve(static_cast<std::size_t>(reader.point_count));
  while (reader.next_point()) {
    const LASpoint& p = reader.point;
    whole[{p.X, p.Y, p.Z, p.gps_time}] = height_mm(p);
  }
  reader.close();
  std::int64_t points = 0, missing = 0, bad_headers = 0;
  std::int64_t differ = 0, differ_more = 0, differ_border = 0, differ_edge = 0, max_difference = 0, max_inside = 0;
  for (int k = 3; k < argc; k++) {
    LASreaderLAS tile;
    if (!tile.open(argv[k])) return 1;
    const LASheader& h = tile.header;
    const double min_x = h.min_x, min_y = h.min_y, max_x = h.max_x, max_y = h.max_y;
    double seen_min_x = 1e300, seen_min_y = 1e300, seen_max_x = -1e300, seen_max_y = -1e300;
    std::int64_t count = 0;
    if (tile.point_count == 0) continue;  // a tile of the grid where the survey has no points
    while (tile.next_point()) {
      const LASpoint& p = tile.point;
      count++;
      const double x = p.dequantize_x(), y = p.dequantize_y();
      seen_min_x = std::fmin(seen_min_x, x);
      seen_min_y = std::fmin(seen_min_y, y);
      seen_max_x = std::fmax(seen_max_x, x);
      seen_max_y = std::fmax(seen_max_y, y);
      const auto found = whole.find({p.X, p.Y, p.Z, p.gps_time});
      if (found == whole.end()) {
        missing++;
        continue;
      }
      const std::int64_t difference = std::llabs(static_cast<std::int64_t>(height_mm(p)) - found->second);
      if (difference == 0) continue;
      differ++;
      // Beyond the ground's hull, at the survey's own border, the answer
      // depends on which hull edge the walk meets first.
      const bool border = x - survey_min_x < 1.0 || survey_max_x - x < 1.0 || y - survey_min_y < 1.0 ||
                          survey_max_y - y < 1.0;
      if (difference > 1 && border) differ_border++;
      if (!border && difference > max_inside) max_inside = difference;
      if (difference > 1 && !border) {
        differ_more++;
        if (std::getenv("TILE_COMPARE_LIST")) {
          std::fprintf(stderr, "%s %.2f %.2f %.2f class %d: %d vs %d mm\n", argv[k], x, y, p.dequantize_z(),
                       p.classification, height_mm(p), found->second);
        }
      }
      if (difference > max_difference) max_difference = difference;
      const double edge = std::fmin(std::fmin(x - min_x, max_x - x), std::fmin(y - min_y, max_y - y));
      if (edge <= buffer) differ_edge++;
    }
    points += count;
    if (count != tile.point_count || seen_min_x != min_x || seen_min_y != min_y || seen_max_x != max_x ||
        seen_max_y != max_y) {
      std::fprintf(stderr, "header of '%s' does not describe its own points\n", argv[k]);
      bad_headers++;
    }
    tile.close();
  }
  std::printf("tile points %" PRId64 ", not in the whole survey %" PRId64 ", other height %" PRId64
              " (%" PRId64 " by more than 1 mm inside the survey, %" PRId64 " at its border, %" PRId64
              " within %g of a tile edge), largest difference %" PRId64 " mm (inside the survey %" PRId64
              " mm), headers wrong %" PRId64 "\n",
              points, missing, differ, differ_more, differ_border, differ_edge, buffer, max_difference, max_inside,
              bad_headers);
  return missing == 0 && bad_headers == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tinrise

int main(int argc, char* argv[]) { return tinrise::run(argc, argv); }
