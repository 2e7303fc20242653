// The spatial index of a point file (a LAX file beside it, or the same bytes
// inside a compressed file): for an area it hands out the runs of points that
// can lie inside, so that area queries read only those. Readers own it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "index/las_interval.h"
#include "index/las_quadtree.h"

namespace tinrise {

class ByteStreamIn;

class LASindex final {
 public:
  // The run being read.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t full = 0;
  std::uint64_t total = 0;
  bool have_run = false;
  std::unique_ptr<LASquadtree> spatial;
  std::unique_ptr<LASinterval> interval;
  // The LAX file it was read from; empty when it came from inside the point file.
  std::string source_name;

  // Reads the LAX file beside a point file. False without a message when
  // there is none; a file that cannot be read is reported.
  bool read(const char* file_name);
  // Reads an index from "LASX" on (a LAX file or the embedded record).
  bool read(ByteStreamIn& stream);

  // Whether the index can stand for a file of point_count points: levels
  // that fit cell indices, cells of those levels and not inside each other,
  // runs in order within the file, counts that add up to the file's points
  // and every point in some run. When not, `problem` says why.
  bool fits(std::int64_t point_count, std::string& problem) const;

  // Select and merge the runs for an area; false when no cell of the index
  // can hold points of it (nothing is then handed out).
  bool query_rectangle(double min_x, double min_y, double max_x, double max_y);
  bool query_tile(float ll_x, float ll_y, float size);
  bool query_circle(double center_x, double center_y, double radius);

  // Positions the reader for its next candidate point; the reader reads one
  // record after every successful call. False when all runs are read, or
  // when the reader could not seek to the next run (seek_failed()).
  template <class Reader>
  bool seek_candidate(Reader& reader) {
    if (!have_run) {
      if (!interval || !interval->get_merged_run(start, end)) return false;
      if (reader.points_done != start && !reader.seek(start)) {
        failed_seek = true;
        return false;
      }
      have_run = true;
    }
    // The record about to be read is the run's last.
    if (reader.points_done >= end) have_run = false;
    return true;
  }
  bool seek_failed() const { return failed_seek; }

 private:
  // Makes the quadtree's cells current in the runs part and merges them.
  bool select_cells(bool intersected);

  bool failed_seek = false;
};

// The name of the LAX file beside a point file: the last three characters
// replaced by "LAX" for upper-case names (".LAS" or ".KPZ" but neither
// ".las" nor ".kpz" in them), else by "lax". Empty for shorter names.
std::string lax_file_name(const char* point_file_name);

// The index beside the point file of that name, or null (see LASindex::read).
std::unique_ptr<LASindex> load_las_index(const char* file_name);

}  // namespace tinrise
