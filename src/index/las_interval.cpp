// Reading the runs of a spatial index and merging the runs of a query's cells.
#include "index/las_interval.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "index/guarded_read.h"
#include "las/core/bytestream_in.h"

namespace tinrise {

bool LASinterval::read(ByteStreamIn& stream) {
  char signature[5] = {};
  if (!guarded_read([&] { stream.get_bytes(signature, 4); })) {
    std::fprintf(stderr, "ERROR (LASinterval): reading signature\n");
    return false;
  }
  if (std::memcmp(signature, "LASV", 4) != 0) {
    std::fprintf(stderr, "ERROR (LASinterval): wrong signature %4s instead of 'LASV'\n", signature);
    return false;
  }
  std::uint32_t version = 0;
  if (!guarded_read([&] { stream.read_le32(&version); })) {
    std::fprintf(stderr, "ERROR (LASinterval): reading version\n");
    return false;
  }
  std::uint32_t number_of_cells = 0;
  if (!guarded_read([&] { stream.read_le32(&number_of_cells); })) {
    std::fprintf(stderr, "ERROR (LASinterval): reading number of cells\n");
    return false;
  }
  clear_current_cells();
  cells.clear();
  repeated_cell = -1;
  // Counts come from the file: memory grows only with what is really read.
  // Fields are taken straight from the stream's buffer (the host is
  // little-endian): an index holds millions of them.
  for (std::uint32_t c = 0; c < number_of_cells; c++) {
    std::int32_t cell_index = 0;
    if (!guarded_read([&] { stream.get_bytes(&cell_index, 4); })) {
      std::fprintf(stderr, "ERROR (LASinterval): reading cell index\n");
      return false;
    }
    std::uint32_t number_of_runs = 0;
    if (!guarded_read([&] { stream.get_bytes(&number_of_runs, 4); })) {
      std::fprintf(stderr, "ERROR (LASinterval): reading number of intervals in cell\n");
      return false;
    }
    std::uint32_t number_of_points = 0;
    if (!guarded_read([&] { stream.get_bytes(&number_of_points, 4); })) {
      std::fprintf(stderr, "ERROR (LASinterval): reading number of points in cell\n");
      return false;
    }
    auto [entry, fresh] = cells.try_emplace(cell_index);
    if (!fresh && repeated_cell < 0) repeated_cell = cell_index;
    Cell& cell = entry->second;
    cell.full = number_of_points;
    cell.total = 0;
    cell.runs.clear();
    std::uint32_t r = 0;
    while (r < number_of_runs) {
      // Runs the stream holds buffered are copied at once; the one that
      // straddles the buffer's end is read field by field, so that a file
      // that ends there still names the field it lacks.
      const std::size_t buffered = std::min<std::size_t>(number_of_runs - r, stream.buffered_size() / 8);
      if (buffered > 0) {
        const std::size_t old_size = cell.runs.size();
        cell.runs.resize(old_size + buffered);
        std::memcpy(cell.runs.data() + old_size, stream.get_bytes_in_place(8 * buffered), 8 * buffered);
        r += static_cast<std::uint32_t>(buffered);
        continue;
      }
      Run run;
      if (!guarded_read([&] { stream.get_bytes(&run.start, 4); })) {
        std::fprintf(stderr, "ERROR (LASinterval): reading start %d of interval\n", static_cast<int>(r));
        return false;
      }
      if (!guarded_read([&] { stream.get_bytes(&run.end, 4); })) {
        std::fprintf(stderr, "ERROR (LASinterval): reading end %d of interval\n", static_cast<int>(r));
        return false;
      }
      cell.runs.push_back(run);
      r++;
    }
    for (const Run& run : cell.runs) {
      // A reversed run spans nothing; the index refuses it before any use.
      if (run.end >= run.start) cell.total += std::uint64_t{run.end} - run.start + 1;
    }
  }
  return true;
}

void LASinterval::clear_current_cells() {
  current_cells.clear();
  merged_runs = nullptr;
  merged.clear();
  next_run = 0;
  full = 0;
  total = 0;
}

bool LASinterval::add_current_cell(std::int32_t cell_index) {
  const auto entry = cells.find(cell_index);
  if (entry == cells.end()) return false;
  current_cells.push_back(&entry->second);
  return true;
}

bool LASinterval::merge_current_cells() {
  merged_runs = nullptr;
  merged.clear();
  next_run = 0;
  full = 0;
  total = 0;
  if (current_cells.empty()) return false;
  if (current_cells.size() == 1) {
    const Cell& cell = *current_cells.front();
    merged_runs = &cell.runs;
    full = cell.full;
    total = cell.total;
  } else {
    for (const Cell* cell : current_cells) {
      full += cell->full;
      merged.insert(merged.end(), cell->runs.begin(), cell->runs.end());
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    // Merged in place: runs close enough to the one before extend it.
    std::size_t kept = 0;
    for (std::size_t r = 1; r < merged.size(); r++) {
      const Run& run = merged[r];
      if (static_cast<std::int64_t>(run.start) - merged[kept].end > threshold) {
        merged[++kept] = run;
      } else if (run.end > merged[kept].end) {
        merged[kept].end = run.end;
      }
    }
    merged.resize(kept + 1);
    for (const Run& run : merged) total += std::uint64_t{run.end} - run.start + 1;
    merged_runs = &merged;
  }
  current_cells.clear();
  return true;
}

}  // namespace tinrise
