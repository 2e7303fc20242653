// Writes spatial index (LAX) bytes for tests, and builds the index of a set
// of points: the system only reads indexes, so tests and the benchmark make
// theirs with this independent writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/las_bytes.h"

namespace tinrise::test {

struct LaxCell {
  std::int32_t cell_index = 0;
  std::uint32_t points = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first and last point index
};

struct LaxIndex {
  bool older_layout = false;  // levels straight after the spatial type, no "LASQ"
  std::uint32_t levels = 0;
  std::uint32_t level_index = 0;
  std::uint32_t implicit_levels = 0;
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  std::vector<LaxCell> cells;
};

inline void append_text(Bytes& bytes, const char* text) {
  const std::size_t at = bytes.size();
  bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, text, 4);
}

template <typename T>
void append(Bytes& bytes, T value) {
  put<T>(bytes, bytes.size(), value);
}

// The index from "LASX" on: a LAX file, or the payload of the record that
// carries it inside a compressed file.
inline Bytes lax_bytes(const LaxIndex& index) {
  Bytes b;
  append_text(b, "LASX");
  append<std::uint32_t>(b, 0);
  append_text(b, "LASS");
  append<std::uint32_t>(b, 0);  // quadtree
  if (!index.older_layout) {
    append_text(b, "LASQ");
    append<std::uint32_t>(b, 0);
  }
  append<std::uint32_t>(b, index.levels);
  append<std::uint32_t>(b, index.level_index);
  append<std::uint32_t>(b, index.implicit_levels);
  append<float>(b, index.min_x);
  append<float>(b, index.max_x);
  append<float>(b, index.min_y);
  append<float>(b, index.max_y);
  append_text(b, "LASV");
  append<std::uint32_t>(b, 0);
  append<std::uint32_t>(b, static_cast<std::uint32_t>(index.cells.size()));
  for (const LaxCell& cell : index.cells) {
    append<std::int32_t>(b, cell.cell_index);
    append<std::uint32_t>(b, static_cast<std::uint32_t>(cell.runs.size()));
    append<std::uint32_t>(b, cell.points);
    for (const auto& [start, end] : cell.runs) {
      append<std::uint32_t>(b, start);
      append<std::uint32_t>(b, end);
    }
  }
  return b;
}

// Cell index of (level, index within the level): all cells of the levels
// above come first, 4^0 + 4^1 + ... of them.
inline std::uint32_t lax_cell_index(std::uint32_t level, std::uint32_t level_index) {
  std::uint32_t first = 0;
  for (std::uint32_t l = 0; l < level; l++) first += 1u << (2 * l);
  return first + level_index;
}

struct LaxBuildOptions {
  std::uint32_t levels = 8;
  // A cell with more points is split, down to `levels`.
  std::size_t split_above = 1000;
  // Runs of a cell less than this many points apart are joined, as index
  // makers do to keep the run lists short: a run then spans other cells'
  // points too.
  std::uint32_t join_gap = 0;
  // The root square (min_x, max_x, min_y, max_y); by default one around the points.
  std::optional<std::array<float, 4>> root;
};

// Indexes points given in file order. The root is a square around them; a
// point on a cell's middle belongs to the upper half, which a query whose
// area holds the point always enters.
inline LaxIndex build_lax_index(const std::vector<double>& xs, const std::vector<double>& ys,
                                const LaxBuildOptions& options = {}) {
  LaxIndex index;
  index.levels = options.levels;
  double lo_x = xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end());
  double hi_x = xs.empty() ? 1 : *std::max_element(xs.begin(), xs.end());
  double lo_y = ys.empty() ? 0 : *std::min_element(ys.begin(), ys.end());
  double hi_y = ys.empty() ? 1 : *std::max_element(ys.begin(), ys.end());
  const double half = std::max(hi_x - lo_x, hi_y - lo_y) / 2 + 1.0;
  const double mid_x = (lo_x + hi_x) / 2, mid_y = (lo_y + hi_y) / 2;
  index.min_x = static_cast<float>(mid_x - half);
  index.max_x = static_cast<float>(mid_x + half);
  index.min_y = static_cast<float>(mid_y - half);
  index.max_y = static_cast<float>(mid_y + half);
  if (options.root) {
    index.min_x = (*options.root)[0];
    index.max_x = (*options.root)[1];
    index.min_y = (*options.root)[2];
    index.max_y = (*options.root)[3];
  }

  struct Builder {
    const std::vector<double>& xs;
    const std::vector<double>& ys;
    const LaxBuildOptions& options;
    std::vector<LaxCell>& cells;
    void cell(std::uint32_t level, std::uint32_t level_index, float min_x, float max_x, float min_y, float max_y,
              const std::vector<std::uint32_t>& points) {
      if (points.empty()) return;
      if (level == options.levels || points.size() <= options.split_above) {
        LaxCell leaf;
        leaf.cell_index = static_cast<std::int32_t>(lax_cell_index(level, level_index));
        leaf.points = static_cast<std::uint32_t>(points.size());
        for (const std::uint32_t p : points) {
          if (!leaf.runs.empty() && p - leaf.runs.back().second <= options.join_gap + 1) {
            leaf.runs.back().second = p;
          } else {
            leaf.runs.push_back({p, p});
          }
        }
        cells.push_back(std::move(leaf));
        return;
      }
      const float mx = (min_x + max_x) / 2.0f;
      const float my = (min_y + max_y) / 2.0f;
      std::vector<std::uint32_t> children[4];
      for (const std::uint32_t p : points) {
        children[(xs[p] >= mx ? 1 : 0) | (ys[p] >= my ? 2 : 0)].push_back(p);
      }
      for (std::uint32_t child = 0; child < 4; child++) {
        cell(level + 1, 4 * level_index + child, (child & 1) ? mx : min_x, (child & 1) ? max_x : mx,
             (child & 2) ? my : min_y, (child & 2) ? max_y : my, children[child]);
      }
    }
  };
  std::vector<std::uint32_t> all(xs.size());
  for (std::size_t i = 0; i < all.size(); i++) all[i] = static_cast<std::uint32_t>(i);
  Builder{xs, ys, options, index.cells}.cell(0, 0, index.min_x, index.max_x, index.min_y, index.max_y, all);
  return index;
}

}  // namespace tinrise::test
