// A ground file of text points, whose box is not known before its lines are
// read, end to end: projected coordinates far from zero give the TIN's origin
// from the points themselves, with and without the area query around a
// single input, and the overlap check compares the points' box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;

// The ground: a tilted plane, exact in centimetres at every grid node.
double plane(double x, double y) { return 400.0 + 0.01 * (x - 637000.0) + 0.02 * (y - 849000.0); }

// An 11 x 11 grid of the plane at 50 m spacing from (x0, y0); with `id` each
// line starts with a number that a parse string must skip.
std::string grid_text(double x0, double y0, bool id = false) {
  std::string text;
  char line[96];
  int n = 0;
  for (int i = 0; i <= 10; i++) {
    for (int j = 0; j <= 10; j++) {
      const double x = x0 + 50.0 * i, y = y0 + 50.0 * j;
      if (id) text += std::to_string(++n) + " ";
      std::snprintf(line, sizeof(line), "%.2f %.2f %.2f\n", x, y, plane(x, y));
      text += line;
    }
  }
  return text;
}

// Points above the plane at heights 0.5, 1.5, ... inside the grid.
std::vector<test::TestPoint> points_above() {
  std::vector<test::TestPoint> points;
  for (int i = 0; i < 20; i++) {
    const double x = 637010.0 + 20.5 * i, y = 849020.0 + 17.25 * i;
    points.push_back({x, y, std::round(100.0 * (plane(x, y) + 0.5 + i)) / 100.0});
  }
  return points;
}

struct GroundFileCase {
  const char* name;
  bool id_column;
  std::vector<std::string> options;
  bool second_input;  // two inputs: no area query on the ground file
};

class TextGroundFile : public ::testing::TestWithParam<GroundFileCase> {};

TEST_P(TextGroundFile, HeightsAreExactAboveAGroundFarFromZero) {
  const GroundFileCase& c = GetParam();
  test::TempDir dir;
  const std::string ground = dir.touch("geoid.xyz", grid_text(637000.0, 849000.0, c.id_column));
  ASSERT_TRUE(test::write_las(dir.file("in.las"), points_above()));
  std::vector<std::string> args = {"-i", dir.file("in.las")};
  if (c.second_input) {
    ASSERT_TRUE(test::write_las(dir.file("in2.las"), points_above()));
    args.push_back(dir.file("in2.las"));
  }
  for (const std::string& option : {std::string("-ground_points"), ground, std::string("-replace_z"),
                                    std::string("-odir"), dir.dir(), std::string("-odix"), std::string("_h"),
                                    std::string("-quiet")}) {
    args.push_back(option);
  }
  args.insert(args.end(), c.options.begin(), c.options.end());
  const test::RunResult run = run_binary(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* out : {"in_h.las", "in2_h.las"}) {
    if (std::string(out) == "in2_h.las" && !c.second_input) continue;
    const std::string path = dir.file(out);
    EXPECT_EQ(test::validate_point_file(path), "") << out;
    const test::ReadBack back = test::read_las(path);
    ASSERT_TRUE(back.ok) << out;
    ASSERT_EQ(back.z.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_NEAR(back.z[i], 0.5 + i, 1e-9) << out << " point " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TextGroundFile,
    ::testing::Values(GroundFileCase{"area_query", false, {}, false},
                      GroundFileCase{"all_ground_points", false, {"-all_ground_points"}, false},
                      GroundFileCase{"parse_xyz", false, {"-parse", "xyz"}, false},
                      GroundFileCase{"parse_skipping_a_column", true, {"-parse", "sxyz"}, false},
                      GroundFileCase{"two_inputs", false, {}, true}),
    [](const ::testing::TestParamInfo<GroundFileCase>& info) { return std::string(info.param.name); });

// With and without the area query every ground point is read here: the same
// origin, so the same bytes.
TEST(TextGroundFile, TheAreaQueryChangesNoHeight) {
  test::TempDir dir;
  const std::string ground = dir.touch("geoid.xyz", grid_text(637000.0, 849000.0));
  ASSERT_TRUE(test::write_las(dir.file("in.las"), points_above()));
  std::vector<std::string> outputs;
  for (const char* extra : {"", "-all_ground_points"}) {
    const std::string out = dir.file(std::string("out") + extra + ".las");
    std::vector<std::string> args = {"-i", dir.file("in.las"), "-ground_points", ground,
                                     "-store_precise_as_extra_bytes", "-o", out, "-quiet"};
    if (*extra) args.push_back(extra);
    const test::RunResult run = run_binary(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::validate_point_file(out), "");
    outputs.push_back(test::read_whole_file(out));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  // The precise heights in millimetres, at the start of each record's extra bytes.
  const test::ReadBack back = test::read_las(dir.file("out.las"));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.extra_bytes.size(), 20u);
  for (int i = 0; i < 20; i++) {
    ASSERT_GE(back.extra_bytes[i].size(), 4u);
    std::int32_t mm = 0;
    std::memcpy(&mm, back.extra_bytes[i].data(), 4);
    EXPECT_EQ(mm, 500 + 1000 * i) << "point " << i;
  }
}

// The overlap warning names the box of the ground points read, never the
// unknown box of a text file nor the area around the input.
TEST(TextGroundFile, TheOverlapCheckComparesTheBoxOfThePointsRead) {
  struct Case {
    const char* name;
    double x0;  // the grid's lower left x
    std::vector<std::string> options;
    const char* box;
  };
  const Case cases[] = {
      // East of the input but within ten times its extent: read under the
      // area query. The points 100 km away lie outside it and are not read.
      {"beside", 637500.0, {}, "[637500,849000] to [638000,849500]"},
      {"far_with_all_points", 737000.0, {"-all_ground_points"}, "[737000,849000] to [737500,849500]"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string text = grid_text(c.x0, 849000.0);
    if (c.options.empty()) text += "737000 849000 1\n737100 849000 1\n737000 849100 1\n";
    const std::string ground = dir.touch("g.xyz", text);
    ASSERT_TRUE(test::write_las(dir.file("in.las"), points_above()));
    std::vector<std::string> args = {"-i", dir.file("in.las"), "-ground_points", ground, "-replace_z",
                                     "-o", dir.file("out.las"), "-quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::RunResult run = run_binary(args);
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    EXPECT_EQ(run.err, "WARNING: bounding boxes of '" + ground + "' and '" + dir.file("in.las") +
                           "' have no overlap\n"
                           "         '" + ground + "' has bounding box:\n"
                           "         " + c.box + "\n"
                           "         '" + dir.file("in.las") + "' has bounding box:\n"
                           "         [637010,849020] to [637400,849348]\n")
        << c.name;
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "") << c.name;
  }
}

}  // namespace
}  // namespace tinrise
