#include "picture/height_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "picture/png_read.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

bool is_grey(Rgb colour) { return colour.r == colour.g && colour.g == colour.b; }

// A flat 100 m square of ground at z = 50 (a ground point every metre) with a
// 20 m tree near the north-east corner and a 10 m roof in the south-west.
HeightPicture flat_site() {
  HeightPicture picture({0.0, 0.0, 100.0, 100.0}, 100);
  for (int x = 0; x < 100; x++) {
    for (int y = 0; y < 100; y++) picture.add_point(x + 0.5, y + 0.5, 50.0, 0.0, true);
  }
  for (double x = 70.25; x < 72.0; x += 0.5) {
    for (double y = 70.25; y < 72.0; y += 0.5) picture.add_point(x, y, 70.0, 20.0, false);
  }
  for (double x = 20.5; x < 30.0; x += 1.0) {
    for (double y = 20.5; y < 30.0; y += 1.0) picture.add_point(x, y, 60.0, 10.0, false);
  }
  return picture;
}

TEST(HeightPicture, ColoursFollowTheHeightsOverGreyGround) {
  const HeightPicture picture = flat_site();
  const RgbImage image = picture.render(20.0);
  ASSERT_EQ(picture.map_width(), 100);
  ASSERT_EQ(picture.map_height(), 100);
  // North is up: the tree near y = 71 lies in row 28 from the top.
  EXPECT_EQ(picture.row_of(71.0), 28);
  EXPECT_EQ(picture.column_of(71.0), 71);
  const Rgb tree = image.at(71, 28);
  const Rgb roof = image.at(picture.column_of(25.0), picture.row_of(25.0));
  const Rgb ground = image.at(50, 50);
  EXPECT_EQ(tree, height_colour(1.0));
  EXPECT_EQ(roof, height_colour(0.5));
  EXPECT_GT(tree.r, 200);
  EXPECT_LT(tree.g, 80);
  EXPECT_TRUE(is_grey(ground));
  // Flat ground lit from 45 degrees: 60 + 190 * sin(45 degrees).
  EXPECT_EQ(ground.r, 194);
}

TEST(HeightPicture, ScaleAndCaptionSitBesideAndBelowTheMap) {
  const RgbImage image = flat_site().render(20.0);
  // Panel: margin 8, bar 16, gap 4, five characters of 6 pixels less one, margin 8.
  EXPECT_EQ(image.width(), 100 + 8 + 16 + 4 + 29 + 8);
  EXPECT_EQ(image.height(), 100 + 7 + 16);
  // The bar runs from the top colour down to the bottom one.
  EXPECT_EQ(image.at(100 + 8 + 5, 8), height_colour(1.0));
  EXPECT_EQ(image.at(100 + 8 + 5, 8 + 83), height_colour(0.0));
  // Some caption ink below the map.
  int ink = 0;
  for (int x = 0; x < image.width(); x++) {
    for (int y = 100; y < image.height(); y++) ink += image.at(x, y).r < 100;
  }
  EXPECT_GT(ink, 50);
}

TEST(HeightPicture, SlopesFacingTheLightAreBrighter) {
  // Light comes from the north-west: ground rising towards the east faces
  // west and is lit more than ground rising towards the west.
  auto ground_grey = [](double slope) {
    HeightPicture picture({0.0, 0.0, 50.0, 50.0}, 50);
    for (int x = 0; x < 50; x++) {
      for (int y = 0; y < 50; y++) picture.add_point(x + 0.5, y + 0.5, slope * x, 0.0, true);
    }
    return picture.render(10.0).at(25, 25).r;
  };
  EXPECT_GT(ground_grey(0.5), ground_grey(0.0));
  EXPECT_LT(ground_grey(-0.5), ground_grey(0.0));
}

TEST(HeightPicture, PixelsFarFromEveryPointStayBlank) {
  // Ground only in the western half of the box.
  HeightPicture picture({0.0, 0.0, 100.0, 100.0}, 100);
  for (int x = 0; x < 50; x++) {
    for (int y = 0; y < 100; y++) picture.add_point(x + 0.5, y + 0.5, 0.0, 0.0, true);
  }
  const RgbImage image = picture.render(10.0);
  EXPECT_TRUE(is_grey(image.at(25, 50)));
  EXPECT_NE(image.at(25, 50), (Rgb{255, 255, 255}));
  EXPECT_EQ(image.at(90, 50), (Rgb{255, 255, 255}));
}

TEST(HeightPicture, AutomaticScaleIgnoresRareOutliers) {
  HeightPicture picture({0.0, 0.0, 100.0, 100.0}, 100);
  for (int x = 0; x < 100; x++) {
    for (int y = 0; y < 100; y++) picture.add_point(x + 0.5, y + 0.5, 0.0, (x == 0 && y == 0) ? 500.0 : 7.3, false);
  }
  EXPECT_DOUBLE_EQ(picture.automatic_max_height(), 10.0);
}

TEST(HeightPicture, RoundsScalesUpToNiceValues) {
  const struct {
    double value, nice;
  } cases[] = {{1.0, 1.0}, {1.2, 2.0}, {2.1, 2.5}, {3.0, 5.0}, {7.0, 10.0}, {20.0, 20.0}, {21.0, 25.0}, {180.0, 200.0},
               {0.3, 0.5}, {0.0, 1.0}, {NAN, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_up_nicely(c.value), c.nice) << c.value;
}

TEST(PngFile, WritesWhatIsReadBack) {
  test::TempDir dir;
  RgbImage image(7, 3, {1, 2, 3});
  image.set(6, 2, {250, 0, 128});
  image.set(0, 1, {9, 99, 199});
  std::string error;
  ASSERT_TRUE(write_png(image, dir.file("a.png"), error)) << error;
  const auto back = test::read_png(dir.file("a.png"));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width(), 7);
  ASSERT_EQ(back->height(), 3);
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 7; x++) EXPECT_EQ(back->at(x, y), image.at(x, y)) << x << " " << y;
  }
}

TEST(PngFile, AFailedWriteLeavesNoFile) {
  test::TempDir dir;
  RgbImage image(4, 4, {});
  std::string error;
  EXPECT_FALSE(write_png(image, dir.file("missing/a.png"), error));
  EXPECT_EQ(error, "cannot create");
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(write_png(RgbImage(512, 512, {7, 7, 7}), "/dev/full", error));
    EXPECT_EQ(error, "cannot write");
  }
}

}  // namespace
}  // namespace tinrise
