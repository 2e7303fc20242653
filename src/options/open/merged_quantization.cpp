/*
 * Sorts input names into families that may be merged, and makes a header's bounding box fit 32-bit
 * stored coordinates by widening scale factors and moving offsets. Each family's index in the
 * table is its kind, and the last entry serves as the fallback. fit_box_into_32_bits runs the same
 * fit on each axis separately.
 */
#include "options/open/merged_quantization.h"

#include <cmath>
#include <cstdio>

#include "options/open/las_reader_factory.h"

namespace tinrise {
namespace {

struct Kind {
  int format;
  const char* name;
  const char* reader;
};

// A kind is an index into this table, so reordering it renumbers the kinds; the last entry also
// stands for every unknown format and kind.
const Kind kinds[] = {
    {LAS_FORMAT_LAS, "LAS", "las"},   {LAS_FORMAT_BIN, "BIN", "bin"}, {LAS_FORMAT_SHP, "SHP", "shp"},
    {LAS_FORMAT_QFIT, "QFIT", "qfit"}, {LAS_FORMAT_ASC, "ASC", "asc"}, {LAS_FORMAT_BIL, "BIL", "bil"},
    {LAS_FORMAT_DTM, "DTM", "dtm"},   {LAS_FORMAT_TXT, "TXT", "txt"},
};
constexpr int kind_count = static_cast<int>(sizeof(kinds) / sizeof(kinds[0]));

const Kind& kind_of(int kind) { return kinds[kind >= 0 && kind < kind_count ? kind : kind_count - 1]; }

// Checks both box ends in stored units: min -10, max 10, offset 0 and scale 0.001 give -10000 and
// 10000, which fit.
bool fits(double min, double max, double offset, double scale) {
  return (max - offset) / scale <= 2147483647.0 && (min - offset) / scale >= -2147483648.0;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double rounded(double value) { return value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5); }

// One axis; the messages differ by the axis name only (z's has two blanks).
bool fit_axis(double min, double max, double& scale, double& offset, const char* scale_message,
              const char* offset_message) {
  // An empty, NaN or infinite box, or a scale that is not positive, leaves the axis unchanged.
  if (!(min <= max) || !std::isfinite(min) || !std::isfinite(max) || !(scale > 0.0)) return false;
  if (fits(min, max, offset, scale)) return false;
  const double centre = rounded((min + max) / 2.0);
  double wider = scale;
  // Any finite box fits long before the factor leaves the double range.
  while (!fits(min, max, centre, wider) && wider < 1e300) wider *= 10.0;
  if (wider != scale) {
    std::fprintf(stderr, scale_message, scale, wider);
    scale = wider;
  }
  if (!fits(min, max, offset, scale)) {
    std::fprintf(stderr, offset_message, offset, centre);
    offset = centre;
  }
  return true;
}

}  // namespace

// Compressed LAS (KPZ) joins the LAS family; formats missing from the table fall to the last kind.
int merge_kind(const char* name) {
  const int format = input_format_of(name);
  for (int k = 0; k < kind_count; k++) {
    if (kinds[k].format == (format == LAS_FORMAT_KPZ ? LAS_FORMAT_LAS : format)) return k;
  }
  return kind_count - 1;
}

const char* merge_kind_name(int kind) { return kind_of(kind).name; }
const char* merge_kind_reader(int kind) { return kind_of(kind).reader; }
int merge_kind_format(int kind) { return kind_of(kind).format; }

bool fit_box_into_32_bits(LASheader& h) {
  bool changed = fit_axis(h.min_x, h.max_x, h.x_scale_factor, h.x_offset,
                          "WARNING: i changed x_scale_factor from %g to %g to accommodate enlarged bounding box\n",
                          "WARNING: i changed x_offset from %g to %g to accommodate enlarged bounding box\n");
  // The |= makes every axis run, even after an earlier one has changed.
  changed |= fit_axis(h.min_y, h.max_y, h.y_scale_factor, h.y_offset,
                      "WARNING: i changed y_scale_factor from %g to %g to accommodate enlarged bounding box\n",
                      "WARNING: i changed y_offset from %g to %g to accommodate enlarged bounding box\n");
  changed |= fit_axis(h.min_z, h.max_z, h.z_scale_factor, h.z_offset,
                      "WARNING: i changed  z_scale_factor from %g to %g to accommodate enlarged bounding box\n",
                      "WARNING: i changed z_offset from %g to %g to accommodate enlarged bounding box\n");
  return changed;
}

}  // namespace tinrise
