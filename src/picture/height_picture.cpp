/*
 * Points are binned into map pixels as they stream in through add_point, which keeps per pixel a
 * ground sum and count, the lowest z, the highest non-ground height and a coverage mark; render
 * then turns these into a picture. It builds a ground surface whose empty pixels take the nearest
 * known pixel's elevation, hillshades it, and tints each pixel by its highest non-ground height.
 * Pixels too far from any point stay blank, and a colour bar with round ticks and a caption is
 * drawn beside the map. nearest_marked serves both the ground gap filling and the coverage reach
 * test. All add_point calls must come before render, which changes nothing and may be called
 * repeatedly.
 */
#include "picture/height_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "picture/bitmap_font.h"

namespace tinrise {
namespace {

constexpr Rgb background{255, 255, 255};
constexpr Rgb ink{20, 20, 20};
// Marks a pixel without non-ground points: it fails every comparison with lowest_coloured_height,
// so such pixels stay grey.
constexpr float no_height = -std::numeric_limits<float>::infinity();

// For every pixel, the index of the nearest marked pixel (-1 when none is
// marked) by two raster sweeps that carry each neighbour's nearest mark
// forward: exact enough for filling gaps of a few pixels.
std::vector<std::int32_t> nearest_marked(const std::vector<std::uint8_t>& marked, int columns, int rows) {
  // The squared distance, not the distance, is kept; this is enough for comparing.
  const std::size_t cells = marked.size();
  std::vector<std::int32_t> nearest(cells, -1);
  std::vector<double> distance(cells, std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < cells; i++) {
    if (marked[i]) {
      nearest[i] = static_cast<std::int32_t>(i);
      distance[i] = 0.0;
    }
  }
  // Offers the pixel at (column, row) the nearest mark already found for its neighbour at (dc,
  // dr), and takes it if it lies closer.
  auto relax = [&](int column, int row, int dc, int dr) {
    const int c = column + dc, r = row + dr;
    if (c < 0 || r < 0 || c >= columns || r >= rows) return;
    const std::int32_t seed = nearest[static_cast<std::size_t>(r) * columns + c];
    if (seed < 0) return;
    // A seed's column is its index modulo columns and its row its index divided by columns.
    const double sc = seed % columns - column, sr = seed / columns - row;
    const double d = sc * sc + sr * sr;
    const std::size_t here = static_cast<std::size_t>(row) * columns + column;
    if (d < distance[here]) {
      distance[here] = d;
      nearest[here] = seed;
    }
  };
  // The forward sweep pulls marks from the row above and the left neighbour, then a right-to-left
  // pass in the same row pulls from the right. A single mark at index 0 of a 3 by 3 grid reaches
  // every pixel in this sweep.
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < columns; column++) {
      relax(column, row, -1, -1), relax(column, row, 0, -1), relax(column, row, 1, -1), relax(column, row, -1, 0);
    }
    for (int column = columns - 1; column >= 0; column--) relax(column, row, 1, 0);
  }
  // The backward sweep mirrors the forward one, so marks below and to the right also spread.
  for (int row = rows - 1; row >= 0; row--) {
    for (int column = columns - 1; column >= 0; column--) {
      relax(column, row, 1, 1), relax(column, row, 0, 1), relax(column, row, -1, 1), relax(column, row, 1, 0);
    }
    for (int column = 0; column < columns; column++) relax(column, row, -1, 0);
  }
  return nearest;
}

// t = 0 gives a and t = 1 gives b. The difference is taken in int, so it may be negative: mixing
// 40 and 30 at 0.5 gives 35.
Rgb blend(Rgb a, Rgb b, double t) {
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// %g drops trailing zeros, so ticks read "5", "2.5" or "10".
std::string scale_label(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

}  // namespace

// Non-finite shares, infinity included, count as 0. The stops are 0.25 apart: share 0.3 gives t =
// 1.2, the blend of stops 1 and 2 at 0.2. Share 1 gives t = 4, so low is capped at 3 and the blend
// ends exactly on the last stop.
Rgb height_colour(double share) {
  static constexpr Rgb stops[] = {{40, 60, 190}, {30, 170, 220}, {60, 190, 80}, {250, 210, 40}, {220, 40, 30}};
  const double t = std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0) * 4.0;
  const int low = std::min(3, static_cast<int>(t));
  return blend(stops[low], stops[low + 1], t - low);
}

// Zero, negative, NaN and infinite values give 1. For 37, power is 10 and the first step at or
// above 37 is 5, so the result is 50.
double round_up_nicely(double value) {
  if (!(value > 0.0) || !std::isfinite(value)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // A little slack, so that 20 stays 20 despite the rounding of log10.
    if (step * power >= value * (1.0 - 1e-12)) return step * power;
  }
  // Reached only if log10 rounds so low that no step covers the value.
  return 10.0 * power;
}

// The longer side spans `size` pixels and the shorter one proportionally fewer, at least 1. A 1000
// by 500 extent at size 1024 gives a pixel_size of about 0.977 with 1024 columns and 512 rows. A
// zero-sized extent gives a 1 by 1 map. lowest starts at +infinity and top at -infinity, so that
// min and max take the first value.
HeightPicture::HeightPicture(const PictureExtent& area, int size) : extent(area) {
  const double width = std::max(extent.max_x - extent.min_x, 0.0);
  const double height = std::max(extent.max_y - extent.min_y, 0.0);
  const double longer = std::max(width, height);
  pixel_size = longer > 0.0 ? longer / size : 1.0;
  columns = std::clamp(static_cast<int>(std::ceil(width / pixel_size)), 1, size);
  rows = std::clamp(static_cast<int>(std::ceil(height / pixel_size)), 1, size);
  const std::size_t cells = static_cast<std::size_t>(columns) * rows;
  ground_sum.assign(cells, 0.0);
  ground_count.assign(cells, 0);
  lowest.assign(cells, std::numeric_limits<float>::infinity());
  top.assign(cells, no_height);
  covered.assign(cells, 0);
}

// x at max_x gives exactly columns, so the result is clamped to the last column; points left of
// the extent fall into column 0.
int HeightPicture::column_of(double x) const {
  const double column = std::floor((x - extent.min_x) / pixel_size);
  return column >= 0.0 ? static_cast<int>(std::min(column, columns - 1.0)) : 0;
}

// Rows count from the top so that north is up: max_y lands in row 0.
int HeightPicture::row_of(double y) const {
  const double from_bottom = std::floor((y - extent.min_y) / pixel_size);
  const int clamped = from_bottom >= 0.0 ? static_cast<int>(std::min(from_bottom, rows - 1.0)) : 0;
  return rows - 1 - clamped;
}

// Points with a non-finite x or y are not counted. A point without a finite z still counts and
// marks coverage. Ground points feed only the mean elevation and non-ground points only the
// highest height.
void HeightPicture::add_point(double x, double y, double z, double height, bool ground) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const std::size_t i = cell(x, y);
  point_count++;
  covered[i] = 1;
  if (std::isfinite(z)) lowest[i] = std::min(lowest[i], static_cast<float>(z));
  if (ground) {
    if (std::isfinite(z)) {
      ground_sum[i] += z;
      ground_count[i]++;
      ground_count_total++;
    }
  } else if (std::isfinite(height)) {
    top[i] = std::max(top[i], static_cast<float>(height));
  }
}

// The choice is made for the whole map: once any ground point exists, pixels with only non-ground
// points are unknown and take their elevation from the nearest ground pixel.
std::vector<float> HeightPicture::surface() const {
  const std::size_t cells = top.size();
  std::vector<std::uint8_t> known(cells, 0);
  std::vector<float> elevation(cells, 0.0f);
  for (std::size_t i = 0; i < cells; i++) {
    if (ground_count_total > 0 ? ground_count[i] > 0 : std::isfinite(lowest[i])) {
      known[i] = 1;
      elevation[i] = ground_count_total > 0 ? static_cast<float>(ground_sum[i] / ground_count[i]) : lowest[i];
    }
  }
  // If no pixel is known at all, every elevation stays 0.
  const std::vector<std::int32_t> nearest = nearest_marked(known, columns, rows);
  for (std::size_t i = 0; i < cells; i++) {
    if (!known[i] && nearest[i] >= 0) elevation[i] = elevation[static_cast<std::size_t>(nearest[i])];
  }
  return elevation;
}

// Only pixels at or above lowest_coloured_height count. Heights at or above 1000 m fall into the
// last bin. With 250 coloured pixels, wanted is 248. The upper edge of the bin that reaches it is
// rounded up: bin 173 gives 17.4, then 20.
double HeightPicture::automatic_max_height() const {
  // Tenths of a metre up to 1000 m; the scale ends above 99% of the
  // coloured pixels, so one tall outlier does not wash out the trees.
  std::vector<std::int64_t> histogram(10001, 0);
  std::int64_t coloured = 0;
  for (float height : top) {
    if (height >= lowest_coloured_height) {
      histogram[static_cast<std::size_t>(std::min(10000.0f, height * 10.0f))]++;
      coloured++;
    }
  }
  // A map without coloured pixels gets a 10 m scale.
  if (coloured == 0) return 10.0;
  const std::int64_t wanted = coloured - coloured / 100;
  std::int64_t seen = 0;
  std::size_t bin = 0;
  for (; bin < histogram.size(); bin++) {
    seen += histogram[bin];
    if (seen >= wanted) break;
  }
  return round_up_nicely(std::max(1.0, (bin + 1) / 10.0));
}

// The font scale grows with the map: a 1024 by 512 map gives scale 2. The labels get room for five
// characters, as in "1000+". The bar is at least 64 scaled pixels tall. The image is wide enough
// for both map plus panel and the caption, and tall enough for the map area plus a caption row.
RgbImage HeightPicture::render(double max_height) const {
  if (!(max_height > 0.0)) max_height = automatic_max_height();
  const int longer = std::max(columns, rows);
  const int scale = std::max(1, longer / 512);
  const int margin = 8 * scale;
  const int bar_width = 16 * scale;
  const int label_width = text_width("0000+", scale);
  const int panel_width = margin + bar_width + 4 * scale + label_width + margin;
  const std::string caption = "height above ground (m)";
  const int bar_height = std::max(rows - 2 * margin, 64 * scale);
  const int map_area_height = std::max(rows, bar_height + 2 * margin);
  const int width = std::max(columns + panel_width, text_width(caption, scale) + 2 * margin);
  const int height = map_area_height + glyph_height * scale + 2 * margin;
  RgbImage image(width, height, background);

  // Pixels farther than about one and a half point spacings from any point
  // are outside the survey and stay blank.
  const double area = static_cast<double>(columns) * rows;
  // Spacing is in pixels: 1024 times 512 pixels with 131072 points gives 2, so the reach is 3
  // pixels.
  const double spacing = point_count > 0 ? std::sqrt(area / static_cast<double>(point_count)) : 1.0;
  const double reach = std::clamp(std::ceil(1.5 * spacing), 1.0, 64.0);
  const std::vector<std::int32_t> nearest = nearest_marked(covered, columns, rows);
  const std::vector<float> ground = surface();

  // Light from the north-west, 45 degrees above the horizon.
  const double light_x = -std::sqrt(0.25), light_y = std::sqrt(0.25), light_z = std::sqrt(0.5);
  // Edge pixels repeat the border elevation, so the slope at the map edge uses one side only.
  auto elevation = [&](int column, int row) {
    column = std::clamp(column, 0, columns - 1);
    row = std::clamp(row, 0, rows - 1);
    return static_cast<double>(ground[static_cast<std::size_t>(row) * columns + column]);
  };
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < columns; column++) {
      const std::size_t i = static_cast<std::size_t>(row) * columns + column;
      const std::int32_t seed = nearest[i];
      if (seed < 0) continue;
      const double dc = seed % columns - column, dr = seed / columns - row;
      if (dc * dc + dr * dr > reach * reach) continue;
      // Row 0 is north, so north is row minus 1.
      const double east = (elevation(column + 1, row) - elevation(column - 1, row)) / (2.0 * pixel_size);
      const double north = (elevation(column, row - 1) - elevation(column, row + 1)) / (2.0 * pixel_size);
      // The dot product of the unit surface normal with the light. Flat ground gives 0.707, a grey
      // of 194; slopes facing away go down to 60.
      const double shade = (-east * light_x - north * light_y + light_z) / std::sqrt(east * east + north * north + 1.0);
      const auto grey = static_cast<std::uint8_t>(std::lround(60.0 + 190.0 * std::clamp(shade, 0.0, 1.0)));
      // A covered pixel is its own seed; a blank-filled one within reach takes the height of its
      // nearest covered pixel.
      const float highest = top[static_cast<std::size_t>(seed)];
      if (highest >= lowest_coloured_height) {
        // Low vegetation lets the ground show through, so that shrubs do not
        // drown the map in the colour of the scale's bottom.
        const double share = highest / max_height;
        // The colour weight is share / 0.2, clamped between 0.3 and 1. On a 20 m scale, a 2 m
        // shrub has share 0.1 and is half grey. Shares above 1 are clamped to the top colour.
        image.set(column, row, blend({grey, grey, grey}, height_colour(share), std::clamp(share / 0.2, 0.3, 1.0)));
      } else {
        image.set(column, row, {grey, grey, grey});
      }
    }
  }

  // The colour scale: the bar from 0 at the bottom to the maximum at the top.
  const int bar_x = columns + margin;
  const int bar_top = margin;
  for (int y = 0; y < bar_height; y++) {
    const double share = 1.0 - static_cast<double>(y) / std::max(1, bar_height - 1);
    image.fill_rectangle(bar_x, bar_top + y, bar_width, 1, height_colour(share));
  }
  // Ticks at a round step; the top one, when it ends the scale, reads "+"
  // because heights above it have its colour too.
  const double step = round_up_nicely(max_height / 5.0);
  // The small tolerance keeps a tick that lands on max_height despite floating-point error.
  for (int tick = 0; tick * step <= max_height * (1.0 + 1e-9); tick++) {
    const double value = tick * step;
    const double share = std::min(1.0, value / max_height);
    const int y = bar_top + static_cast<int>(std::lround((bar_height - 1) * (1.0 - share)));
    image.fill_rectangle(bar_x + bar_width, y, 3 * scale, scale, ink);
    std::string label = scale_label(value);
    if (share >= 1.0 - 1e-9) label += "+";
    // Labels are centred on their tick but kept inside the map area.
    const int label_y = std::clamp(y - glyph_height * scale / 2, 0, map_area_height - glyph_height * scale);
    draw_text(image, bar_x + bar_width + 4 * scale, label_y, label, scale, ink);
  }
  draw_text(image, margin, map_area_height + margin, caption, scale, ink);
  return image;
}

}  // namespace tinrise
