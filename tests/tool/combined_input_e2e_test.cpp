// The tool over combined input: tiles read with their neighbours' points
// within a buffer get the heights of the whole survey, in one process and
// fanned out; without the buffer their edges go wrong. Standard input is
// read through the stored reader; piped input passes the points on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;
using test::TestPoint;

// Path of a sample file in the real-data folder below the test data directory.
std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// Smooth ground surface shared by the survey and the reference run; the two terms keep every
// height within 10 m of 200.
double terrain(double x, double y) {
  return 200.0 + 8.0 * std::sin(x / 40.0) * std::cos(y / 55.0) + 2.0 * std::sin((x - 2 * y) / 23.0);
}

// A 300 m x 300 m survey: ground points at random places and along the
// border (so that every point lies inside the ground's hull), and points
// above it at random places. Point i has GPS time i.
std::vector<TestPoint> make_survey() {
  // Fixed seed: the linear congruential generator gives the same survey on every run, so the tile
  // split and the reference heights are reproducible.
  std::uint32_t state = 12345;
  auto uniform = [&state](double low, double high) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 lie in [0, 1), so the result lies in [low,
    // high); a zero state gives exactly low.
    return low + (high - low) * (state >> 8) / 16777216.0;
  };
  std::vector<TestPoint> points;
  // Border ground every 5 m: 61 values of s, four sides each, 244 points, with each corner pushed
  // twice; multiples of 5 are exact in double, so s reaches exactly 300.
  for (double s = 0; s <= 300; s += 5) {
    for (const auto& [x, y] : {std::pair{s, 0.0}, {s, 300.0}, {0.0, s}, {300.0, s}}) {
      points.push_back({x, y, terrain(x, y), 2});
    }
  }
  for (int k = 0; k < 9000; k++) {
    // Interior points stay 0.5 m inside the border, so none of them coincides with a border point.
    const double x = uniform(0.5, 299.5), y = uniform(0.5, 299.5);
    points.push_back({x, y, terrain(x, y), 2});
  }
  for (int k = 0; k < 9000; k++) {
    const double x = uniform(0.5, 299.5), y = uniform(0.5, 299.5);
    // Non-ground points (class 1) sit 0.5 to 25 m above the surface; ground points carry class 2.
    points.push_back({x, y, terrain(x, y) + uniform(0.5, 25.0), 1});
  }
  return points;
}

// Height in mm (precise extra bytes, the last attribute) by GPS time.
std::map<double, std::int32_t> heights_of(const std::string& path) {
  // GPS time is the key, so each time must be unique or a later point overwrites an earlier one.
  const test::ReadBack back = test::read_las(path);
  std::map<double, std::int32_t> heights;
  for (std::size_t k = 0; k < back.gps_time.size(); k++) {
    std::int32_t mm;
    // The height is the last four bytes of the point's extra bytes; memcpy reads them as an int32
    // without relying on alignment.
    std::memcpy(&mm, back.extra_bytes[k].data() + back.extra_bytes[k].size() - 4, 4);
    heights[back.gps_time[k]] = mm;
  }
  return heights;
}

// Fixture that writes the survey whole and as a 3 x 3 grid of 100 m tiles, and keeps the whole
// run's heights as the reference for every tiled run.
class TileEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    survey = make_survey();
    ASSERT_TRUE(test::write_las(dir.file("survey.las"), survey));
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        std::vector<TestPoint> tile;
        std::vector<double> times;
        for (std::size_t k = 0; k < survey.size(); k++) {
          // Tile index is the coordinate over 100, truncated and capped at 2, so the border at 300
          // joins the last tile: x = 300 gives 3, capped to 2; x = 100 goes to tile 1.
          const int ti = std::min(2, static_cast<int>(survey[k].x / 100)), tj = std::min(2, static_cast<int>(survey[k].y / 100));
          if (ti != i || tj != j) continue;
          tile.push_back(survey[k]);
          // The survey index becomes the GPS time, which matches each tile point to its entry in
          // the whole run's heights.
          times.push_back(static_cast<double>(k));
        }
        // Tiles are pushed in the order t = 3 i + j, with i the x column and j the y row; compare
        // recovers each tile's corner from t by that order.
        const std::string name = dir.file("tiles/tile_" + std::to_string(i) + std::to_string(j) + ".las");
        std::filesystem::create_directories(dir.file("tiles"));
        ASSERT_TRUE(test::write_las(name, tile, 1, 28, nullptr,
                                    [&](LASpoint& p, std::size_t n) { p.gps_time = times[n]; }));
        tiles.push_back(name);
        tile_sizes.push_back(tile.size());
      }
    }
    // Reference run on the untiled survey, with heights stored as precise extra bytes so
    // heights_of can read them.
    const auto whole_run = run_binary({"-i", dir.file("survey.las"), "-store_precise_as_extra_bytes", "-o",
                                       dir.file("whole.las"), "-quiet"});
    ASSERT_EQ(whole_run.status, 0) << whole_run.err;
    EXPECT_EQ(test::validate_point_file(dir.file("whole.las")), "");
    whole = heights_of(dir.file("whole.las"));
    // One height per survey point, which also shows that no two points share a GPS time.
    ASSERT_EQ(whole.size(), survey.size());
  }

  // Runs the tiles into `folder` with the extra options.
  void run_tiles(const std::string& folder, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), tiles.begin(), tiles.end());
    args.insert(args.end(), {"-store_precise_as_extra_bytes", "-odir", dir.file(folder), "-quiet"});
    args.insert(args.end(), extra.begin(), extra.end());
    std::filesystem::create_directories(dir.file(folder));
    const auto run = run_binary(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Counts of tile points whose height differs from the reference by more than 1 mm.
  struct Differences {
    int more_than_a_millimetre = 0;
    int beyond_the_edge_buffer = 0;  // of those, farther than 25 m from their tile's edges
  };

  // Compares every tile output with the whole survey; checks the output
  // holds the tile's own points under a header with their counts and box.
  Differences compare(const std::string& folder) {
    Differences found;
    for (std::size_t t = 0; t < tiles.size(); t++) {
      const std::string output = dir.file(folder + "/" + std::filesystem::path(tiles[t]).filename().string());
      EXPECT_EQ(test::validate_point_file(output), "") << output;
      const test::ReadBack back = test::read_las(output);
      EXPECT_TRUE(back.ok) << output;
      EXPECT_EQ(back.x.size(), tile_sizes[t]) << output;
      EXPECT_EQ(back.header.number_of_point_records, tile_sizes[t]) << output;
      EXPECT_FALSE(back.header.vlr_lasoriginal) << output;
      // An empty tile has no points to take a minimum or maximum of.
      if (back.x.empty()) continue;
      EXPECT_EQ(back.header.min_x, *std::min_element(back.x.begin(), back.x.end())) << output;
      EXPECT_EQ(back.header.max_y, *std::max_element(back.y.begin(), back.y.end())) << output;
      const std::map<double, std::int32_t> heights = heights_of(output);
      // Corner of tile t by the push order of SetUp: t = 5 gives i = 1 and j = 2, so the corner is
      // (100, 200).
      const double tile_x = 100.0 * static_cast<double>(t / 3), tile_y = 100.0 * static_cast<double>(t % 3);
      for (std::size_t k = 0; k < back.x.size(); k++) {
        // at() throws if a tile point's GPS time is missing from the reference, which fails the
        // test.
        const std::int32_t expected = whole.at(back.gps_time[k]);
        // Heights within 1 mm of the reference count as equal.
        if (std::abs(heights.at(back.gps_time[k]) - expected) <= 1) continue;
        found.more_than_a_millimetre++;
        // Distance to the nearest of the tile's four sides; points deeper than the 25 m buffer are
        // also counted separately.
        const double edge = std::min(std::min(back.x[k] - tile_x, tile_x + 100 - back.x[k]),
                                     std::min(back.y[k] - tile_y, tile_y + 100 - back.y[k]));
        if (edge > 25.0) found.beyond_the_edge_buffer++;
      }
    }
    return found;
  }

  test::TempDir dir;
  std::vector<TestPoint> survey;
  std::vector<std::string> tiles;
  std::vector<std::size_t> tile_sizes;
  std::map<double, std::int32_t> whole;
};

TEST_F(TileEdges, BufferedTilesGetTheHeightsOfTheWholeSurvey) {
  // With a 25 m buffer, every tile point must match the whole survey to the millimetre.
  run_tiles("buffered", {"-buffered", "25"});
  const Differences buffered = compare("buffered");
  EXPECT_EQ(buffered.more_than_a_millimetre, 0);

  // Fanned out, each child reads its tile with the file list as neighbours.
  run_tiles("cores", {"-buffered", "25", "-cores", "2"});
  // Outputs fanned out over two cores must be byte-identical to the single-process buffered ones.
  for (const std::string& tile : tiles) {
    const std::string name = std::filesystem::path(tile).filename().string();
    EXPECT_EQ(test::read_whole_file(dir.file("cores/" + name)), test::read_whole_file(dir.file("buffered/" + name)))
        << name;
  }

  // Without the buffer the edges go wrong, and only the edges.
  run_tiles("plain", {});
  const Differences plain = compare("plain");
  // More than 50 points differ without neighbours, yet none lies deeper than 25 m, so every
  // difference falls within the buffer width used above.
  EXPECT_GT(plain.more_than_a_millimetre, 50);
  EXPECT_EQ(plain.beyond_the_edge_buffer, 0);
}

TEST(CombinedInput, StandardInputGivesTheBytesOfTheFileRun) {
  test::TempDir dir;
  for (const char* name : {"warsaw_small.las", "simple.kpz"}) {
    // The same output path is overwritten for each sample, so each comparison uses the current
    // sample's file run.
    const std::string output = dir.file("file.las");
    const auto file_run = run_binary({"-i", real(name), "-o", output, "-quiet"});
    ASSERT_EQ(file_run.status, 0) << file_run.err;
    EXPECT_EQ(test::validate_point_file(output), "") << name;
    // The piped run gets the sample's bytes on standard input and must give the file run's bytes
    // on standard output, with nothing on standard error.
    const auto piped = run_binary({"-stdin", "-stdout", "-quiet"}, "", test::read_whole_file(real(name)));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(piped.out == test::read_whole_file(output)) << name;
  }
}

TEST(CombinedInput, PipedOnCompressedInputPassesAnUncompressedStream) {
  test::TempDir dir;
  // With -pipe_on the run writes the named file and also streams points on standard output, which
  // is saved to a file to be read back.
  const auto run = run_binary({"-i", real("simple.kpz"), "-pipe_on", "-o", dir.file("heights.las"), "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::validate_point_file(dir.file("heights.las")), "");
  const std::string piped = dir.touch("piped.las", run.out);
  EXPECT_EQ(test::validate_point_file(piped), "");
  const test::ReadBack in = test::read_las(real("simple.kpz"));
  const test::ReadBack out = test::read_las(piped);
  ASSERT_TRUE(out.ok);
  // The stream is uncompressed: it has no compressor configuration and keeps the input's point
  // format.
  EXPECT_FALSE(out.header.compressor_config);
  EXPECT_EQ(out.header.point_data_format, in.header.point_data_format);
  // Piped VLRs plus one equal the input's VLRs plus one for a compressor configuration, so when
  // the input has one, the two counts are equal.
  EXPECT_EQ(out.header.vlrs.size() + 1, in.header.vlrs.size() + (in.header.compressor_config ? 1 : 0));
  // x, z, GPS times and classifications pass through unchanged.
  EXPECT_EQ(out.x, in.x);
  EXPECT_EQ(out.z, in.z);
  EXPECT_EQ(out.gps_time, in.gps_time);
  EXPECT_EQ(out.classification, in.classification);
}

TEST(CombinedInput, UnreadableNeighboursLeaveNoOutput) {
  test::TempDir dir;
  std::vector<TestPoint> points;
  // A 20 x 10 grid at 1 m spacing, with z cycling from 1 to 3 and classes 2 and 1 alternating.
  for (int k = 0; k < 200; k++) points.push_back({k % 20 * 1.0, k / 20 * 1.0, 1.0 + k % 3, k % 2 ? 2 : 1});
  ASSERT_TRUE(test::write_las(dir.file("good.las"), points));
  // Starts with the LAS signature but holds no header.
  dir.touch("broken.las", "LASF and nothing else");
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  // The expected error tail counts the input together with its neighbours: two names in the first
  // case, then three.
  const Case cases[] = {
      {{"-i", dir.file("good.las"), "-buffered", "10", "-neighbors", dir.file("broken.las")},
       "ERROR: cannot open lasreaderbuffered with 2 file names\nERROR: could not open lasreader\n"},
      {{"-i", dir.file("good.las"), "-buffered", "10", "-neighbors", dir.file("good.las"), dir.file("broken.las")},
       "ERROR: cannot open lasreaderbuffered with 3 file names\nERROR: could not open lasreader\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir.file("out.las")});
    const auto run = run_binary(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: "), std::string::npos);
    // Checked before substr, whose start offset would wrap below zero on a shorter message.
    ASSERT_GE(run.err.size(), c.tail.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - c.tail.size()), c.tail);
    // A failed open must leave no output file; the same path serves both cases.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.las"))) << run.err;
  }
}

}  // namespace
}  // namespace tinrise
