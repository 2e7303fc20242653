// Writes NASA QFIT files: two header records, then one record of 10, 12 or
// 14 little-endian words per point, in micro-degrees and millimetres.
#pragma once

#include <cstdint>
#include <cstdio>

#include "las/io/las_writer.h"

namespace tinrise {

class LASwriterQFIT final : public LASwriter {
 public:
  LASwriterQFIT() = default;
  ~LASwriterQFIT() override;

  // The record length is 40, 48 or 56 bytes; 0 chooses 48 when the points
  // carry a "pulse width" attribute, else 40.
  bool open(const char* file_name, const LASheader* header, int record_length = 0);
  bool open(std::FILE* file, const LASheader* header, int record_length = 0);

  bool put_point(const LASpoint& point) override;
  bool chunk() override { return false; }
  bool patch_header(const LASheader*, bool = false, bool = false) override { return true; }
  std::int64_t close(bool update_point_count = true) override;
  bool has_failed() const override { return write_failed; }

 private:
  bool start(const LASheader* header, int record_length);
  // The value of attribute `index` of the point (scaled), or `fallback`.
  double attribute_value(const LASpoint& point, int index, double fallback) const;

  std::FILE* file = nullptr;
  bool owns_file = false;
  bool write_failed = false;
  const LASheader* header = nullptr;
  bool requantize = false;
  int length = 40;
  int azimuth_index = -1, pitch_index = -1, roll_index = -1, pulse_width_index = -1;
  std::int64_t bytes_written = 0;
};

}  // namespace tinrise
