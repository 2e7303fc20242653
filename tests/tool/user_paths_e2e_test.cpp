// Names users hand the tool in files and options, run on the built binary:
// lists of files as editors and other systems write them (line ends of
// Windows, blanks, blank lines, quotes, a byte order mark) for -lof and
// -neighbors_lof, and the QFIT format chosen by either of its option names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::read_file_bytes;
using test::run_binary;
using test::TestPoint;

// A tile of 100 m: ground every 10 m on a slope, and a point above the
// ground in every cell. Points near the east edge of the west tile lie
// outside its own ground, so its neighbour's ground changes their heights.
std::vector<TestPoint> tile(double west) {
  std::vector<TestPoint> points;
  for (int i = 0; i < 10; i++) {
    for (int j = 0; j < 10; j++) {
      const double x = west + 10.0 * i, y = 10.0 * j;
      points.push_back({x, y, 0.1 * x + 0.05 * y, 2});
      points.push_back({x + 7.5, y + 5.0, 0.1 * x + 0.05 * y + 3.0 + 0.01 * i * j, 1});
    }
  }
  return points;
}

class FileLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::write_las(dir.file("a.las"), tile(0.0)));
    ASSERT_TRUE(test::write_las(dir.file("b.las"), tile(100.0)));
    for (const char* folder : {"ref", "ref_buffered", "out", "alone"}) std::filesystem::create_directory(dir.file(folder));
    const auto plain = run_binary({"-i", "a.las", "b.las", "-odir", "ref", "-quiet"}, dir.dir());
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto buffered =
        run_binary({"-i", "a.las", "-buffered", "25", "-neighbors", "b.las", "-odir", "ref_buffered", "-quiet"},
                   dir.dir());
    ASSERT_EQ(buffered.status, 0) << buffered.err;
    const auto alone = run_binary({"-i", "a.las", "-odir", "alone", "-quiet"}, dir.dir());
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Else a list that lost the neighbour would pass unnoticed.
    ASSERT_NE(read_file_bytes(dir.file("alone/a.las")), read_file_bytes(dir.file("ref_buffered/a.las")));
  }

  // Runs with fresh outputs; the status and messages of the run.
  test::RunResult run(const std::vector<std::string>& args) {
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directory(dir.file("out"));
    return run_binary(args, dir.dir());
  }

  void expect_output(const std::string& name, const std::string& reference, const std::string& context) {
    const std::string path = dir.file("out/" + name);
    EXPECT_EQ(read_file_bytes(path), read_file_bytes(dir.file(reference + "/" + name))) << context << name;
    EXPECT_EQ(test::validate_point_file(path), "") << context << name;
  }

  test::TempDir dir;
};

// Each list names a.las and b.las: as inputs (-lof) the run writes what
// naming them with -i writes; as neighbours of a.las (-neighbors_lof, the
// list holding the tile itself too, as the lists of a tiled survey do) what
// naming b.las with -neighbors writes.
TEST_F(FileLists, ListsWrittenOnWindowsOrByHandNameTheirFiles) {
  const char* const lists[] = {
      "a.las\nb.las\n",
      "a.las\r\nb.las\r\n",
      "a.las\r\nb.las",
      "a.las\r\n\r\nb.las\r\n\r\n",
      "\na.las  \n \t \n\nb.las\t\n\n",
      "a.las \t\r\n\r\n \r\nb.las\t \r\n \t\r\n",
      "\xEF\xBB\xBF" "a.las\r\nb.las\r\n",
      "\"a.las\"\r\n\"b.las\" \r\n",
  };
  for (const char* list : lists) {
    dir.touch("list.txt", list);
    const std::string context = "list \"" + std::string(list) + "\": ";
    const auto inputs = run({"-lof", "list.txt", "-odir", "out", "-quiet"});
    EXPECT_EQ(inputs.status, 0) << context << inputs.err;
    EXPECT_EQ(inputs.err, "") << context;
    expect_output("a.las", "ref", context);
    expect_output("b.las", "ref", context);

    const auto neighbours = run({"-i", "a.las", "-buffered", "25", "-neighbors_lof", "list.txt", "-odir", "out", "-quiet"});
    EXPECT_EQ(neighbours.status, 0) << context << neighbours.err;
    EXPECT_EQ(neighbours.err, "") << context;
    expect_output("a.las", "ref_buffered", context);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/b.las"))) << context;
  }
}

// A box index (-tile_boxes) holds each input's box from its header; given as
// the neighbour list, a tile's run opens only the neighbours whose boxes
// meet its buffer, and writes what the plain list writes. A far tile that
// has since vanished is not missed; with the plain list it is.
TEST_F(FileLists, ABoxIndexOpensOnlyTheNeighboursNearTheTile) {
  ASSERT_TRUE(test::write_las(dir.file("far.las"), tile(1000.0)));
  const auto index = run({"-i", "a.las", "b.las", "far.las", "-tile_boxes", "boxes.txt"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.err, "");
  EXPECT_EQ(test::read_whole_file(dir.file("boxes.txt")),
            "# tinrise tile boxes\n"
            "0 0 97.5 95 a.las\n"
            "100 0 197.5 95 b.las\n"
            "1000 0 1097.5 95 far.las\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));  // nothing but the index
  std::filesystem::remove(dir.file("far.las"));
  for (const bool windows : {false, true}) {
    std::string text;
    for (const char c : test::read_whole_file(dir.file("boxes.txt"))) {
      if (c == '\n' && windows) text += '\r';
      text += c;
    }
    dir.touch("list.txt", text);
    const auto r = run({"-i", "a.las", "-buffered", "25", "-neighbors_lof", "list.txt", "-odir", "out", "-quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_output("a.las", "ref_buffered", windows ? "index with CRLF: " : "index: ");
  }
  dir.touch("list.txt", "a.las\nb.las\nfar.las\n");
  const auto plain = run({"-i", "a.las", "-buffered", "25", "-neighbors_lof", "list.txt", "-odir", "out", "-quiet"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("ERROR: opening neighbor 'far.las'\n"), std::string::npos) << plain.err;

  dir.touch("list.txt", "# tinrise tile boxes\n0 0 97.5 a.las\n");
  const auto bad = run({"-i", "a.las", "-buffered", "25", "-neighbors_lof", "list.txt", "-odir", "out"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ERROR: line 2 of the box index 'list.txt' is not 'min_x min_y max_x max_y name'\n");
}

// A name the list holds that matches no file is named in the message as the
// list spells it, without the line end, and the run writes nothing.
TEST_F(FileLists, AListedNameThatIsNoFileStopsTheRunByItsName) {
  dir.touch("list.txt", "a.las\r\n\r\nno such.las \r\n");
  const auto r = run({"-lof", "list.txt", "-odir", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: cannot find 'no such.las'\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));

  std::filesystem::create_directory(dir.file("folder"));
  const auto folder = run({"-lof", "folder", "-odir", "out"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "ERROR: cannot read 'folder': Is a directory\nERROR: cannot load list of files 'folder'\n");
}

// Longitudes, latitudes and heights as QFIT keeps them: micro-degrees (west
// longitudes counted on from 360 degrees) and millimetres.
TEST(UserPathsQfit, EitherOptionNameWritesQfitRecords) {
  test::TempDir dir;
  std::vector<TestPoint> points;
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 5; j++) points.push_back({-70.0 + 0.002 * i, 40.0 + 0.002 * j, 100.0, 2});
  }
  points.push_back({-69.995, 40.005, 102.5, 1});
  const auto micro_degrees = [](LASheader& header) {
    header.x_scale_factor = header.y_scale_factor = 1e-6;
    header.z_scale_factor = 0.001;
  };
  ASSERT_TRUE(test::write_las(dir.file("geo.las"), points, 1, 28, micro_degrees));

  for (const char* option : {"-oqfit", "-oqi"}) {
    // The derived name takes the format's extension.
    const auto r = run_binary({"-i", "geo.las", option, "-replace_z", "-quiet"}, dir.dir());
    ASSERT_EQ(r.status, 0) << option << " " << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes b = read_file_bytes(dir.file("geo_1.qi"));
    ASSERT_EQ(b.size(), 80 + 40 * points.size()) << option;
    EXPECT_EQ(test::get<std::int32_t>(b, 0), 40) << option;
    EXPECT_EQ(test::get<std::int32_t>(b, 40), -9000000) << option;
    EXPECT_EQ(test::get<std::int32_t>(b, 44), 80) << option;
    for (std::size_t k = 0; k < points.size(); k++) {
      const std::size_t at = 80 + 40 * k;
      EXPECT_EQ(test::get<std::int32_t>(b, at), static_cast<std::int32_t>(1000 * k)) << option << " time " << k;
      EXPECT_EQ(test::get<std::int32_t>(b, at + 4), static_cast<std::int32_t>(std::lround(points[k].y * 1e6)))
          << option << " latitude " << k;
      EXPECT_EQ(test::get<std::int32_t>(b, at + 8), static_cast<std::int32_t>(std::lround((points[k].x + 360.0) * 1e6)))
          << option << " longitude " << k;
      EXPECT_EQ(test::get<std::int32_t>(b, at + 12), k + 1 == points.size() ? 2500 : 0) << option << " height " << k;
    }
    std::filesystem::remove(dir.file("geo_1.qi"));
  }
}

}  // namespace
}  // namespace tinrise
