// Re-expresses the integer coordinates of any input in new scale factors
// and/or offsets while it is read: the LAS reader's variants and the readers
// of the vendor formats share it.
#pragma once

#include <cstdint>

#include "las/core/las_header.h"
#include "las/core/las_point.h"

namespace tinrise {

struct LASrescaleSettings {
  bool rescale = false;
  double scale[3] = {0.0, 0.0, 0.0};  // 0 keeps the input's
  bool check_for_overflow = true;
  bool reoffset = false;
  // The offset of each axis becomes its box centre rounded down to a
  // multiple of 10^7 units.
  bool auto_reoffset = false;
  double offset[3] = {0.0, 0.0, 0.0};
};

class LAScoordinateRescaler {
 public:
  LAScoordinateRescaler() = default;
  explicit LAScoordinateRescaler(const LASrescaleSettings& settings) : settings(settings) {}

  // Remembers the input's scale factors and offsets, puts the new ones into
  // the header, and warns about every bound of the header's box that no
  // longer fits 32 bits.
  void apply(LASheader& header);
  // No axis is converted until the next apply.
  void clear() { rescaled[0] = rescaled[1] = rescaled[2] = reoffset[0] = reoffset[1] = reoffset[2] = false; }
  // The point's integers, stored with the input's quantization, in the new.
  void convert(LASpoint& point, const LAScoordinateQuantizer& header) const {
    if (rescaled[0] || reoffset[0]) point.X = convert(0, point.X, header.x_scale_factor, header.x_offset);
    if (rescaled[1] || reoffset[1]) point.Y = convert(1, point.Y, header.y_scale_factor, header.y_offset);
    if (rescaled[2] || reoffset[2]) point.Z = convert(2, point.Z, header.z_scale_factor, header.z_offset);
  }

 private:
  void warn_overflows(const LASheader& header) const;
  std::int32_t convert(int axis, std::int32_t value, double new_scale, double new_offset) const;

  LASrescaleSettings settings;
  double file_scale[3] = {0.0, 0.0, 0.0};
  double file_offset[3] = {0.0, 0.0, 0.0};
  bool rescaled[3] = {false, false, false};
  bool reoffset[3] = {false, false, false};
};

}  // namespace tinrise
