/*
 * Holds a height-coloured copy of sampled points and draws them with fixed-function OpenGL in an
 * orthographic view. set_samples rebuilds the vertex and colour arrays, center, radius and extent.
 * draw projects around that center and radius, then overlays the clip rectangle. handle turns
 * drags and the wheel into azimuth, elevation, pan and zoom, according to the mode given by
 * set_mode.
 */
#include "gui/point_view.h"

#include <FL/Fl.H>
#include <FL/gl.h>

#include <algorithm>
#include <cmath>

namespace tinrise {

PointView::PointView(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) { mode(FL_RGB | FL_DOUBLE | FL_DEPTH); }

void PointView::set_samples(const std::vector<const PointSample*>& samples) {
  points.clear();
  colours.clear();
  has_points = false;
  // With no points these stay zero, which gives a center at the origin and the smallest radius.
  double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  for (const PointSample* sample : samples) {
    // This first pass only finds the x, y and z ranges over every sample; points are stored in a
    // second pass because they are shifted by the center this range gives.
    for (std::size_t i = 0; i + 2 < sample->xyz.size(); i += 3) {
      for (int k = 0; k < 3; k++) {
        const double value = sample->xyz[i + k];
        if (!has_points || value < min[k]) min[k] = value;
        if (!has_points || value > max[k]) max[k] = value;
      }
      has_points = true;
    }
  }
  for (int k = 0; k < 3; k++) center[k] = (min[k] + max[k]) / 2;
  // Half the larger x-y span, and never zero: x 100..300 with y 50..150 gives radius 100, and a
  // single point gives 5e-7.
  radius = std::max({max[0] - min[0], max[1] - min[1], 1e-6}) / 2;
  bounds[0] = min[0];
  bounds[1] = min[1];
  bounds[2] = max[0];
  bounds[3] = max[1];
  const double z_range = std::max(max[2] - min[2], 1e-6);
  for (const PointSample* sample : samples) {
    for (std::size_t i = 0; i + 2 < sample->xyz.size(); i += 3) {
      // Subtracting the center in double before narrowing to float keeps precision for large map
      // coordinates.
      for (int k = 0; k < 3; k++) points.push_back(static_cast<float>(sample->xyz[i + k] - center[k]));
      // Low points blue, through green, high points red.
      const float t = static_cast<float>((sample->xyz[i + 2] - min[2]) / z_range);
      // t runs from 0 to 1 over the z range: t 0 gives (0,0,1), t 0.5 gives (0,1,0), t 1 gives
      // (1,0,0), and t 0.25 gives (0,0.5,0.5).
      colours.push_back(std::clamp(2 * t - 1, 0.0f, 1.0f));
      colours.push_back(1 - std::fabs(2 * t - 1));
      colours.push_back(std::clamp(1 - 2 * t, 0.0f, 1.0f));
    }
  }
  redraw();
}

bool PointView::extent(double& min_x, double& min_y, double& max_x, double& max_y) const {
  if (!has_points) return false;
  min_x = bounds[0];
  min_y = bounds[1];
  max_x = bounds[2];
  max_y = bounds[3];
  return true;
}

void PointView::reset() {
  azimuth = elevation = pan_x = pan_y = 0;
  zoom = 1;
  redraw();
}

void PointView::draw() {
  // valid() is false on the first draw and after a resize, so the viewport is set from pixel sizes
  // only at those times.
  if (!valid()) {
    glViewport(0, 0, pixel_w(), pixel_h());
    glEnable(GL_DEPTH_TEST);
    glPointSize(2.0f);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = static_cast<double>(w()) / std::max(1, h());
  const double r = radius * 1.1;
  // The projection is rebuilt on each draw because radius and aspect can change; the deep near and
  // far planes keep rotated points from being clipped.
  glOrtho(-r * aspect, r * aspect, -r, r, -100 * r, 100 * r);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // These matrices act on vertices in reverse order: azimuth turns the points about z, elevation
  // tilts them, zoom scales them, and then the pan, measured in units of r, shifts them on screen.
  glTranslatef(pan_x * static_cast<float>(r), pan_y * static_cast<float>(r), 0);
  glScalef(zoom, zoom, zoom);
  glRotatef(-elevation, 1, 0, 0);
  glRotatef(azimuth, 0, 0, 1);
  if (has_points) {
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
      glColor3f(colours[i], colours[i + 1], colours[i + 2]);
      glVertex3f(points[i], points[i + 1], points[i + 2]);
    }
    glEnd();
  }
  if (clip.enabled) {
    // A square tile spans tile_size from its minimum corner along both axes, and max_x and max_y
    // are not used.
    const double max_x = clip.square_tile ? clip.min_x + clip.tile_size : clip.max_x;
    const double max_y = clip.square_tile ? clip.min_y + clip.tile_size : clip.max_y;
    const auto x = [&](double value) { return static_cast<float>(value - center[0]); };
    const auto y = [&](double value) { return static_cast<float>(value - center[1]); };
    glColor3f(1, 1, 0);
    glBegin(GL_LINE_LOOP);
    // The outline is drawn at z 0, which is the middle of the height range because the points are
    // shifted by center.
    glVertex3f(x(clip.min_x), y(clip.min_y), 0);
    glVertex3f(x(max_x), y(clip.min_y), 0);
    glVertex3f(x(max_x), y(max_y), 0);
    glVertex3f(x(clip.min_x), y(max_y), 0);
    glEnd();
  }
}

int PointView::handle(int event) {
  switch (event) {
    // Returning 1 on the press makes FLTK send the following drag events to this widget.
    case FL_PUSH:
      last_x = Fl::event_x();
      last_y = Fl::event_y();
      return 1;
    case FL_DRAG: {
      const float dx = static_cast<float>(Fl::event_x() - last_x);
      const float dy = static_cast<float>(Fl::event_y() - last_y);
      last_x = Fl::event_x();
      last_y = Fl::event_y();
      if (drag_mode == Mode::rotate) {
        azimuth += dx * 0.5f;
        // The view turns half a degree per pixel of drag, and elevation stays between 0 and 90
        // degrees.
        elevation = std::clamp(elevation + dy * 0.5f, 0.0f, 90.0f);
      } else if (drag_mode == Mode::move) {
        // The view shows 2r across h pixels, so this change in pan moves the points along with the
        // cursor.
        pan_x += 2 * dx / std::max(1, h());
        pan_y -= 2 * dy / std::max(1, h());
      } else {
        // Dragging up zooms in: 200 pixels up multiplies zoom by about 2.7, and zoom stays between
        // 0.05 and 100.
        zoom = std::clamp(zoom * std::exp(-dy / 200.0f), 0.05f, 100.0f);
      }
      redraw();
      return 1;
    }
    case FL_MOUSEWHEEL:
      // One wheel step down (event_dy 1) multiplies zoom by about 0.905.
      zoom = std::clamp(zoom * std::exp(-Fl::event_dy() / 10.0f), 0.05f, 100.0f);
      redraw();
      return 1;
    default:
      return Fl_Gl_Window::handle(event);
  }
}

}  // namespace tinrise
