// Indexes attached to the LAS reader on a small grid of points: the index a
// .kpz carries among its special extended records, a damaged walk to it, and
// indexes that do not fit their file, refused with one warning so that no
// point is missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/las_index.h"
#include "las/core/bytestream_array.h"
#include "las/io/las_reader_las.h"
#include "support/las_bytes.h"
#include "support/las_files.h"
#include "support/lax_writer.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::LaxIndex;

// 400 points on a 5 m grid over [0, 100)^2, row by row.
std::vector<test::TestPoint> grid() {
  // Points go row by row, so the point at (row, col) is the file's point row * 20 + col; x and y
  // are 1 + 5k, so no point sits on a border of the 12.5 m cells that three levels cut from the
  // 100 m root.
  std::vector<test::TestPoint> points;
  for (int row = 0; row < 20; row++) {
    for (int col = 0; col < 20; col++) points.push_back({col * 5.0 + 1, row * 5.0 + 1, 10.0});
  }
  return points;
}

// Builds the LAX for grid() over the root square [0, 100]^2 with three levels, so every query in
// this file can use it and the file matches it point for point.
LaxIndex grid_index() {
  std::vector<double> xs, ys;
  for (const test::TestPoint& p : grid()) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  test::LaxBuildOptions options;
  options.levels = 3;
  options.split_above = 10;
  options.root = std::array<float, 4>{0, 100, 0, 100};
  return test::build_lax_index(xs, ys, options);
}

// The grid as a .kpz whose compressor record announces `count` special
// extended records at the end of the file, followed by `records`.
Bytes kpz_with_special_records(const std::string& path, std::int64_t count, const Bytes& records) {
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  {
    LASwriterLAS writer;
    EXPECT_TRUE(writer.open(path.c_str(), &header, 2));
    LASpoint point;
    EXPECT_TRUE(point.init(&header, 1, 28, &header));
    std::int64_t i = 0;
    for (const test::TestPoint& p : grid()) {
      point.X = header.quantize_x(p.x);
      point.Y = header.quantize_y(p.y);
      point.gps_time = static_cast<double>(i++);
      writer.put_point(point);
      writer.tally_point(point);
    }
    writer.patch_header(&header, true);
    writer.close();
  }
  Bytes bytes = test::read_file_bytes(path);
  // Find the compressor record among the VLRs.
  std::size_t at = test::get<std::uint16_t>(bytes, 94);
  const std::uint32_t vlrs = test::get<std::uint32_t>(bytes, 100);
  for (std::uint32_t v = 0; v < vlrs; v++) {
    if (std::memcmp(bytes.data() + at + 2, "pakmor encoded", 14) == 0) break;
    // Each VLR has a 54-byte header, and the length of what follows it is at byte 20 of that
    // header.
    at += 54 + test::get<std::uint16_t>(bytes, at + 20);
  }
  // Fails the test if the loop ran out of VLRs without finding the compressor record.
  EXPECT_EQ(std::memcmp(bytes.data() + at + 2, "pakmor encoded", 14), 0);
  // Patches the compressor record's payload: the count at byte 16 and, at byte 24, the current
  // file size, so the announced records start exactly where `records` is appended.
  test::put<std::int64_t>(bytes, at + 54 + 16, count);
  test::put<std::int64_t>(bytes, at + 54 + 24, static_cast<std::int64_t>(bytes.size()));
  bytes.insert(bytes.end(), records.begin(), records.end());
  test::write_file_bytes(path, bytes);
  return bytes;
}

// A special extended record: 60-byte header, then the payload.
Bytes special_record(const char* user_id, std::uint16_t record_id, const Bytes& payload) {
  Bytes b(60, 0);
  std::memcpy(b.data() + 2, user_id, std::strlen(user_id));
  test::put<std::uint16_t>(b, 18, record_id);
  test::put<std::uint64_t>(b, 20, payload.size());
  b.resize(60 + payload.size());
  if (!payload.empty()) std::memcpy(b.data() + 60, payload.data(), payload.size());
  return b;
}

std::vector<std::int64_t> query(LASreader& reader) {
  // Takes x in [20, 52.5) and y in [20, 41): columns 4 to 10 (x 21 to 51) and rows 4 to 7 (y 21 to
  // 36), since y = 41 sits on the excluded upper edge.
  reader.inside_rectangle(20, 20, 52.5, 41);
  std::vector<std::int64_t> points;
  while (reader.next_point()) points.push_back(static_cast<std::int64_t>(reader.point.gps_time));
  return points;
}

// The 28 points query() must deliver, in file order: 4 rows of 7 columns, e.g. row 4, col 4 is
// point 84.
const std::vector<std::int64_t> expected_points = [] {
  std::vector<std::int64_t> points;
  for (int row = 4; row < 8; row++) {
    for (int col = 4; col < 11; col++) points.push_back(row * 20 + col);
  }
  return points;
}();

// Both records carry record id 30, so the user id alone picks out the index in the second case.
TEST(EmbeddedIndex, IsFoundAmongTheSpecialRecords) {
  const Bytes lax = test::lax_bytes(grid_index());
  struct Case {
    const char* what;
    std::int64_t count;
    Bytes records;
  };
  const Case cases[] = {
      {"the only record", 1, special_record("Pelotrax", 30, lax)},
      {"after another record", 2, [&] {
         Bytes b = special_record("someone else", 30, Bytes(13, 7));
         const Bytes index = special_record("Pelotrax", 30, lax);
         b.insert(b.end(), index.begin(), index.end());
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    kpz_with_special_records(dir.file("grid.kpz"), c.count, c.records);
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(dir.file("grid.kpz").c_str()));
    ASSERT_TRUE(reader.get_index());
    // An index found inside the point file has no file name of its own.
    EXPECT_EQ(reader.get_index()->source_name, "");
    EXPECT_EQ(query(reader), expected_points);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only the runs were read: the query did not start at the first point.
    EXPECT_LT(reader.points_done, 400);
  }
}

// Dropping the last cell leaves its points in no cell, so the index covers fewer than 400 points.
TEST(EmbeddedIndex, DamageIsReportedAndThePointsAreReadWithoutIt) {
  const Bytes lax = test::lax_bytes(grid_index());
  LaxIndex short_runs = grid_index();
  short_runs.cells.pop_back();
  struct Case {
    const char* what;
    std::int64_t count;
    Bytes records;
    std::string err;
  };
  const Case cases[] = {
      {"records that end before the count", 3, special_record("someone else", 1, Bytes(4, 0)),
       "ERROR: trying to read 3 internal EVLRs. ignoring ...\n"},
      {"a length that wraps around", 2, [] {
         Bytes b = special_record("someone else", 1, {});
         test::put<std::uint64_t>(b, 20, ~std::uint64_t{0} - 10);
         return b;
       }(), "ERROR: trying to read 2 internal EVLRs. ignoring ...\n"},
      {"a cut index", 1, special_record("Pelotrax", 30, Bytes(lax.begin(), lax.begin() + 62)),
       "ERROR (LASinterval): reading number of cells\nERROR (LASindex): reading LASinterval\n"},
      {"an index of fewer points", 1, special_record("Pelotrax", 30, test::lax_bytes(short_runs)),
       "WARNING: embedded spatial index does not fit the file: its cells hold " +
           std::to_string(400 - grid_index().cells.back().points) +
           " points instead of 400. reading without it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    kpz_with_special_records(dir.file("grid.kpz"), c.count, c.records);
    LASreaderLAS reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(dir.file("grid.kpz").c_str()));
    // Every damage is reported while opening, before any query, and the reader still opens.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_FALSE(reader.get_index());
    // Without an index the query scans every point and still finds the same 28.
    EXPECT_EQ(query(reader), expected_points);
  }
}

TEST(AttachedIndex, AnIndexThatWouldMissPointsIsRefusedWithOneWarning) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_las(dir.file("grid.las"), grid()));
  struct Case {
    const char* what;
    std::function<void(LaxIndex&)> change;
    std::string problem;
  };
  const Case cases[] = {
      {"a cell's runs left out, counts kept", [](LaxIndex& l) { l.cells[3].runs.pop_back(); }, ""},
      {"runs past the last point", [](LaxIndex& l) { l.cells[0].runs.back().second = 400; }, ""},
      {"a cell out of range", [](LaxIndex& l) { l.cells[0].cell_index = 85; }, "cell 85 is out of range for 3 levels"},
      {"16 levels", [](LaxIndex& l) { l.levels = 16; }, "16 levels are more than 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaxIndex lax = grid_index();
    c.change(lax);
    test::write_file_bytes(dir.file("grid.lax"), test::lax_bytes(lax));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(dir.file("grid.las").c_str()));
    testing::internal::CaptureStderr();
    reader.attach_index(load_las_index(dir.file("grid.las").c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("WARNING: spatial index '" + dir.file("grid.lax") + "' does not fit the file: ", 0), 0u)
        << err;
    if (!c.problem.empty()) {
      EXPECT_NE(err.find(": " + c.problem + ". reading without it\n"), std::string::npos) << err;
    }
    // One newline means exactly one message, however many problems the index has.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(reader.get_index());
    EXPECT_EQ(query(reader), expected_points);
  }
}

TEST(AttachedIndex, ARefusedIndexLeavesTheOneBefore) {
  test::TempDir dir;
  const std::string kpz = dir.file("grid.kpz");
  kpz_with_special_records(kpz, 1, special_record("Pelotrax", 30, test::lax_bytes(grid_index())));
  LaxIndex damaged = grid_index();
  // Cell -1 makes the .lax beside the file unusable, while the embedded index stays good.
  damaged.cells[0].cell_index = -1;
  test::write_file_bytes(dir.file("grid.lax"), test::lax_bytes(damaged));
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(kpz.c_str()));
  LASindex* embedded = reader.get_index();
  ASSERT_TRUE(embedded);
  testing::internal::CaptureStderr();
  reader.attach_index(load_las_index(kpz.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  // The refused index must not replace or drop the one found at open.
  EXPECT_EQ(reader.get_index(), embedded);
  EXPECT_EQ(query(reader), expected_points);
}

// A stream that cannot seek, like standard input.
class UnseekableStream final : public ByteStreamIn {
 public:
  explicit UnseekableStream(const Bytes& bytes) : inner(bytes.data(), static_cast<std::int64_t>(bytes.size())) {}
  std::uint32_t read_byte() override { return inner.get_byte(); }
  void read_bytes(void* out, std::size_t count) override { inner.get_bytes(out, count); }
  bool can_seek() const override { return false; }
  std::int64_t tell() const override { return inner.tell(); }
  bool seek(std::int64_t) override { return false; }
  bool seek_from_end(std::int64_t) override { return false; }

 private:
  ByteStreamInArray inner;
};

// The first run of the query starts past point 0, so reaching it needs a seek the stream refuses.
TEST(AttachedIndex, ARunThatCannotBeReachedIsAFailureNotTheEnd) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_las(dir.file("grid.las"), grid()));
  const Bytes bytes = test::read_file_bytes(dir.file("grid.las"));
  test::write_file_bytes(dir.file("grid.lax"), test::lax_bytes(grid_index()));
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(new UnseekableStream(bytes)));
  reader.attach_index(load_las_index(dir.file("grid.las").c_str()));
  ASSERT_TRUE(reader.get_index());
  reader.inside_rectangle(20, 20, 52.5, 41);
  testing::internal::CaptureStderr();
  // next_point returns false here as it would at the end of the points; read_failed tells the two
  // apart.
  EXPECT_FALSE(reader.next_point());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR: cannot seek to point " + std::to_string(reader.get_index()->start) +
                     " of 400 for the area query\n");
  EXPECT_GT(reader.get_index()->start, 0u);
  EXPECT_TRUE(reader.read_failed());
}

}  // namespace
}  // namespace tinrise
