// The option window's OpenGL view of the loaded files: a sample of their
// points coloured by height, turned, moved and zoomed with the mouse.
#pragma once

#include <FL/Fl_Gl_Window.H>

#include <vector>

#include "gui/common_panel.h"
#include "gui/point_sample.h"

namespace tinrise {

class PointView final : public Fl_Gl_Window {
 public:
  enum class Mode { rotate, move, zoom };

  PointView(int x, int y, int w, int h);

  void set_samples(const std::vector<const PointSample*>& samples);
  void set_mode(Mode value) { drag_mode = value; }
  void reset();
  // The clip area drawn over the points, when enabled.
  void set_clip(const ClipArea& area) {
    clip = area;
    redraw();
  }
  // The x-y extent of the points shown (false when there are none).
  bool extent(double& min_x, double& min_y, double& max_x, double& max_y) const;

  void draw() override;
  int handle(int event) override;

 private:
  std::vector<float> points;  // x, y, z relative to `center`
  std::vector<float> colours;
  double center[3] = {0, 0, 0};
  double radius = 1.0;
  double bounds[4] = {0, 0, 0, 0};
  bool has_points = false;
  ClipArea clip;
  Mode drag_mode = Mode::rotate;
  float azimuth = 0, elevation = 0, pan_x = 0, pan_y = 0, zoom = 1;
  int last_x = 0, last_y = 0;
};

}  // namespace tinrise
