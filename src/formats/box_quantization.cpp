// Scale factors and offsets chosen from the box of the points read.
#include "formats/box_quantization.h"

#include <cmath>
#include <cstdio>

namespace tinrise {

void choose_scale_and_offset(LAScoordinateQuantizer& quantizer, const double box[6], const double* requested_scale,
                             const double* requested_offset) {
  const double mins[3] = {box[0], box[2], box[4]};
  const double maxs[3] = {box[1], box[3], box[5]};
  // Only the x and y bounds decide: all four must lie strictly inside ±360. z plays no part.
  const bool geographic = box[0] > -360.0 && box[1] < 360.0 && box[2] > -360.0 && box[3] < 360.0;
  double scales[3];
  for (int k = 0; k < 3; k++) {
    const double requested = requested_scale ? requested_scale[k] : 0.0;
    // A scale of 0 (or a nonsense one) would make every coordinate infinite.
    if (requested > 0.0 && std::isfinite(requested)) {
      scales[k] = requested;
    } else {
      scales[k] = k < 2 && geographic ? 1e-7 : 0.01;
    }
  }
  double offsets[3];
  for (int k = 0; k < 3; k++) {
    if (requested_offset) {
      offsets[k] = requested_offset[k];
    } else if (mins[k] > -2e307 && mins[k] < 2e307 && maxs[k] > -2e307 && maxs[k] < 2e307) {
      // Example: x from 500000 to 600000 at scale 0.01. The centre is 55,000,000 units; divided by
      // 10^7 that is 5.5, truncated toward zero to 5, giving offset 5 * 10^7 * 0.01 = 500000.
      offsets[k] = std::trunc((mins[k] + maxs[k]) / scales[k] / 2 / 10000000) * 10000000 * scales[k];
    } else {
      offsets[k] = 0.0;
    }
  }
  quantizer.x_scale_factor = scales[0];
  quantizer.y_scale_factor = scales[1];
  quantizer.z_scale_factor = scales[2];
  quantizer.x_offset = offsets[0];
  quantizer.y_offset = offsets[1];
  quantizer.z_offset = offsets[2];
}

void quantize_bounding_box(const LAScoordinateQuantizer& quantizer, double box[6]) {
  static const char* const names[6] = {"min_x", "max_x", "min_y", "max_y", "min_z", "max_z"};
  const double scales[3] = {quantizer.x_scale_factor, quantizer.y_scale_factor, quantizer.z_scale_factor};
  const double offsets[3] = {quantizer.x_offset, quantizer.y_offset, quantizer.z_offset};
  for (int b = 0; b < 6; b++) {
    const double scale = scales[b / 2], offset = offsets[b / 2];
    const double v = box[b];
    // The bound is expressed in grid units from the offset, rounded by quantize_rounded (told
    // which side of the offset it lies on), and mapped back to coordinates.
    const double q = offset + scale * quantize_rounded((v - offset) / scale, v >= offset);
    // A bound of exactly 0 never counts as flipped; a flipped bound keeps its unquantized value.
    if ((v > 0.0 && q < 0.0) || (v < 0.0 && q > 0.0)) {
      std::fprintf(stderr, "WARNING: quantization sign flip for %s from %g to %g.\n", names[b], v, q);
      std::fprintf(stderr, "         set scale factor for %c coarser than %g with '-rescale'\n", "xyz"[b / 2], scale);
    } else {
      box[b] = q;
    }
  }
}

}  // namespace tinrise
