// New scale factors and offsets for the coordinates of an input being read.
#include "las/io/las_rescaler.h"

#include <cmath>
#include <cstdio>

namespace tinrise {
namespace {

// Pointers to an axis's scale factor or offset inside the header: 0 is x, 1 is y and any other
// value z, so the axis loops read and write the fields in place.
double* scale_of(LASheader& h, int axis) { return axis == 0 ? &h.x_scale_factor : axis == 1 ? &h.y_scale_factor : &h.z_scale_factor; }
double* offset_of(LASheader& h, int axis) { return axis == 0 ? &h.x_offset : axis == 1 ? &h.y_offset : &h.z_offset; }

// Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3. Beyond about ±9.2e18, where the
// cast would overflow, it saturates to the limit. NaN fails both tests and is not above 0, so it
// gives INT64_MIN.
std::int64_t round_half_away(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) return value > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<std::int64_t>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

bool fits_i32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

// The file's factors are kept before any of them is replaced, since convert and warn_overflows map
// from them. Clearing the flags lets a later apply start afresh.
void LAScoordinateRescaler::apply(LASheader& header) {
  for (int axis = 0; axis < 3; axis++) {
    file_scale[axis] = *scale_of(header, axis);
    file_offset[axis] = *offset_of(header, axis);
    rescaled[axis] = reoffset[axis] = false;
  }
  if (settings.rescale) {
    for (int axis = 0; axis < 3; axis++) {
      if (settings.scale[axis] != 0.0 && settings.scale[axis] != file_scale[axis]) {
        *scale_of(header, axis) = settings.scale[axis];
        rescaled[axis] = true;
      }
    }
  }
  if (settings.reoffset) {
    const double mins[3] = {header.min_x, header.min_y, header.min_z};
    const double maxs[3] = {header.max_x, header.max_y, header.max_z};
    for (int axis = 0; axis < 3; axis++) {
      double offset = settings.offset[axis];
      if (settings.auto_reoffset) {
        const double scale = *scale_of(header, axis);
        // An infinite, NaN or near-limit box gives offset 0 instead of a centre that cannot be
        // computed.
        if (mins[axis] > -2e307 && maxs[axis] < 2e307 && mins[axis] < 2e307 && maxs[axis] > -2e307) {
          // Uses the scale just set. With min_x 500000, max_x 700000 and scale 0.01: 1200000 /
          // 0.01 / 2 = 60000000, which divided by 10^7 and truncated is 6, so the offset is 6 ×
          // 10^7 × 0.01 = 600000. Truncation goes toward zero, so a negative centre moves up.
          offset = std::trunc((mins[axis] + maxs[axis]) / scale / 2 / 10000000) * 10000000 * scale;
        } else {
          offset = 0.0;
        }
      }
      if (offset != file_offset[axis]) {
        *offset_of(header, axis) = offset;
        reoffset[axis] = true;
      }
    }
  }
  if (settings.reoffset || settings.check_for_overflow) warn_overflows(header);
}

void LAScoordinateRescaler::warn_overflows(const LASheader& header) const {
  const char* const names[3][2] = {{"min_x", "max_x"}, {"min_y", "max_y"}, {"min_z", "max_z"}};
  const double bounds[3][2] = {{header.min_x, header.max_x}, {header.min_y, header.max_y}, {header.min_z, header.max_z}};
  const double new_scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const double new_offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int axis = 0; axis < 3; axis++) {
    if (!rescaled[axis] && !reoffset[axis]) continue;
    for (int side = 0; side < 2; side++) {
      const double bound = bounds[axis][side];
      // The bound is quantized as the file stores it, then converted in 64 bits, so a result
      // beyond 32 bits can be seen instead of wrapping.
      const std::int32_t stored =
          quantize_rounded((bound - file_offset[axis]) / file_scale[axis], bound >= file_offset[axis]);
      const std::int64_t converted =
          round_half_away((file_offset[axis] + file_scale[axis] * stored - new_offset[axis]) / new_scale[axis]);
      if (fits_i32(converted)) continue;
      if (settings.rescale && settings.reoffset) {
        std::fprintf(stderr,
                     "WARNING: rescaling from %g to %g and reoffsetting from %g to %g causes LAS integer overflow for %s\n",
                     file_scale[axis], new_scale[axis], file_offset[axis], new_offset[axis], names[axis][side]);
      } else if (settings.rescale) {
        if (!settings.check_for_overflow) continue;
        std::fprintf(stderr, "WARNING: rescaling from %g to %g causes LAS integer overflow for %s\n", file_scale[axis],
                     new_scale[axis], names[axis][side]);
      } else {
        std::fprintf(stderr, "WARNING: reoffsetting from %g to %g causes LAS integer overflow for %s\n",
                     file_offset[axis], new_offset[axis], names[axis][side]);
      }
    }
  }
}

std::int32_t LAScoordinateRescaler::convert(int axis, std::int32_t value, double new_scale, double new_offset) const {
  // Without a new offset the file's offset drops out: 12345 at scale 0.01 becomes 12345 × 0.01 /
  // 0.001 = 123450 at scale 0.001.
  const double real = reoffset[axis] ? (value * file_scale[axis] + file_offset[axis] - new_offset) / new_scale
                                     : value * file_scale[axis] / new_scale;
  return quantize_rounded(real, real >= 0.0);
}

}  // namespace tinrise
