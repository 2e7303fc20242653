// The readers that combine files, through the read opener that creates them:
// merged files of other scales, boxes beyond 32-bit integers, area queries
// that skip files, a buffered tile's neighbour points and counters, stored
// input read again, and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "las/io/las_reader_las.h"
#include "las/io/las_reader_stored.h"
#include "options/open/las_reader_buffered.h"
#include "options/open/las_reader_factory.h"
#include "options/open/las_reader_merged.h"
#include "support/arguments.h"
#include "support/las_files.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::Arguments;
using test::TestPoint;

// The scale is set on all three axes, but only the x offset changes; the y and z offsets stay as
// the header had them.
void set_scale(LASheader& h, double scale, double offset_x = 0.0) {
  h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = scale;
  h.x_offset = offset_x;
}

// The opened reader, or null, together with everything open() printed to stderr.
struct Opened {
  std::unique_ptr<LASreader> reader;
  std::string err;
};

// Only open() is captured; anything parse() prints still goes to the real stderr.
Opened open_with(LASreaderFactory& opener, std::vector<std::string> args) {
  Arguments arguments(std::move(args));
  EXPECT_TRUE(opener.parse(arguments.argc(), arguments.argv()));
  testing::internal::CaptureStderr();
  Opened opened;
  opened.reader = opener.open();
  opened.err = testing::internal::GetCapturedStderr();
  return opened;
}

// Raw quantized integers, so a change of scale or offset shows up directly in the values.
std::vector<std::array<std::int32_t, 3>> integer_points(LASreader& reader) {
  std::vector<std::array<std::int32_t, 3>> points;
  while (reader.next_point()) points.push_back({reader.point.X, reader.point.Y, reader.point.Z});
  return points;
}

// `here` is declared after `dir`, so the directory exists before the working directory moves into
// it. Members are destroyed in reverse order, so the old working directory is restored before the
// temporary directory is removed. Bare file names in the tests resolve inside that directory.
class CombinedReaders : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::WorkingDirectory here{dir.dir()};
};

// a.las stores hundredths and b.las thousandths, so the merged reader has to give both files a
// single scale.
TEST_F(CombinedReaders, MergedFilesTakeOneQuantization) {
  ASSERT_TRUE(test::write_las("a.las", {{1.25, 2.5, 3.75}, {2, 3, 4}}, 1, 28, [](LASheader& h) { set_scale(h, 0.01); }));
  ASSERT_TRUE(test::write_las("b.las", {{5.123, 6.456, 7.789}}, 1, 28, [](LASheader& h) { set_scale(h, 0.001); }));
  struct Case {
    std::vector<std::string> extra;
    double scale;
    std::vector<std::array<std::int32_t, 3>> points;
  };
  // At 0.01, b.las's 5.123, 6.456 and 7.789 become 512.3, 645.6 and 778.9, and round to 512, 646
  // and 779. At 0.001, a.las's 1.25 becomes 1250.
  const Case cases[] = {
      // The first file's factor; the second file's points rounded to it.
      {{}, 0.01, {{125, 250, 375}, {200, 300, 400}, {512, 646, 779}}},
      // A requested factor re-scales the first file's points instead.
      {{"-rescale", "0.001", "0.001", "0.001"}, 0.001, {{1250, 2500, 3750}, {2000, 3000, 4000}, {5123, 6456, 7789}}},
  };
  for (const Case& c : cases) {
    LASreaderFactory opener;
    std::vector<std::string> args = {"-i", "a.las", "b.las", "-merged"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Opened opened = open_with(opener, args);
    ASSERT_TRUE(opened.reader) << opened.err;
    EXPECT_EQ(opened.reader->header.x_scale_factor, c.scale);
    EXPECT_EQ(opened.reader->point_count, 3);
    // The bounds span both files: min_x comes from a.las and max_x from b.las.
    EXPECT_EQ(opened.reader->header.min_x, 1.25);
    EXPECT_EQ(opened.reader->header.max_x, 5.123);
    EXPECT_EQ(integer_points(*opened.reader), c.points);
    EXPECT_FALSE(opened.reader->read_failed());
    // Rewound, the same points again; a second open gives nothing more.
    ASSERT_TRUE(opener.reopen(opened.reader.get()));
    EXPECT_EQ(integer_points(*opened.reader), c.points);
    EXPECT_EQ(opener.open(), nullptr);
  }
}

TEST_F(CombinedReaders, MergedTextFilesAreCountedOnceWhileRead) {
  dir.touch("a.txt", "500001 4000001 10\n500005 4000001 10\n");
  dir.touch("b.txt", "500005 4000005 11\n500003 4000003 15\n500004 4000003 15\n");
  LASreaderFactory opener;
  Opened opened = open_with(opener, {"-i", "a.txt", "b.txt", "-merged", "-iparse", "xyz"});
  ASSERT_TRUE(opened.reader) << opened.err;
  EXPECT_EQ(opened.reader->format_code(), LAS_FORMAT_TXT);
  // A second pass after reopen still reports 5 points, not 10, and max_z 15, which comes from
  // b.txt.
  for (int pass = 0; pass < 2; pass++) {
    EXPECT_EQ(integer_points(*opened.reader).size(), 5u);
    EXPECT_EQ(opened.reader->point_count, 5);
    EXPECT_EQ(opened.reader->header.max_z, 15);
    ASSERT_TRUE(opener.reopen(opened.reader.get()));
  }
}

TEST_F(CombinedReaders, MergedBoxBeyond32BitsChangesScaleAndOffset) {
  // Each file fits on its own (the far one's offset lies at its points); the
  // merged box takes the first file's offset 0 at scale 0.001.
  struct Case {
    double near_x, far_x;
    std::string warnings;
    double scale, offset;
  };
  // In the first case, x 5000002.5 at 0.001 would be 5.0e9 units, above the 32-bit limit of about
  // 2.1e9, and at 0.01 it is 5.0e8. In the second case, x 25000002.5 is 2.5e9 units even at 0.01,
  // so the offset moves to 13000002, the middle of 1000001.5 and 25000002.5. That leaves at most
  // about 1.2e9 units on either side.
  const Case cases[] = {
      {0.0, 5e6, "WARNING: i changed x_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n", 0.01, 0.0},
      {1e6, 2.5e7,
       "WARNING: i changed x_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n"
       "WARNING: i changed x_offset from 0 to 1.3e+07 to accommodate enlarged bounding box\n",
       0.01, 13000002.0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::write_las("near.las", {{c.near_x + 1.5, 0, 0}}, 1, 28, [&](LASheader& h) { set_scale(h, 0.001); }));
    ASSERT_TRUE(test::write_las("far.las", {{c.far_x + 2.5, 0, 0}}, 1, 28,
                                [&](LASheader& h) { set_scale(h, 0.001, c.far_x); }));
    LASreaderFactory opener;
    Opened opened = open_with(opener, {"-i", "near.las", "far.las", "-merged"});
    ASSERT_TRUE(opened.reader);
    EXPECT_EQ(opened.err, c.warnings);
    EXPECT_EQ(opened.reader->header.x_scale_factor, c.scale);
    EXPECT_EQ(opened.reader->header.x_offset, c.offset);
    std::vector<double> xs;
    while (opened.reader->next_point()) xs.push_back(opened.reader->point.dequantize_x());
    ASSERT_EQ(xs.size(), 2u);
    // A tolerance of 0.005 is half a step at the new scale of 0.01.
    EXPECT_NEAR(xs[0], c.near_x + 1.5, 0.005);
    EXPECT_NEAR(xs[1], c.far_x + 2.5, 0.005);
  }
}

TEST_F(CombinedReaders, RectangleQueryNeverOpensAFileItMisses) {
  ASSERT_TRUE(test::write_las("west.las", {{10, 10, 1}, {20, 20, 2}}));
  ASSERT_TRUE(test::write_las("middle.las", {{110, 10, 3}, {120, 20, 4}}));
  ASSERT_TRUE(test::write_las("east.las", {{210, 10, 5}, {220, 20, 6}}));
  LASreaderFactory opener;
  // The rectangle from (0, 0) to (150, 30) covers west and middle. East, whose x runs from 210 to
  // 220, lies wholly outside it.
  Opened opened = open_with(opener, {"-i", "west.las", "middle.las", "east.las", "-merged", "-inside", "0", "0",
                                     "150", "30"});
  ASSERT_TRUE(opened.reader) << opened.err;
  // Were the east file opened for its points now, it would fail.
  dir.touch("east.las", "not a point file at all");
  std::vector<double> zs;
  while (opened.reader->next_point()) zs.push_back(opened.reader->point.dequantize_z());
  EXPECT_FALSE(opened.reader->read_failed());
  EXPECT_EQ(zs, (std::vector<double>{1, 2, 3, 4}));
  // Only two of the three files are opened for reading; the cast assumes the opener built a merged
  // reader.
  EXPECT_EQ(static_cast<LASreaderMerged*>(opened.reader.get())->files_read(), 2u);
}

TEST_F(CombinedReaders, MergedFailures) {
  ASSERT_TRUE(test::write_las("good.las", {{1, 1, 1}, {2, 2, 2}}));
  dir.touch("points.txt", "1 2 3\n");
  dir.touch("broken.las", "LASF but nothing more");
  // A name of another format is skipped with its message.
  LASreaderFactory opener;
  // The merged reader is fed names directly. The first accepted file, a LAS file, decides which
  // format the later names must match.
  LASreaderMerged merged(opener);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(merged.add_file_name("good.las"));
  EXPECT_FALSE(merged.add_file_name("points.txt"));
  EXPECT_FALSE(merged.add_file_name("missing.las"));
  EXPECT_FALSE(merged.add_file_name(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot mix LAS with TXT. skipping 'points.txt' ...\n"
            "ERROR: file 'missing.las' cannot be opened\n"
            "ERROR: file name pointer is NULL\n");
  // A file that cannot be read fails the whole open, naming it.
  LASreaderFactory failing;
  // broken.las starts like a LAS file but holds no valid header, so opening it fails.
  Opened opened = open_with(failing, {"-i", "good.las", "broken.las", "-merged"});
  EXPECT_FALSE(opened.reader);
  EXPECT_NE(opened.err.find("ERROR: could not open lasreaderlas for file 'broken.las'\n"
                            "ERROR: cannot open lasreadermerged with 2 file names\n"),
            std::string::npos)
      << opened.err;
  // A file that cannot be opened once reading has begun ends the reading
  // as a failure, not as the end of the points.
  ASSERT_TRUE(test::write_las("second.las", {{3, 3, 3}}));
  LASreaderFactory later;
  opened = open_with(later, {"-i", "good.las", "second.las", "-merged"});
  ASSERT_TRUE(opened.reader);
  // second.las was a valid file when the merged reader opened. It is overwritten only now, before
  // its points are read.
  dir.touch("second.las", "gone");
  testing::internal::CaptureStderr();
  // The two points of good.las still come through before the failure.
  EXPECT_EQ(integer_points(*opened.reader).size(), 2u);
  EXPECT_TRUE(opened.reader->read_failed());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: could not open lasreaderlas for file 'second.las'\n"),
            std::string::npos);
}

// A buffer of 10 keeps neighbour points with x and y in [90, 210). The grid has 48 values in that
// range and 41 in [100, 200], so the expected count is 48² - 41² = 2304 - 1681 = 623.
TEST_F(CombinedReaders, BufferedTileTakesNeighbourPointsWithinTheBuffer) {
  // The tile covers [100, 200] x [100, 200]; its neighbours hold a point
  // every 2.5 m from 50 to 250 in both directions, outside the tile.
  std::vector<TestPoint> tile = {{100, 100, 1}, {200, 200, 2}, {150, 150, 3}};
  std::vector<TestPoint> west, east;
  std::int64_t expected = 0;
  for (double x = 50; x <= 250; x += 2.5) {
    for (double y = 50; y <= 250; y += 2.5) {
      if (x >= 100 && x <= 200 && y >= 100 && y <= 200) continue;
      (x < 150 ? west : east).push_back({x, y, 7, 1});
      if (x >= 90 && x < 210 && y >= 90 && y < 210) expected++;
    }
  }
  ASSERT_TRUE(test::write_las("tile.las", tile));
  ASSERT_TRUE(test::write_las("west.las", west));
  ASSERT_TRUE(test::write_las("east.las", east));
  LASreaderFactory opener;
  Opened opened = open_with(opener, {"-i", "tile.las", "-buffered", "10", "-neighbors", "west.las", "east.las"});
  ASSERT_TRUE(opened.reader) << opened.err;
  EXPECT_EQ(opened.err, "LASreaderBuffered: adding " + std::to_string(expected) + " buffer points.\n");
  const LASheader& h = opened.reader->header;
  EXPECT_EQ(opened.reader->point_count, 3 + expected);
  EXPECT_EQ(h.number_of_point_records, static_cast<std::uint32_t>(3 + expected));
  EXPECT_EQ(h.min_x, 90);
  // The largest grid x below 210 is 207.5, and the smallest inside the buffer is 90.
  EXPECT_EQ(h.max_x, 207.5);
  // The tile's own count and bounds are kept separately from the header that includes the buffer.
  ASSERT_TRUE(h.vlr_lasoriginal);
  EXPECT_EQ(h.vlr_lasoriginal->number_of_point_records, 3);
  EXPECT_EQ(h.vlr_lasoriginal->min_x, 100);
  EXPECT_EQ(h.vlr_lasoriginal->max_y, 200);
  std::int64_t outside = 0, count = 0;
  for (int pass = 0; pass < 2; pass++) {
    count = outside = 0;
    while (opened.reader->next_point()) {
      const double x = opened.reader->point.dequantize_x(), y = opened.reader->point.dequantize_y();
      if (count < 3) {
        // The tile's three points come first, with z 1, 2 and 3 in file order.
        EXPECT_EQ(opened.reader->point.dequantize_z(), count + 1) << "the tile's points come first";
      }
      if (!(x >= 90 && x < 210 && y >= 90 && y < 210)) outside++;
      count++;
    }
    EXPECT_EQ(count, 3 + expected);
    EXPECT_EQ(outside, 0);
    // Rewound keeping the buffer, the same points again.
    ASSERT_TRUE(opener.reopen(opened.reader.get(), true));
  }
  // Without the buffer only the tile's own points, under its own header.
  ASSERT_TRUE(opener.reopen(opened.reader.get(), false));
  EXPECT_EQ(integer_points(*opened.reader).size(), 3u);
  EXPECT_EQ(opened.reader->header.number_of_point_records, 3u);
  EXPECT_EQ(opened.reader->header.max_x, 200);
  EXPECT_FALSE(opened.reader->header.vlr_lasoriginal);
}

TEST_F(CombinedReaders, BufferedTileFailsWithoutItsNeighbours) {
  ASSERT_TRUE(test::write_las("tile.las", {{100, 100, 1}, {200, 200, 2}}));
  dir.touch("broken.las", "LASF and nothing else");
  LASreaderFactory opener;
  // One unreadable neighbour is enough to refuse the whole buffered open.
  Opened opened = open_with(opener, {"-i", "tile.las", "-buffered", "10", "-neighbors", "broken.las"});
  EXPECT_FALSE(opened.reader);
  EXPECT_NE(opened.err.find("ERROR: opening neighbor 'broken.las'\n"
                            "ERROR: cannot open lasreaderbuffered with 2 file names\n"),
            std::string::npos)
      << opened.err;
}

TEST_F(CombinedReaders, StoredInputReadAgainGivesTheSamePoints) {
  const std::string sample = std::string(TINRISE_TEST_DATA) + "/real/simple.kpz";
  LASreaderLAS direct;
  ASSERT_TRUE(direct.open(sample.c_str()));
  const auto expected = integer_points(direct);
  direct.close();
  // The stored reader reads a stream, as it reads standard input.
  std::FILE* file = std::fopen(sample.c_str(), "rb");
  ASSERT_TRUE(file);
  auto stream_reader = std::make_unique<LASreaderLAS>();
  // Opening from a FILE pointer reads the sample as a stream instead of by name.
  ASSERT_TRUE(stream_reader->open(file));
  LASreaderStored stored;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(stored.reopen()) << "nothing stored before open";
  ASSERT_TRUE(stored.open(std::move(stream_reader)));
  // This single message is everything printed across the failed reopen and the open.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no streamoutarray\n");
  // The first pass reads through the stream. Each reopen then gives the same points again, with
  // point_count reset to the full count.
  EXPECT_EQ(integer_points(stored), expected);
  for (int pass = 0; pass < 2; pass++) {
    ASSERT_TRUE(stored.reopen());
    EXPECT_EQ(stored.point_count, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(integer_points(stored), expected);
  }
  std::fclose(file);
  testing::internal::CaptureStderr();
  // A null inner reader is refused.
  EXPECT_FALSE(LASreaderStored().open(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: no lasreader\n");
}

}  // namespace
}  // namespace tinrise
