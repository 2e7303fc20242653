/*
 * Opens a point file through LASreaderFactory, writes a short header summary and the x-y bounds
 * into a PointSample, then reads through every point and keeps an evenly spaced subset of
 * dequantized coordinates along with their z range.
 */
#include "gui/point_sample.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "options/open/las_reader_factory.h"

namespace tinrise {
namespace {

// Formats one line with snprintf into a fixed 256-byte buffer, so an overlong line is cut short
// rather than overflowing, and then appends it.
void append_line(std::string& text, const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof(line), format, values...);
  text += line;
}

// A header text field need not end in a NUL, so the copy stops at the first NUL or at the field's
// size, whichever comes first.
std::string fixed_text(const char* field, std::size_t size) {
  return std::string(field, std::find(field, field + size, '\0'));
}

}  // namespace

bool load_point_sample(const std::string& name, std::size_t max_points, PointSample& sample) {
  // Clearing first means a failed load keeps no summary or points from an earlier call, while the
  // name is still recorded for the caller.
  sample = PointSample{};
  sample.bounds.name = name;
  LASreaderFactory opener;
  std::unique_ptr<LASreader> reader;
  if (opener.add_input(name.c_str())) reader = opener.open();
  if (!reader) {
    sample.summary = "cannot read '" + name + "'\n";
    return false;
  }
  const LASheader& header = reader->header;
  const std::int64_t count = reader->point_count;
  append_line(sample.summary, "version %d.%d, point type %d (%d bytes)\n", header.version_major,
              header.version_minor, header.point_data_format, header.point_data_record_length);
  append_line(sample.summary, "points: %" PRId64 "\n", count);
  append_line(sample.summary, "x: %.3f .. %.3f\n", header.min_x, header.max_x);
  append_line(sample.summary, "y: %.3f .. %.3f\n", header.min_y, header.max_y);
  append_line(sample.summary, "z: %.3f .. %.3f\n", header.min_z, header.max_z);
  append_line(sample.summary, "scale: %g %g %g\n", header.x_scale_factor, header.y_scale_factor,
              header.z_scale_factor);
  const std::string software = fixed_text(header.generating_software, sizeof(header.generating_software));
  if (!software.empty()) append_line(sample.summary, "software: %s\n", software.c_str());
  // has_bounds is set only here, after the header was read.
  sample.bounds.has_bounds = true;
  sample.bounds.min_x = header.min_x;
  sample.bounds.min_y = header.min_y;
  sample.bounds.max_x = header.max_x;
  sample.bounds.max_y = header.max_y;

  const std::int64_t keep = static_cast<std::int64_t>(std::max<std::size_t>(1, max_points));
  // Rounding up keeps the number of kept points at or below keep: 10 points with keep 3 give step
  // 4, which keeps indices 0, 4 and 8.
  const std::int64_t step = count > keep ? (count + keep - 1) / keep : 1;
  sample.xyz.reserve(static_cast<std::size_t>(std::min(count / step + 1, keep)) * 3);
  std::int64_t index = 0;
  while (reader->next_point()) {
    if (index++ % step != 0 || sample.xyz.size() >= static_cast<std::size_t>(keep) * 3) continue;
    const double z = reader->point.dequantize_z();
    // The first kept point seeds the z range, so the range is not pulled towards the zero that
    // min_z and max_z start at.
    if (sample.xyz.empty()) sample.min_z = sample.max_z = z;
    sample.min_z = std::min(sample.min_z, z);
    sample.max_z = std::max(sample.max_z, z);
    sample.xyz.push_back(reader->point.dequantize_x());
    sample.xyz.push_back(reader->point.dequantize_y());
    sample.xyz.push_back(z);
  }
  reader->close();
  return true;
}

}  // namespace tinrise
