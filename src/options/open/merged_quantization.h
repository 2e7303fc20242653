// What the readers that combine files share: the format families that may be
// merged, fitting an enlarged bounding box into 32-bit integer coordinates,
// and moving a point into another file's quantization.
#pragma once

#include "las/core/las_header.h"
#include "las/core/las_point.h"

namespace tinrise {

// The family of an input name: LAS and compressed LAS are one, every other
// input format its own. Files of one family may be merged.
int merge_kind(const char* name);
// "LAS", "BIN", "SHP", "QFIT", "ASC", "BIL", "DTM" or "TXT".
const char* merge_kind_name(int kind);
// The reader's name in messages: "las" for "lasreaderlas", and so on.
const char* merge_kind_reader(int kind);
// The input format code of the family (LAS for LAS and compressed LAS).
int merge_kind_format(int kind);

// Makes every coordinate of the header's box fit 32-bit integers: raises a
// scale factor tenfold per step and moves an offset to the box centre where
// needed, with one warning per change. True when anything changed.
bool fit_box_into_32_bits(LASheader& header);

// Sets X, Y and Z of `point` to the coordinates of `source` (quantized by its
// own quantizer) in the quantization of `target`.
inline void requantize_point(LASpoint& point, const LASpoint& source, const LAScoordinateQuantizer& target) {
  point.X = target.quantize_x(source.dequantize_x());
  point.Y = target.quantize_y(source.dequantize_y());
  point.Z = target.quantize_z(source.dequantize_z());
}

}  // namespace tinrise
