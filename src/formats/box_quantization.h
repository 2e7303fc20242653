// The quantization that readers of unquantized inputs (text lines, raster
// cells) choose from the box of their points, and the box put on that grid.
#pragma once

#include "las/core/las_quantizer.h"

namespace tinrise {

// `box` holds min_x, max_x, min_y, max_y, min_z, max_z. Requested scale
// factors (positive and finite) and offsets are taken as they are; otherwise
// x and y get 1e-7 for longitudes and latitudes (every bound within ±360) and
// 0.01 else, z 0.01, and each offset is the box centre rounded down to a
// multiple of 10^7 units.
void choose_scale_and_offset(LAScoordinateQuantizer& quantizer, const double box[6], const double* requested_scale,
                             const double* requested_offset);

// Moves each bound of the box onto the grid of the quantizer, except where
// that would flip its sign, which is warned about instead.
void quantize_bounding_box(const LAScoordinateQuantizer& quantizer, double box[6]);

}  // namespace tinrise
