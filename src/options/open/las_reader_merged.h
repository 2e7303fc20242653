// Several input files of one format read one after the other as one input
// with one header. Each file is opened by the read opener's own per-file
// open, so every format the opener reads can be merged; points arrive
// quantized with the merged header whatever their file's scale and offset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "las/io/las_reader.h"
#include "las/io/las_writer.h"
#include "options/open/las_file_box.h"

namespace tinrise {

class LASreaderFactory;

class LASreaderMerged final : public LASreader {
 public:
  // The opener opens each file and must outlive this reader.
  explicit LASreaderMerged(LASreaderFactory& opener);
  ~LASreaderMerged() override;

  bool add_file_name(const char* name);
  // Requested scale factors (a component of 0 keeps the merged one) and offsets.
  void set_scale_factor(const double* scale);
  void set_offset(const double* offset);
  // Point source numbering: the k-th file (from 0) gets start + k, or, with
  // apply_file_source_ID, its header's file_source_ID.
  void set_files_are_flightlines(int start) { flightline_start = start; }
  void set_apply_file_source_ID(bool apply) { apply_file_source_ID = apply; }
  // Leaves the merged box as it is, without fitting it into 32-bit integers
  // (for a buffered tile's neighbours, quantized as the tile).
  void set_fit_box(bool fit) { fit_box = fit; }

  bool open();
  // Starts again with the first file.
  bool reopen();
  // The file whose opening failed, for the messages of callers.
  const std::string& failed_file() const { return failed_name; }
  std::size_t file_count() const { return names.size(); }
  // How many files have been opened for their points since the last open
  // or reopen (files the area query misses are never opened).
  unsigned files_read() const { return opened_for_points; }

  int format_code() const override;
  void attach_filter(LASpointFilter* filter) override;
  void attach_transform(LASpointTransform* transform) override;
  bool inside_clear() override;
  bool inside_tile(float ll_x, float ll_y, float size) override;
  bool inside_circle(double center_x, double center_y, double radius) override;
  bool inside_rectangle(double min_x, double min_y, double max_x, double max_y) override;
  bool seek(std::int64_t) override { return false; }
  ByteStreamIn* source_stream() const override { return reader ? reader->source_stream() : nullptr; }
  void close(bool close_stream = true) override;

 protected:
  bool read_record() override;

 private:
  bool open_next();
  bool misses_area(const LASfileBox& box) const;
  void apply_area(LASreader& sub) const;
  // Ends the current file; text files read without counts add them now.
  void end_file();

  LASreaderFactory& opener;
  std::vector<std::string> names;
  std::vector<LASfileBox> boxes;
  std::vector<bool> counts_known;  // per file: its header gave its point counts
  int kind = -1;  // the format of the names added
  std::optional<std::array<double, 3>> requested_scale;
  std::optional<std::array<double, 3>> requested_offset;
  int flightline_start = 0;
  bool apply_file_source_ID = false;
  bool fit_box = true;
  std::size_t next_file = 0;
  unsigned opened_for_points = 0;
  std::string failed_name;
  std::unique_ptr<LASreader> reader;
  bool requantize = false;       // the current file's quantization differs
  bool count_on_close = false;   // the current file's header had no counts
  LASpointInventory counted;     // what such a file delivered
  bool warned_type = false, warned_size = false, warned_attributes = false;
};

}  // namespace tinrise
