// What the option window shows of a loaded file: a few lines summarising its
// header, and an even sample of its points for the point view.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gui/common_panel.h"

namespace tinrise {

struct PointSample {
  std::string summary;    // the header summary, one fact a line
  InputFile bounds;       // the file's name and x-y extent
  double min_z = 0, max_z = 0;
  std::vector<double> xyz;  // x, y, z of every sampled point
};

// Reads the file's header and every k-th point so that at most `max_points`
// are kept. False (and a summary that says why) when the file cannot be read.
bool load_point_sample(const std::string& name, std::size_t max_points, PointSample& sample);

}  // namespace tinrise
