// The abstract point source every input format derives from. Besides the
// format's own reading it applies, for every format alike, an attached point
// filter and transform and the area queries (tile, circle, rectangle).
#pragma once

#include <cstdint>
#include <memory>

#include "las/core/las_header.h"
#include "las/core/las_point.h"

namespace tinrise {

class ByteStreamIn;
class LASindex;
class LASpointFilter;
class LASpointTransform;

class LASreader {
 public:
  LASheader header;
  LASpoint point;
  std::int64_t point_count = 0;
  std::int64_t points_done = 0;

  LASreader();
  virtual ~LASreader();
  LASreader(const LASreader&) = delete;
  LASreader& operator=(const LASreader&) = delete;

  // What every user of a reader calls: the next point that passes the area
  // query and the filter, transformed; false at the end.
  bool next_point() { return (this->*read_outer)(); }

  virtual int format_code() const = 0;
  virtual bool has_layers() const { return false; }
  virtual void attach_filter(LASpointFilter* filter);
  virtual void attach_transform(LASpointTransform* transform);
  virtual bool inside_clear();
  virtual bool inside_tile(float ll_x, float ll_y, float size);
  virtual bool inside_circle(double center_x, double center_y, double radius);
  virtual bool inside_rectangle(double min_x, double min_y, double max_x, double max_y);
  virtual bool seek(std::int64_t index) = 0;
  virtual ByteStreamIn* source_stream() const = 0;
  virtual void close(bool close_stream = true) = 0;

  // True once reading stopped at damaged data (after its "ERROR: ..." line),
  // as opposed to the end of the points; cleared when the input is opened.
  bool read_failed() const { return failed; }

  // Takes the index of the file being read, in place of the one it had. An
  // index that does not fit the file (its runs, cells or counts) is refused
  // with one warning, and area queries then read every point.
  void attach_index(std::unique_ptr<LASindex> new_index);
  // Gives the index up, to reattach it when the same file is opened again.
  std::unique_ptr<LASindex> take_index();
  LASindex* get_index() const { return index.get(); }
  LASpointFilter* get_filter() const { return filter; }
  LASpointTransform* get_transform() const { return transform; }
  std::uint32_t get_inside() const { return inside; }
  // Sets this reader's area query (tile, circle or rectangle) on `other`,
  // for a reader that takes over the points of this one.
  void copy_area_query(LASreader& other) const;
  // The header's x-y bounding box as the input has it: an area query puts the
  // area in the header and keeps this box aside.
  void get_input_bounding_box(double& min_x, double& min_y, double& max_x, double& max_y) const {
    min_x = inside ? saved_min_x : header.min_x;
    min_y = inside ? saved_min_y : header.min_y;
    max_x = inside ? saved_max_x : header.max_x;
    max_y = inside ? saved_max_y : header.max_y;
  }

 protected:
  // Reads the next record of the input into `point`.
  virtual bool read_record() = 0;
  // True when next_point() is just read_record(): no filter, transform or
  // area query stands between them.
  bool reads_plainly() const { return read_outer == &LASreader::call_read_record; }
  // Called before the filter, the transform or the area query changes: an
  // input that decided records ahead of the points it delivered gives them
  // back, so the next read starts at the next record with the new settings.
  virtual void end_pending_reads() {}
  // Reads records until one the filter keeps and transforms it (used when
  // there is no area query); inputs that can decide and change a run of
  // buffered records at once do so.
  virtual bool read_processed_record();

  std::unique_ptr<LASindex> index;
  LASpointFilter* filter = nullptr;
  LASpointTransform* transform = nullptr;

  bool failed = false;
  // Set by readers that hand the filter, the transform and the area query on
  // to the readers of their files: they keep the settings (and the area's
  // box in the header) but test and change no point themselves.
  bool passes_processing_on = false;
  std::uint32_t inside = 0;  // 0 none, 1 tile, 2 circle, 3 rectangle
  float tile_ll_x = 0, tile_ll_y = 0, tile_size = 0, tile_ur_x = 0, tile_ur_y = 0;
  double circle_center_x = 0, circle_center_y = 0, circle_radius = 0, circle_radius_squared = 0;
  double rect_min_x = 0, rect_min_y = 0, rect_max_x = 0, rect_max_y = 0;
  double saved_min_x = 0, saved_min_y = 0, saved_max_x = 0, saved_max_y = 0;

 private:
  using ReadFunction = bool (LASreader::*)();
  ReadFunction read_outer;
  ReadFunction read_inner = nullptr;
  // Reads the next point inside the active area query (all points without one).
  ReadFunction area_read;

  bool call_read_record() { return read_record(); }
  bool read_filtered();
  bool read_transformed();
  bool read_filtered_transformed();
  bool read_nothing() { return false; }
  bool read_inside_tile();
  bool read_inside_circle();
  bool read_inside_rectangle();
  bool read_inside_tile_indexed();
  bool read_inside_circle_indexed();
  bool read_inside_rectangle_indexed();
  // Ends an indexed read; reports a run that could not be reached.
  bool end_indexed_read();

  // Filters and transforms see only the points inside the area.
  void choose_read_functions();
  void set_area_function(ReadFunction function);
  void save_bounding_box();
  bool inside_tile_point() const;
  bool inside_circle_point() const;
  bool inside_rectangle_point() const;
};

}  // namespace tinrise
