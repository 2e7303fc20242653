/*
 * Implements the reading chain shared by all input formats. next_point calls read_outer, a
 * member-function pointer chosen by choose_read_functions from the area query, the filter and the
 * transform; read_inner is the step the filter and transform wrappers pull from. An area query
 * saves the file's x-y box, puts the area's box in the header and picks area_read: nothing when
 * the area misses the file, a walk over index candidates when an index is attached, else a scan of
 * every record. Each settings change first calls end_pending_reads, then rechooses the chain.
 */
#include "las/io/las_reader.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "index/las_index.h"
#include "options/process/las_point_filter.h"
#include "options/process/las_point_transform.h"

namespace tinrise {

// Both pointers start at plain record reading, so next_point works before any filter, transform or
// area is set.
LASreader::LASreader() : read_outer(&LASreader::call_read_record), area_read(&LASreader::call_read_record) {}

LASreader::~LASreader() = default;

std::unique_ptr<LASindex> LASreader::take_index() { return std::move(index); }

void LASreader::attach_index(std::unique_ptr<LASindex> new_index) {
  // A null index simply detaches the current one.
  if (new_index) {
    std::string problem;
    if (!new_index->fits(point_count, problem)) {
      // Reading by a wrong index could miss points: every point is read instead.
      if (new_index->source_name.empty()) {
        std::fprintf(stderr, "WARNING: embedded spatial index does not fit the file: %s. reading without it\n",
                     problem.c_str());
      } else {
        std::fprintf(stderr, "WARNING: spatial index '%s' does not fit the file: %s. reading without it\n",
                     new_index->source_name.c_str(), problem.c_str());
      }
      // A refused index returns before index is assigned, so whatever was attached stays as it
      // was.
      return;
    }
  }
  index = std::move(new_index);
}

void LASreader::attach_filter(LASpointFilter* new_filter) {
  end_pending_reads();
  filter = new_filter;
  choose_read_functions();
}

void LASreader::attach_transform(LASpointTransform* new_transform) {
  end_pending_reads();
  transform = new_transform;
  choose_read_functions();
}

void LASreader::choose_read_functions() {
  // A reader that passes processing on reads plain records; the readers it hands the settings to
  // do the testing.
  if (passes_processing_on) {
    read_outer = area_read = &LASreader::call_read_record;
    read_inner = nullptr;
  } else if ((filter || transform) && area_read == &LASreader::call_read_record) {
    read_outer = &LASreader::read_processed_record;
    read_inner = area_read;
  } else if (filter || transform) {
    read_outer = filter && transform ? &LASreader::read_filtered_transformed
                 : filter            ? &LASreader::read_filtered
                                     : &LASreader::read_transformed;
    read_inner = area_read;
  } else {
    // Nothing to apply: next_point is the area read itself, or plain reading when there is no
    // area.
    read_outer = area_read;
    read_inner = &LASreader::call_read_record;
  }
}

bool LASreader::read_filtered() {
  while ((this->*read_inner)()) {
    if (!filter->drops(point)) return true;
  }
  return false;
}

bool LASreader::read_processed_record() {
  // Dropped points are skipped. A failing transform marks the reader failed, so read_failed tells
  // it apart from the end of the points.
  while (read_record()) {
    if (filter && filter->drops(point)) continue;
    if (transform && !transform->apply(point)) {
      failed = true;
      return false;
    }
    return true;
  }
  return false;
}

bool LASreader::read_transformed() {
  if (!(this->*read_inner)()) return false;
  if (!transform->apply(point)) {
    failed = true;
    return false;
  }
  return true;
}

bool LASreader::read_filtered_transformed() {
  // The transform runs only on points the filter keeps.
  if (!read_filtered()) return false;
  if (!transform->apply(point)) {
    failed = true;
    return false;
  }
  return true;
}

void LASreader::set_area_function(ReadFunction function) {
  end_pending_reads();
  area_read = function;
  choose_read_functions();
}

void LASreader::copy_area_query(LASreader& other) const {
  switch (inside) {
    // The area's numbers are handed over unchanged, so the other reader computes its own box and
    // read function.
    case 1: other.inside_tile(tile_ll_x, tile_ll_y, tile_size); break;
    case 2: other.inside_circle(circle_center_x, circle_center_y, circle_radius); break;
    case 3: other.inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y); break;
    default: break;
  }
}

bool LASreader::inside_clear() {
  set_area_function(&LASreader::call_read_record);
  if (inside) {
    // Restores the input box saved by the first query; inside then reports no query.
    header.min_x = saved_min_x;
    header.min_y = saved_min_y;
    header.max_x = saved_max_x;
    header.max_y = saved_max_y;
    inside = 0;
  }
  return true;
}

void LASreader::save_bounding_box() {
  // A second query replaces the first; the file's own box is what is saved.
  if (inside) return;
  saved_min_x = header.min_x;
  saved_min_y = header.min_y;
  saved_max_x = header.max_x;
  saved_max_y = header.max_y;
}

bool LASreader::inside_tile(float ll_x, float ll_y, float size) {
  save_bounding_box();
  inside = 1;
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  // The tile is half-open, [ll, ll + size), so the header's max is one scale step short of the
  // upper edge: ll_x 1000, size 500 and scale 0.01 give max_x 1499.99.
  tile_ur_x = ll_x + size;
  tile_ur_y = ll_y + size;
  header.min_x = ll_x;
  header.min_y = ll_y;
  header.max_x = tile_ur_x - header.x_scale_factor;
  header.max_y = tile_ur_y - header.y_scale_factor;
  // Overlap is tested against the saved input box; a tile that misses it yields no points at all.
  const bool overlaps = !(header.max_x < saved_min_x || saved_min_y > header.max_y || ll_x > saved_max_x ||
                          ll_y > saved_max_y);
  if (!overlaps) {
    set_area_function(&LASreader::read_nothing);
  } else if (index) {
    // The index is queried first, so the read function can walk its candidate runs.
    index->query_tile(ll_x, ll_y, size);
    set_area_function(&LASreader::read_inside_tile_indexed);
  } else {
    set_area_function(&LASreader::read_inside_tile);
  }
  return true;
}

bool LASreader::inside_circle(double center_x, double center_y, double radius) {
  save_bounding_box();
  inside = 2;
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  // The squared radius is kept, so each point test needs no square root.
  circle_radius_squared = radius * radius;
  // The header gets the circle's bounding square, center ± radius.
  header.min_x = center_x - radius;
  header.min_y = center_y - radius;
  header.max_x = center_x + radius;
  header.max_y = center_y + radius;
  const bool overlaps = !(header.max_x < saved_min_x || header.min_x > saved_max_x || header.max_y < saved_min_y ||
                          header.min_y > saved_max_y);
  if (!overlaps) {
    set_area_function(&LASreader::read_nothing);
  } else if (index) {
    index->query_circle(center_x, center_y, radius);
    set_area_function(&LASreader::read_inside_circle_indexed);
  } else {
    set_area_function(&LASreader::read_inside_circle);
  }
  return true;
}

bool LASreader::inside_rectangle(double min_x, double min_y, double max_x, double max_y) {
  save_bounding_box();
  inside = 3;
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  header.min_x = min_x;
  header.min_y = min_y;
  header.max_x = max_x;
  header.max_y = max_y;
  const bool overlaps =
      !(max_x < saved_min_x || min_x > saved_max_x || max_y < saved_min_y || min_y > saved_max_y);
  if (!overlaps) {
    set_area_function(&LASreader::read_nothing);
  } else if (index) {
    index->query_rectangle(min_x, min_y, max_x, max_y);
    set_area_function(&LASreader::read_inside_rectangle_indexed);
  } else {
    set_area_function(&LASreader::read_inside_rectangle);
  }
  return true;
}

bool LASreader::inside_tile_point() const {
  const double x = point.dequantize_x();
  const double y = point.dequantize_y();
  return tile_ll_x <= x && x < tile_ur_x && tile_ll_y <= y && y < tile_ur_y;
}

bool LASreader::inside_circle_point() const {
  const double dx = circle_center_x - point.dequantize_x();
  const double dy = circle_center_y - point.dequantize_y();
  // Strictly inside: with center (10, 10) and radius 5, the point (13, 14) gives 9 + 16 = 25,
  // which is not below 25, so the point is outside.
  return dx * dx + dy * dy < circle_radius_squared;
}

bool LASreader::inside_rectangle_point() const {
  const double x = point.dequantize_x();
  const double y = point.dequantize_y();
  // Half-open like the tile: a point on max_x or max_y is outside.
  return rect_min_x <= x && x < rect_max_x && rect_min_y <= y && y < rect_max_y;
}

bool LASreader::read_inside_tile() {
  // Without an index every record is read and tested; the first one inside is returned.
  while (read_record()) {
    if (inside_tile_point()) return true;
  }
  return false;
}

bool LASreader::read_inside_circle() {
  while (read_record()) {
    if (inside_circle_point()) return true;
  }
  return false;
}

bool LASreader::read_inside_rectangle() {
  while (read_record()) {
    if (inside_rectangle_point()) return true;
  }
  return false;
}

// The index hands out runs that hold the area's points among others; the
// exact test decides. A record that cannot be read ends the query, as it
// ends reading without the index.
bool LASreader::read_inside_tile_indexed() {
  while (index->seek_candidate(*this)) {
    if (!read_record()) return false;
    if (inside_tile_point()) return true;
  }
  return end_indexed_read();
}

bool LASreader::read_inside_circle_indexed() {
  while (index->seek_candidate(*this)) {
    if (!read_record()) return false;
    if (inside_circle_point()) return true;
  }
  return end_indexed_read();
}

bool LASreader::read_inside_rectangle_indexed() {
  while (index->seek_candidate(*this)) {
    if (!read_record()) return false;
    if (inside_rectangle_point()) return true;
  }
  return end_indexed_read();
}

bool LASreader::end_indexed_read() {
  // The seek failure is reported once; a reader that has already failed prints no second error.
  if (index->seek_failed() && !failed) {
    failed = true;
    std::fprintf(stderr, "ERROR: cannot seek to point %u of %" PRId64 " for the area query\n", index->start,
                 point_count);
  }
  return false;
}

}  // namespace tinrise
