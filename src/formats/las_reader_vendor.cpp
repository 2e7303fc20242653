// The box the vendor readers grow while they read.
#include "formats/las_reader_vendor.h"

#include "formats/vendor_header.h"

namespace tinrise {

// Resets the rescaler, the failure flag and the point count before the file is opened, so none of
// them carries over from an earlier open of this reader.
std::FILE* LASreaderVendor::begin_open(const char* name) {
  rescaler.clear();
  failed = false;
  points_done = 0;
  return open_vendor_file(name);
}

// The point is dequantized first, so the box is in real units whatever the scale. x and y go to
// the saved box while `inside` is set; z always widens the header's own.
void LASreaderVendor::widen_box() {
  const double x = point.dequantize_x(), y = point.dequantize_y(), z = point.dequantize_z();
  double& min_x = inside ? saved_min_x : header.min_x;
  double& max_x = inside ? saved_max_x : header.max_x;
  double& min_y = inside ? saved_min_y : header.min_y;
  double& max_y = inside ? saved_max_y : header.max_y;
  if (x < min_x) min_x = x;
  if (x > max_x) max_x = x;
  if (y < min_y) min_y = y;
  if (y > max_y) max_y = y;
  if (z < header.min_z) header.min_z = z;
  if (z > header.max_z) header.max_z = z;
}

}  // namespace tinrise
