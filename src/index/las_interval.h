// The runs part of a point file's index: for every quadtree cell the runs of
// point indices (in file order) that hold its points. A query's cells are
// merged into one sorted list of runs, closing small gaps between them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tinrise {

class ByteStreamIn;

class LASinterval {
 public:
  struct Run {
    std::uint32_t start = 0;  // first point index
    std::uint32_t end = 0;    // last point index, inclusive
  };
  // Runs are copied from the file as they are stored: start and end, little-endian.
  static_assert(sizeof(Run) == 8);
  struct Cell {
    std::uint32_t full = 0;    // points of the cell
    std::uint64_t total = 0;   // points its runs span, its own and others'
    std::vector<Run> runs;
  };

  // Largest gap between two runs that merging closes: reading through up to
  // this many points costs less than a seek.
  std::int32_t threshold;
  std::unordered_map<std::int32_t, Cell> cells;
  // A cell index the file names twice (-1 when none): such an index is refused.
  std::int64_t repeated_cell = -1;

  explicit LASinterval(std::int32_t threshold = 1000) : threshold(threshold) {}

  // Reads the part from "LASV" on; prints what failed and returns false.
  bool read(ByteStreamIn& stream);

  // Selecting cells and merging their runs.
  void clear_current_cells();
  // False when the index has no such cell.
  bool add_current_cell(std::int32_t cell_index);
  // Merges the current cells' runs and clears them; false when there are none.
  bool merge_current_cells();
  std::uint32_t merged_full() const { return full; }
  std::uint64_t merged_total() const { return total; }
  // Hands out the merged runs in increasing order; false after the last.
  bool get_merged_run(std::uint32_t& start, std::uint32_t& end) {
    if (merged_runs == nullptr || next_run == merged_runs->size()) return false;
    const Run& run = (*merged_runs)[next_run++];
    start = run.start;
    end = run.end;
    return true;
  }

 private:
  std::vector<const Cell*> current_cells;
  // The merged runs: one cell's own list, or `merged` when several were merged.
  const std::vector<Run>* merged_runs = nullptr;
  std::vector<Run> merged;
  std::size_t next_run = 0;
  std::uint32_t full = 0;
  std::uint64_t total = 0;
};

}  // namespace tinrise
