// The points of a LAS or compressed LAS file as sorted lists of all their
// fields, legacy points mapped to the LAS 1.4 fields, so that files holding the
// same points in another order or point type compare equal.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "las/io/las_reader_las.h"

namespace tinrise::test {

// Coordinates in hundredths; returns, classification, classification flags
// and the scan angle (in units of 0.006 degrees) as LAS 1.4 keeps them.
using PointFields = std::tuple<std::int64_t, std::int64_t, std::int64_t, int, int, int, int, int, int, int, int, int,
                               int, double, int, int, int>;

inline std::int64_t hundredths(double value) { return std::llround(value * 100.0); }

inline PointFields point_fields(const LASpoint& p) {
  const bool ext = p.is_extended();
  const int scan_angle = ext ? p.extended_scan_angle : static_cast<int>(std::lround(p.scan_angle_rank * 166.66666666666666));
  const int flags = ext ? p.extended_classification_flags : p.synthetic_flag | p.keypoint_flag << 1 | p.withheld_flag << 2;
  return {hundredths(p.dequantize_x()),
          hundredths(p.dequantize_y()),
          hundredths(p.dequantize_z()),
          p.intensity,
          ext ? p.extended_return_number : p.return_number,
          ext ? p.extended_number_of_returns : p.number_of_returns,
          p.scan_direction_flag,
          p.edge_of_flight_line,
          ext ? p.extended_classification : p.classification,
          flags,
          scan_angle,
          p.user_data,
          p.point_source_ID,
          p.gps_time,
          p.rgb[0],
          p.rgb[1],
          p.rgb[2]};
}

// Empty when the file cannot be read to its end.
inline std::vector<PointFields> sorted_point_fields(const std::string& path) {
  std::vector<PointFields> points;
  LASreaderLAS reader;
  if (!reader.open(path.c_str())) return points;
  while (reader.next_point()) points.push_back(point_fields(reader.point));
  const bool complete = reader.points_done == reader.point_count && !reader.read_failed();
  reader.close();
  if (!complete) return {};
  std::sort(points.begin(), points.end());
  return points;
}

}  // namespace tinrise::test
