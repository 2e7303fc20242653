// The picture program on the binary: a generated survey after the tool's
// heights, a real sample, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "las/io/las_reader_las.h"
#include "picture/height_picture.h"
#include "picture/png_read.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

// Runs the picture program with the given arguments and returns its exit status and error output
// for the tests to check.
test::RunResult picture(const std::vector<std::string>& args) {
  return test::run_executable(TINRISE_PICTURE_BINARY, args);
}

// Tallies of map pixels by kind: pure white counts as blank, equal channels as grey ground,
// anything else as a height colour.
struct Colours {
  int grey = 0, coloured = 0, blank = 0;
};

// Scans only the first map_width columns, so the scale panel to the right is skipped, but every
// row, so caption pixels under the map are counted too. White is tested before grey because white
// also has equal channels.
Colours count_map(const RgbImage& image, int map_width) {
  Colours colours;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < map_width; x++) {
      const Rgb c = image.at(x, y);
      if (c == Rgb{255, 255, 255}) {
        colours.blank++;
      } else if (c.r == c.g && c.g == c.b) {
        colours.grey++;
      } else {
        colours.coloured++;
      }
    }
  }
  return colours;
}

TEST(PictureProgram, DrawsAGeneratedSurveyFromUserDataAndFromTheAttribute) {
  test::TempDir dir;
  // One generated survey is turned into two outputs, one per way of storing heights, so the same
  // picture checks can run on each.
  ASSERT_EQ(test::run_executable(TINRISE_EXAMPLE_BINARY, {"generate", dir.file("s.las"), "200000"}).status, 0);
  ASSERT_EQ(test::run_binary({"-i", dir.file("s.las"), "-o", dir.file("u.las"), "-quiet"}).status, 0);
  ASSERT_EQ(test::run_binary({"-i", dir.file("s.las"), "-o", dir.file("a.las"), "-store_precise_as_extra_bytes",
                              "-quiet"}).status, 0);
  EXPECT_EQ(test::validate_point_file(dir.file("u.las")), "");
  EXPECT_EQ(test::validate_point_file(dir.file("a.las")), "");
  // The tallest point's pixel has the colour of its height on a 20 m scale.
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(dir.file("u.las").c_str()));
  double tallest = -1.0, tallest_x = 0.0, tallest_y = 0.0;
  while (reader.next_point()) {
    // user_data is read in tenths of a metre, so a value of 173 becomes 17.3 m before it is
    // compared with the tallest so far.
    if (reader.point.user_data / 10.0 > tallest) {
      tallest = reader.point.user_data / 10.0;
      tallest_x = reader.point.dequantize_x();
      tallest_y = reader.point.dequantize_y();
    }
  }
  // Built with the same bounds and size as the program's picture so that map_width, map_height,
  // column_of and row_of give the program's own layout; no points are added.
  const HeightPicture layout({reader.header.min_x, reader.header.min_y, reader.header.max_x, reader.header.max_y}, 256);
  reader.close();
  // A tallest point above 15 m puts its colour well up the 20 m scale, so the check below tells it
  // apart from low colours.
  ASSERT_GT(tallest, 15.0);
  for (const char* input : {"u.las", "a.las"}) {
    const test::RunResult run = picture({dir.file(input), dir.file("p.png"), "-size", "256", "-max", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto image = test::read_png(dir.file("p.png"));
    ASSERT_TRUE(image) << input;
    // The map's longer side is 256 pixels; the scale panel adds 65 and the
    // caption 23, and the picture is at least as wide as the caption (153).
    EXPECT_EQ(image->width(), std::max(layout.map_width() + 65, 153)) << input;
    // The image is never shorter than 80 pixels above the caption, even when the map is flatter
    // than that.
    EXPECT_EQ(image->height(), std::max(layout.map_height(), 64 + 16) + 23) << input;
    EXPECT_EQ(std::max(layout.map_width(), layout.map_height()), 256);
    const Rgb top = image->at(layout.column_of(tallest_x), layout.row_of(tallest_y));
    // Heights above the 20 m maximum are clamped, so they take the top colour, as
    // height_colour(1.0).
    EXPECT_EQ(top, height_colour(std::min(1.0, tallest / 20.0))) << input;
    // Ground shows between the buildings and trees.
    const Colours colours = count_map(*image, layout.map_width());
    const int pixels = layout.map_width() * layout.map_height();
    // Both kinds must cover more than a tenth of the map, for example more than 6553 of a 256 by
    // 256 map.
    EXPECT_GT(colours.grey, pixels / 10) << input;
    EXPECT_GT(colours.coloured, pixels / 10) << input;
  }
}

TEST(PictureProgram, DrawsARealSampleAndHonoursInputOptions) {
  test::TempDir dir;
  const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.las";
  ASSERT_EQ(test::run_binary({"-i", sample, "-o", dir.file("h.las"), "-quiet"}).status, 0);
  EXPECT_EQ(test::validate_point_file(dir.file("h.las")), "");
  const test::RunResult run = picture({"-i", dir.file("h.las"), "-o", dir.file("p.png"), "-keep_class", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto image = test::read_png(dir.file("p.png"));
  ASSERT_TRUE(image);
  // The map width is the image width less the 130 pixels of scale panel; with only class 2 kept,
  // no pixel may carry a height colour.
  const Colours ground_only = count_map(*image, image->width() - (16 + 32 + 8 + 58 + 16));
  EXPECT_EQ(ground_only.coloured, 0);
  EXPECT_GT(ground_only.grey, 1000);
}

TEST(PictureProgram, RefusesWithOneLine) {
  test::TempDir dir;
  const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.las";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{dir.file("none.las"), dir.file("p.png")}, "ERROR: cannot find '" + dir.file("none.las") + "'\n"},
      {{sample, dir.file("p.png"), "-height", "attribute"},
       "ERROR: '" + sample + "' has no \"height above ground\" attribute\n"},
      {{sample, dir.file("p.png"), "-size", "12"}, "ERROR: '-size' must be between 16 and 16384 but is 12\n"},
      {{sample, dir.file("p.png"), "-size", "big"}, "ERROR: '-size' needs a number but got 'big'\n"},
      {{sample, dir.file("p.png"), "-height", "w"}, "ERROR: '-height' takes 'attribute', 'user_data' or 'z' but got 'w'\n"},
      {{sample, dir.file("no/p.png")}, "ERROR: cannot create picture '" + dir.file("no/p.png") + "'\n"},
  };
  // Each refusal must exit with status 1, print exactly its one error line, and leave no p.png
  // behind.
  for (const auto& c : cases) {
    const test::RunResult run = picture(c.args);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.err, c.error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.png")));
  }
}

}  // namespace
}  // namespace tinrise
