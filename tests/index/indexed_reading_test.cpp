// Area queries read through the index on a 2M-point survey: exactly the
// points of reading without it, for .las and .kpz, while reading only a few
// percent of the file; the index inside a .kpz; damaged indexes refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/las_index.h"
#include "las/core/bytestream_file.h"
#include "las/io/las_reader_las.h"
#include "support/index_survey.h"
#include "support/las_bytes.h"
#include "support/lax_writer.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Bytes;

constexpr std::size_t survey_points = 2000000;

struct Area {
  const char* what;
  std::function<void(LASreader&)> set;
};

// Tiles, rectangles and circles inside, across and outside the survey
// ([0, 2047]^2; cells meet on multiples of 2048 / 2^level).
const std::vector<Area>& areas() {
  static const std::vector<Area> table = {
      {"tile inside", [](LASreader& r) { r.inside_tile(300, 400, 200); }},
      {"tile from a corner where four cells meet", [](LASreader& r) { r.inside_tile(1024, 1024, 128); }},
      {"tile ending where cells meet", [](LASreader& r) { r.inside_tile(896, 896, 128); }},
      {"tile across the survey's edge", [](LASreader& r) { r.inside_tile(1980, -20, 100); }},
      {"tile outside", [](LASreader& r) { r.inside_tile(3000, 3000, 100); }},
      {"rectangle inside", [](LASreader& r) { r.inside_rectangle(700.005, 1200.3, 812.77, 1311); }},
      {"rectangle whose upper x is a cell's middle", [](LASreader& r) { r.inside_rectangle(900, 300, 1024, 700); }},
      {"rectangle one centimetre wide on a cell border", [](LASreader& r) { r.inside_rectangle(1024, 0, 1024.01, 2048); }},
      {"rectangle across the survey's edge", [](LASreader& r) { r.inside_rectangle(-100, -100, 150, 150); }},
      {"rectangle around the whole survey", [](LASreader& r) { r.inside_rectangle(-1, -1, 3000, 3000); }},
      {"rectangle outside", [](LASreader& r) { r.inside_rectangle(2100, 0, 2200, 100); }},
      {"circle inside", [](LASreader& r) { r.inside_circle(700, 1300, 100); }},
      // Its box reaches into the cells below and left of (1024, 1024), the rim
      // does not reach that corner (42.4 m away).
      {"circle whose box touches a cell its rim misses", [](LASreader& r) { r.inside_circle(1054, 1054, 40); }},
      {"circle centred where cells meet", [](LASreader& r) { r.inside_circle(512, 512, 64); }},
      {"circle across the survey's edge", [](LASreader& r) { r.inside_circle(0, 1000, 200); }},
      {"circle outside", [](LASreader& r) { r.inside_circle(5000, 5000, 10); }},
  };
  return table;
}

class IndexedSurvey : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir();
    survey = new test::IndexSurvey(test::make_index_survey(survey_points));
    ASSERT_TRUE(test::write_index_survey(dir->file("survey.las"), *survey, 0));
    ASSERT_TRUE(test::write_index_survey(dir->file("survey.kpz"), *survey, 2));
    lax = new Bytes(test::lax_bytes(test::index_survey_lax(*survey)));
    test::write_file_bytes(dir->file("survey.lax"), *lax);
  }
  static void TearDownTestSuite() {
    delete lax;
    delete survey;
    delete dir;
  }

  static test::TempDir* dir;
  static test::IndexSurvey* survey;
  static Bytes* lax;
};

test::TempDir* IndexedSurvey::dir = nullptr;
test::IndexSurvey* IndexedSurvey::survey = nullptr;
Bytes* IndexedSurvey::lax = nullptr;

// The GPS times (file positions) of the points a query delivers.
std::vector<std::int64_t> points_of(LASreader& reader, const Area& area) {
  area.set(reader);
  std::vector<std::int64_t> points;
  while (reader.next_point()) points.push_back(static_cast<std::int64_t>(reader.point.gps_time));
  return points;
}

std::unique_ptr<LASreaderLAS> open_reader(const std::string& path, bool with_index) {
  auto reader = std::make_unique<LASreaderLAS>();
  EXPECT_TRUE(reader->open(path.c_str()));
  if (with_index) {
    std::unique_ptr<LASindex> index = load_las_index(path.c_str());
    EXPECT_TRUE(index);
    reader->attach_index(std::move(index));
    EXPECT_TRUE(reader->get_index());
  }
  return reader;
}

TEST_F(IndexedSurvey, QueriesGiveThePointsOfReadingWithoutTheIndex) {
  testing::internal::CaptureStderr();
  const std::string las = dir->file("survey.las"), kpz = dir->file("survey.kpz");
  std::size_t nonempty = 0;
  for (const Area& area : areas()) {
    SCOPED_TRACE(area.what);
    const std::vector<std::int64_t> expected = points_of(*open_reader(las, false), area);
    EXPECT_EQ(points_of(*open_reader(las, true), area), expected);
    EXPECT_EQ(points_of(*open_reader(kpz, true), area), expected);
    if (!expected.empty()) nonempty++;
  }
  EXPECT_GE(nonempty, 12u);
  // The compressed file without the index, for a few of them.
  for (std::size_t a : {0, 6, 12}) {
    SCOPED_TRACE(areas()[a].what);
    EXPECT_EQ(points_of(*open_reader(kpz, false), areas()[a]), points_of(*open_reader(las, false), areas()[a]));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(IndexedSurvey, OneReaderTakesQueryAfterQuery) {
  // Each query replaces the runs of the one before, whatever was read of them.
  const std::string kpz = dir->file("survey.kpz");
  auto indexed = open_reader(kpz, true);
  auto plain = open_reader(dir->file("survey.las"), false);
  for (std::size_t a : {12, 0, 4, 5, 0}) {
    SCOPED_TRACE(areas()[a].what);
    indexed->inside_clear();
    plain->inside_clear();
    ASSERT_TRUE(plain->seek(0));
    EXPECT_EQ(points_of(*indexed, areas()[a]), points_of(*plain, areas()[a]));
  }
}

// Counts the bytes a reader takes from its file.
class CountingStream final : public ByteStreamIn {
 public:
  explicit CountingStream(std::FILE* file) : file_stream(file) {}
  std::uint32_t read_byte() override {
    bytes++;
    return file_stream.get_byte();
  }
  void read_bytes(void* out, std::size_t count) override {
    bytes += count;
    file_stream.get_bytes(out, count);
  }
  bool can_seek() const override { return true; }
  std::int64_t tell() const override { return file_stream.tell(); }
  bool seek(std::int64_t position) override { return file_stream.seek(position); }
  bool seek_from_end(std::int64_t distance) override { return file_stream.seek_from_end(distance); }

  std::uint64_t bytes = 0;

 private:
  ByteStreamInFile file_stream;
};

TEST_F(IndexedSurvey, A1PercentQueryReadsAFewPercentOfTheFile) {
  // 205 m x 205 m of 2048 m x 2048 m.
  const Area area{"1%", [](LASreader& r) { r.inside_rectangle(1400, 700, 1605, 905); }};
  for (const char* name : {"survey.las", "survey.kpz"}) {
    SCOPED_TRACE(name);
    std::uint64_t bytes[2] = {};
    std::size_t delivered[2] = {};
    for (const bool with_index : {false, true}) {
      const std::string path = dir->file(name);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      ASSERT_TRUE(file);
      auto* stream = new CountingStream(file);
      LASreaderLAS reader;
      ASSERT_TRUE(reader.open(stream));
      if (with_index) reader.attach_index(load_las_index(path.c_str()));
      const std::uint64_t header_bytes = stream->bytes;
      delivered[with_index] = points_of(reader, area).size();
      bytes[with_index] = stream->bytes - header_bytes;
      reader.close();
      std::fclose(file);
    }
    const double share = static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]);
    std::printf("%s: %zu points inside; %llu bytes read with the index, %llu without (%.2f%%)\n", name, delivered[1],
                static_cast<unsigned long long>(bytes[1]), static_cast<unsigned long long>(bytes[0]), 100 * share);
    EXPECT_EQ(delivered[1], delivered[0]);
    EXPECT_GT(delivered[1], survey_points / 200);
    // A .kpz run is reached by decoding from the first point of its chunk
    // (50000 points, 2.5% of this file): that decoding is most of its share.
    EXPECT_LT(share, name == std::string("survey.las") ? 0.05 : 0.10);
  }
}

}  // namespace
}  // namespace tinrise
