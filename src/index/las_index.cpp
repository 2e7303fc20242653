// Reading a spatial index, checking it against its point file, and turning
// area queries into runs of points to read.
#include "index/las_index.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "index/guarded_read.h"
#include "las/core/bytestream_file.h"
#include "las/core/bytestream_in.h"

namespace tinrise {

namespace {

// Messages longer than the 160-byte buffer are cut short by snprintf, which still ends them with a
// nul.
std::string describe(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

// The first point, from 0 on, that no run covers. Indexes of large files
// hold millions of runs, checked on every open: where one bit per point
// takes no more memory than the runs themselves, the runs are marked in a
// bitmap; otherwise (few runs for many points) the cells' lists, each in
// file order, are merged by a heap of their next runs.
std::int64_t first_uncovered_point(const LASinterval& interval, std::int64_t point_count) {
  // With no points nothing can be missed: returning 0 makes the caller's covered < point_count
  // test pass for an empty file.
  if (point_count <= 0) return 0;
  std::size_t run_count = 0;
  for (const auto& entry : interval.cells) run_count += entry.second.runs.size();
  const std::uint64_t words = (static_cast<std::uint64_t>(point_count) + 63) / 64;
  // The bitmap needs one 64-bit word per 64 points, rounded up. For example, 1,000,000 points take
  // 15,625 words, so the bitmap is chosen once the cells hold at least 14,601 runs. The 1024 spare
  // words let small files use the bitmap whatever their run count.
  if (words <= run_count + 1024) {
    std::vector<std::uint64_t> covered(words, 0);
    for (const auto& entry : interval.cells) {
      for (const LASinterval::Run& run : entry.second.runs) {
        // Runs end before point_count (checked before this is asked).
        const std::uint32_t first_word = run.start >> 6, last_word = run.end >> 6;
        // The bits from start & 63 upward: start 60 sets bits 60 to 63 of word 0.
        const std::uint64_t first_bits = ~std::uint64_t{0} << (run.start & 63);
        // The bits from 0 to end & 63: end 130 gives 130 & 63 = 2, a shift of 61, so bits 0 to 2
        // of word 2; word 1 is filled whole.
        const std::uint64_t last_bits = ~std::uint64_t{0} >> (63 - (run.end & 63));
        // A run inside one word needs both masks at once: run 3 to 5 sets bits 3 to 5 only.
        if (first_word == last_word) {
          covered[first_word] |= first_bits & last_bits;
          continue;
        }
        covered[first_word] |= first_bits;
        for (std::uint32_t w = first_word + 1; w < last_word; w++) covered[w] = ~std::uint64_t{0};
        covered[last_word] |= last_bits;
      }
    }
    for (std::uint64_t w = 0; w < words; w++) {
      // Only the last word can be partial: for 100 points it needs bits 0 to 35, (1 << 36) - 1.
      // When a needed bit is clear, countr_one finds the lowest clear bit, which is the first
      // uncovered point; bits past point_count are never set, since runs end before it.
      const std::uint64_t needed =
          w + 1 < words || point_count % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (point_count % 64)) - 1;
      if ((covered[w] & needed) != needed) return static_cast<std::int64_t>(64 * w + std::countr_one(covered[w]));
    }
    return point_count;
  }
  // The other path merges all cells' runs in order of start, with covered as the end of the
  // covered prefix. Each list is sorted (fits checks this first), so a cell's next run is the
  // earliest it still has.
  struct Cursor {
    std::uint32_t start;  // of the next run, kept here for the heap's comparisons
    const LASinterval::Run* next;
    const LASinterval::Run* end;
  };
  // With a greater-than comparison, the std heap functions keep the smallest start at the front.
  const auto later = [](const Cursor& a, const Cursor& b) { return a.start > b.start; };
  std::vector<Cursor> heap;
  heap.reserve(interval.cells.size());
  for (const auto& entry : interval.cells) {
    const std::vector<LASinterval::Run>& runs = entry.second.runs;
    if (!runs.empty()) heap.push_back({runs.front().start, runs.data(), runs.data() + runs.size()});
  }
  std::make_heap(heap.begin(), heap.end(), later);
  std::int64_t covered = 0;  // points 0 to covered - 1 lie in runs
  while (!heap.empty() && covered < point_count) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Cursor& cursor = heap.back();
    // The earliest remaining run starts after the covered prefix, so point covered lies in none.
    // Example: runs 0 to 9 and 5 to 20 raise covered to 10, then 21; a next run at 22 stops it at
    // 21.
    if (cursor.next->start > covered) break;
    // A run already inside the prefix leaves covered unchanged.
    covered = std::max<std::int64_t>(covered, std::int64_t{cursor.next->end} + 1);
    // An exhausted cell leaves the heap; otherwise its cursor goes back in with the start of its
    // next run as the key.
    if (++cursor.next == cursor.end) {
      heap.pop_back();
    } else {
      cursor.start = cursor.next->start;
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  // This is point_count when the runs reach the last point, since no run ends past it.
  return covered;
}

}  // namespace

std::string lax_file_name(const char* point_file_name) {
  if (point_file_name == nullptr) return {};
  std::string name = point_file_name;
  // Three characters are replaced whatever they are, so shorter names give an empty result.
  if (name.size() < 3) return {};
  auto contains = [&](const char* part) { return name.find(part) != std::string::npos; };
  // Upper case is used only when the name holds an upper-case extension and no lower-case one:
  // tile.LAS gives tile.LAX, a.las.LAS gives a.las.lax, x.laz gives x.lax.
  const bool upper = (contains(".LAS") || contains(".KPZ")) && !contains(".las") && !contains(".kpz");
  name.replace(name.size() - 3, 3, upper ? "LAX" : "lax");
  return name;
}

bool LASindex::read(const char* file_name) {
  const std::string name = lax_file_name(file_name);
  // No name or no file means there is no index: false without a message, unlike a file that fails
  // to parse.
  if (name.empty()) return false;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok;
  {
    ByteStreamInFile stream(file);
    ok = read(stream);
  }
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "ERROR (LASindex): cannot read '%s'\n", name.c_str());
    return false;
  }
  // Set only on success, so a failed read keeps the previous name.
  source_name = name;
  return true;
}

bool LASindex::read(ByteStreamIn& stream) {
  char signature[5] = {};
  if (!guarded_read([&] { stream.get_bytes(signature, 4); })) {
    std::fprintf(stderr, "ERROR (LASindex): reading signature\n");
    return false;
  }
  if (std::memcmp(signature, "LASX", 4) != 0) {
    std::fprintf(stderr, "ERROR (LASindex): wrong signature %4s instead of 'LASX'\n", signature);
    return false;
  }
  std::uint32_t version = 0;
  // The version is read only to pass over it; no value is rejected.
  if (!guarded_read([&] { stream.read_le32(&version); })) {
    std::fprintf(stderr, "ERROR (LASindex): reading version\n");
    return false;
  }
  // Fresh parts replace any earlier ones before reading. The run state is reset so that a later
  // seek_candidate does not continue a run of the old index.
  spatial = std::make_unique<LASquadtree>();
  interval = std::make_unique<LASinterval>(1000);
  have_run = false;
  failed_seek = false;
  if (!spatial->read(stream)) {
    std::fprintf(stderr, "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n");
    return false;
  }
  if (!interval->read(stream)) {
    std::fprintf(stderr, "ERROR (LASindex): reading LASinterval\n");
    return false;
  }
  // The quadtree learns which cells exist so that enter_cells can mark their ancestors; queries
  // then stop descending at the index's cells instead of at the tree's last level.
  std::vector<std::int32_t> cell_indices;
  cell_indices.reserve(interval->cells.size());
  for (const auto& [cell_index, cell] : interval->cells) cell_indices.push_back(cell_index);
  spatial->enter_cells(cell_indices);
  return true;
}

// The checks run in an order that lets later ones rely on earlier ones: the level check makes
// cell_index_limit meaningful, and the run checks keep every run end below point_count, which
// first_uncovered_point needs.
bool LASindex::fits(std::int64_t point_count, std::string& problem) const {
  if (!spatial || !interval) {
    problem = "it holds nothing";
    return false;
  }
  if (!spatial->has_usable_levels()) {
    problem = describe("%u levels are more than %u", spatial->levels, LASquadtree::max_levels);
    return false;
  }
  if (interval->repeated_cell >= 0) {
    problem = describe("cell %" PRId64 " is listed twice", interval->repeated_cell);
    return false;
  }
  const std::uint64_t limit = spatial->cell_index_limit();
  std::uint64_t points = 0;
  // Cells are visited in hash-map order, so which of several faults is reported is not fixed.
  for (const auto& [cell_index, cell] : interval->cells) {
    if (cell_index < 0 || static_cast<std::uint64_t>(cell_index) >= limit) {
      problem = describe("cell %d is out of range for %u levels", cell_index, spatial->levels);
      return false;
    }
    // A cell with children is never reached by a query: its points would be missed.
    if (spatial->is_subdivided(static_cast<std::uint32_t>(cell_index))) {
      problem = describe("cell %d contains other cells", cell_index);
      return false;
    }
    // Starting at -1 lets a first run at point 0 pass. Each later run must start after the
    // previous end, so runs 0 to 9 and 5 to 20 are refused.
    std::int64_t previous_end = -1;
    for (std::size_t r = 0; r < cell.runs.size(); r++) {
      const LASinterval::Run& run = cell.runs[r];
      if (run.start > run.end || static_cast<std::int64_t>(run.start) <= previous_end) {
        problem = describe("run %u of cell %d is out of order", static_cast<unsigned>(r), cell_index);
        return false;
      }
      if (static_cast<std::int64_t>(run.end) >= point_count) {
        problem = describe("run %u of cell %d ends at point %u, past the last point", static_cast<unsigned>(r),
                           cell_index, run.end);
        return false;
      }
      previous_end = run.end;
    }
    // full counts the cell's own points and total every point its runs span, so full above total
    // cannot describe real runs.
    if (cell.full > cell.total) {
      problem = describe("cell %d has %u points in runs of %" PRIu64, cell_index, cell.full, cell.total);
      return false;
    }
    // Summed in 64 bits: even 2^32 cells of 32-bit counts stay below 2^64.
    points += cell.full;
  }
  if (points != static_cast<std::uint64_t>(point_count)) {
    problem = describe("its cells hold %" PRIu64 " points instead of %" PRId64, points, point_count);
    return false;
  }
  // Every point must lie in some run, or a query could miss it.
  const std::int64_t covered = first_uncovered_point(*interval, point_count);
  if (covered < point_count) {
    problem = describe("point %" PRId64 " lies in no run", covered);
    return false;
  }
  return true;
}

bool LASindex::select_cells(bool intersected) {
  if (!interval) return false;
  // Clearing first means a failed query hands out no runs, because get_merged_run then finds no
  // merged list.
  interval->clear_current_cells();
  if (!intersected) return false;
  // Cells the tree finds but the index lacks are skipped by add_current_cell; the tree's list is
  // emptied after use.
  for (const std::uint32_t cell : spatial->current_cells) interval->add_current_cell(static_cast<std::int32_t>(cell));
  spatial->current_cells.clear();
  // False when none of the found cells has runs in the index.
  if (!interval->merge_current_cells()) return false;
  // full and total describe the whole query: the cells' own points and the points their merged
  // runs span.
  full = interval->merged_full();
  total = interval->merged_total();
  return true;
}

bool LASindex::query_rectangle(double min_x, double min_y, double max_x, double max_y) {
  // A new query starts handing out from the first merged run and forgets an earlier seek failure.
  have_run = false;
  failed_seek = false;
  // An index without cells has nothing to find (and no tree to end a descent).
  if (!spatial || !interval || interval->cells.empty()) return select_cells(false);
  return select_cells(spatial->intersect_rectangle(min_x, min_y, max_x, max_y));
}

bool LASindex::query_tile(float ll_x, float ll_y, float size) {
  have_run = false;
  failed_seek = false;
  if (!spatial || !interval || interval->cells.empty()) return select_cells(false);
  return select_cells(spatial->intersect_tile(ll_x, ll_y, size));
}

bool LASindex::query_circle(double center_x, double center_y, double radius) {
  have_run = false;
  failed_seek = false;
  if (!spatial || !interval || interval->cells.empty()) return select_cells(false);
  return select_cells(spatial->intersect_circle(center_x, center_y, radius));
}

std::unique_ptr<LASindex> load_las_index(const char* file_name) {
  auto index = std::make_unique<LASindex>();
  // Null both when there is no LAX file and when it cannot be read; only the latter prints a
  // message.
  if (!index->read(file_name)) return nullptr;
  return index;
}

}  // namespace tinrise
