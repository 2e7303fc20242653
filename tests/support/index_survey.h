// A synthetic airborne survey for the spatial index tests and benchmark:
// flight lines along x flown in alternating directions, a mirror sweeping
// scan lines across each swath, so that the points of any area come in many
// short runs of the file, as in a real survey. Written as .las and .kpz with
// the LAX index beside them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "las/io/las_writer_las.h"
#include "support/las_bytes.h"
#include "support/lax_writer.h"

namespace tinrise::test {

struct IndexSurvey {
  std::vector<double> x, y;  // as stored: multiples of 0.01
};

// Points over [0, 2048)^2, the root square of the index. Every 997th point
// is moved onto a line where cells meet (a multiple of 128 m in x or y).
inline IndexSurvey make_index_survey(std::size_t count) {
  IndexSurvey survey;
  survey.x.reserve(count);
  survey.y.reserve(count);
  const double extent = 2047.0;
  const int lines = 12;
  const double spacing = extent / lines, swath = spacing * 1.3;
  const std::size_t per_line = (count + lines - 1) / lines;
  const int per_scan = 120;  // points across the swath per mirror sweep
  const std::size_t scans = (per_line + per_scan - 1) / per_scan;
  std::uint32_t state = 12345;
  auto jitter = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
  };
  for (std::size_t i = 0; i < count; i++) {
    const std::size_t line = i / per_line, k = i % per_line;
    const std::size_t scan = k / per_scan;
    const int step = static_cast<int>(k % per_scan);
    double along = extent * (static_cast<double>(scan) + 0.5) / static_cast<double>(scans);
    if (line % 2 == 1) along = extent - along;
    // The mirror sweeps one way on even scans and back on odd ones.
    const double sweep = (scan % 2 == 0 ? step : per_scan - 1 - step) / double(per_scan - 1) - 0.5;
    double across = (static_cast<double>(line) + 0.5) * spacing + sweep * swath;
    double px = std::clamp(along + 0.3 * jitter(), 0.0, extent);
    double py = std::clamp(across + 0.3 * jitter(), 0.0, extent);
    if (i % 997 == 0) px = std::round(px / 128.0) * 128.0;
    if (i % 997 == 500) py = std::round(py / 128.0) * 128.0;
    survey.x.push_back(std::min(std::round(px * 100.0) / 100.0, extent));
    survey.y.push_back(std::min(std::round(py * 100.0) / 100.0, extent));
  }
  return survey;
}

// Writes the survey as LAS point type 1 (compressor 0) or as .kpz
// (compressor 2); each point's GPS time is its index in the file.
inline bool write_index_survey(const std::string& path, const IndexSurvey& survey, std::uint16_t compressor) {
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  LASwriterLAS writer;
  if (!writer.open(path.c_str(), &header, compressor)) return false;
  LASpoint point;
  if (!point.init(&header, 1, 28, &header)) return false;
  for (std::size_t i = 0; i < survey.x.size(); i++) {
    point.X = header.quantize_x(survey.x[i]);
    point.Y = header.quantize_y(survey.y[i]);
    point.Z = header.quantize_z(100.0 + 0.001 * static_cast<double>(i % 5000));
    point.classification = i % 3 == 0 ? 2 : 1;
    point.gps_time = static_cast<double>(i);
    if (!writer.put_point(point)) return false;
    writer.tally_point(point);
  }
  writer.patch_header(&header, true);
  writer.close();
  return true;
}

// The index of the survey: cells of at most 2000 points down to level 10,
// runs joined across gaps below 50 points as index makers do.
inline LaxIndex index_survey_lax(const IndexSurvey& survey) {
  LaxBuildOptions options;
  options.levels = 10;
  options.split_above = 2000;
  options.join_gap = 50;
  options.root = std::array<float, 4>{0.0f, 2048.0f, 0.0f, 2048.0f};
  return build_lax_index(survey.x, survey.y, options);
}

}  // namespace tinrise::test
