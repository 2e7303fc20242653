// Compressed LAS end to end on the built tool: the real .kpz samples in, their
// LAS original out record for record; the original in, the sample's point
// bytes out; damaged input reported; heights on compressed LAS 1.4 input.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "las/io/las_reader_las.h"

#include "support/las_bytes.h"
#include "support/point_fields.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::Bytes;
using test::get;
using test::run_binary;

std::string real(const std::string& name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// The point records of a LAS file; none for a missing or cut file.
Bytes point_bytes(const Bytes& file) {
  if (file.size() < 227 || get<std::uint32_t>(file, 96) > file.size()) return Bytes();
  return Bytes(file.begin() + get<std::uint32_t>(file, 96), file.end());
}

TEST(KpzEndToEnd, SamplesComeOutAsTheirLasOriginal) {
  const Bytes original = test::read_file_bytes(real("simple.las"));
  for (const char* name : {"simple.kpz", "simple_v1.kpz"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const auto run = run_binary({"-i", real(name), "-do_not_store_in_user_data", "-o", dir.file("out.las"), "-quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
    EXPECT_TRUE(point_bytes(test::read_file_bytes(dir.file("out.las"))) == point_bytes(original));
  }
}

TEST(KpzEndToEnd, TheLasOriginalComesOutAsTheSamplesPointBytes) {
  const Bytes sample = test::read_file_bytes(real("simple.kpz"));
  struct Case {
    const char* what;
    std::vector<std::string> output_options;
    const char* output;
  };
  const Case cases[] = {
      {"named .kpz", {"-o", "x.kpz"}, "x.kpz"},
      {"-okpz beside an output folder", {"-odir", ".", "-okpz"}, "simple.kpz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::vector<std::string> args = {"-i", real("simple.las"), "-do_not_store_in_user_data", "-quiet"};
    args.insert(args.end(), c.output_options.begin(), c.output_options.end());
    const auto run = run_binary(args, dir.dir());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::validate_point_file(dir.file(c.output)), "");
    const Bytes written = test::read_file_bytes(dir.file(c.output));
    ASSERT_GT(written.size(), 227u);
    EXPECT_EQ(written[104], 0x83);
    EXPECT_TRUE(point_bytes(written) == point_bytes(sample));
  }
}

TEST(KpzEndToEnd, ALongFileFromAnotherProgramIsCopiedToItsOwnCompressedBytes) {
  // No ground points: the file is copied, and its user data is already 0.
  test::TempDir dir;
  const std::string input = real("long_type1_extra_bytes.kpz");
  const auto run = run_binary({"-i", input, "-o", dir.file("out.kpz")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "zero points match classification mask 4. copying '" + input + "' ...\n");
  const Bytes original = test::read_file_bytes(input);
  EXPECT_EQ(test::validate_point_file(dir.file("out.kpz")), "");
  const Bytes copy = test::read_file_bytes(dir.file("out.kpz"));
  ASSERT_GT(copy.size(), 227u);
  EXPECT_EQ(get<std::uint32_t>(copy, 107), 41998u);
  // The first 8 bytes hold the chunk table's position, which moves with the header.
  const Bytes points = point_bytes(original), copied = point_bytes(copy);
  ASSERT_EQ(copied.size(), points.size());
  EXPECT_TRUE(Bytes(copied.begin() + 8, copied.end()) == Bytes(points.begin() + 8, points.end()));
}

TEST(KpzEndToEnd, DamagedInputIsReportedWithoutACrash) {
  test::TempDir dir;
  const Bytes sample = test::read_file_bytes(real("simple.kpz"));
  test::write_file_bytes(dir.file("cut.kpz"), Bytes(sample.begin(), sample.begin() + 10000));
  const auto run = run_binary({"-i", dir.file("cut.kpz"), "-o", dir.file("out.las"), "-quiet"});
  // The first pass meets the damage: the run ends there with status 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: 'end-of-file during chunk with index 0' after 554 of 1065 points\n");
}

TEST(KpzEndToEnd, DamagedLayeredDataEndsTheRunWithOneError) {
  const Bytes sample = test::read_file_bytes(real("1.2-with-color.chunked.kpz"));
  const std::size_t points = get<std::uint32_t>(sample, 96);
  // The first chunk: the table position, the raw first point of 36 bytes, the
  // point count, then the sizes of POINT14's nine layers and RGB14's one.
  const std::size_t sizes = points + 8 + 36 + 4;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* err;
  };
  const Case cases[] = {
      {"a layer size past the chunk's end", [&](Bytes& b) { test::put<std::uint32_t>(b, sizes, 0x7FFFFFFF); },
       "ERROR: 'end-of-file during chunk with index 0' after 0 of 1065 points\n"},
      // The GPS time layer, which the ground passes skip: the next chunk is not where the table says.
      {"the largest layer size", [&](Bytes& b) { test::put<std::uint32_t>(b, sizes + 4 * 8, 0xFFFFFFFF); },
       "ERROR: 'chunk with index 0 of 66 is corrupt' after 17 of 1065 points\n"},
      {"a truncated layer", [&](Bytes& b) { test::put<std::uint32_t>(b, sizes, 20); },
       "ERROR: 'end-of-file during chunk with index 0' after 3 of 1065 points\n"},
      {"garbage in the layers",
       [&](Bytes& b) {
         for (std::size_t i = sizes + 40 + 60; i < sizes + 40 + 260; i++) b[i] = static_cast<std::uint8_t>(i * 131);
       },
       "ERROR: 'end-of-file during chunk with index 0' after 13 of 1065 points\n"},
      {"a chunk table outside the file", [&](Bytes& b) { test::put<std::int64_t>(b, points, 1ll << 40); },
       "ERROR: 'corrupt chunk table of variably chunked points' after 0 of 1065 points\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    Bytes damaged = sample;
    c.damage(damaged);
    test::write_file_bytes(dir.file("damaged.kpz"), damaged);
    const auto run = run_binary({"-i", dir.file("damaged.kpz"), "-o", dir.file("out.las"), "-quiet"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

// The records of a LAS 1.4 file (VLRs, or EVLRs), each as its user id and its bytes.
std::vector<std::pair<std::string, Bytes>> records(const Bytes& file, bool extended) {
  std::vector<std::pair<std::string, Bytes>> found;
  std::size_t at = extended ? get<std::uint64_t>(file, 235) : get<std::uint16_t>(file, 94);
  const std::uint32_t count = get<std::uint32_t>(file, extended ? 243 : 100);
  for (std::uint32_t i = 0; i < count && at + 60 <= file.size(); i++) {
    const std::size_t header = extended ? 60 : 54;
    const std::size_t length = extended ? get<std::uint64_t>(file, at + 20) : get<std::uint16_t>(file, at + 20);
    const std::string user_id(reinterpret_cast<const char*>(file.data() + at + 2));
    found.emplace_back(user_id.substr(0, 16), Bytes(file.begin() + at, file.begin() + at + header + length));
    at += header + length;
  }
  return found;
}

TEST(KpzEndToEnd, LasOnePointFourSampleComesOutAsTheTwinsPointsWithItsRecords) {
  test::TempDir dir;
  const auto run = run_binary(
      {"-i", real("1.2-with-color.chunked.kpz"), "-do_not_store_in_user_data", "-o", dir.file("out.las"), "-quiet"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  const auto points = test::sorted_point_fields(dir.file("out.las"));
  ASSERT_EQ(points.size(), 1065u);
  EXPECT_TRUE(points == test::sorted_point_fields(real("1.2-with-color.las")));
  // The other program's own records, before and after the points, are copied.
  const Bytes sample = test::read_file_bytes(real("1.2-with-color.chunked.kpz"));
  const Bytes out = test::read_file_bytes(dir.file("out.las"));
  EXPECT_EQ(records(out, false).front(), records(sample, false).front());
  EXPECT_EQ(records(sample, false).front().first, "copc");
  EXPECT_EQ(records(out, true), records(sample, true));
  EXPECT_EQ(records(out, true).size(), 1u);
}

// The stored height of every point, by its coordinates in hundredths.
std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, double> heights(const std::string& path) {
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, double> found;
  LASreaderLAS reader;
  EXPECT_TRUE(reader.open(path.c_str())) << path;
  const int attribute = reader.header.find_attribute("height above ground");
  EXPECT_GE(attribute, 0);
  if (attribute < 0) return found;
  while (reader.next_point()) {
    const LASpoint& p = reader.point;
    found[{test::hundredths(p.dequantize_x()), test::hundredths(p.dequantize_y()), test::hundredths(p.dequantize_z())}] =
        reader.header.attributes[attribute].value_at(p.attribute_bytes(attribute));
  }
  reader.close();
  return found;
}

TEST(KpzEndToEnd, HeightsOfCompressedLasOnePointFourInputAreThoseOfItsUncompressedTwin) {
  test::TempDir dir;
  // The twin's records in the order the sample holds its points, built byte by
  // byte: the ground TIN depends on the order in which points come.
  const Bytes twin = test::read_file_bytes(real("1.2-with-color.las"));
  const std::size_t start = get<std::uint32_t>(twin, 96), length = get<std::uint16_t>(twin, 105);
  const double scale[3] = {get<double>(twin, 131), get<double>(twin, 139), get<double>(twin, 147)};
  const double offset[3] = {get<double>(twin, 155), get<double>(twin, 163), get<double>(twin, 171)};
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::size_t> by_coordinates;
  for (std::size_t i = 0; i < get<std::uint32_t>(twin, 107); i++) {
    const std::size_t at = start + i * length;
    std::int64_t c[3];
    for (int k = 0; k < 3; k++) c[k] = test::hundredths(get<std::int32_t>(twin, at + 4 * k) * scale[k] + offset[k]);
    by_coordinates[{c[0], c[1], c[2]}] = at;
  }
  Bytes reordered(twin.begin(), twin.begin() + static_cast<std::ptrdiff_t>(start));
  LASreaderLAS sample;
  ASSERT_TRUE(sample.open(real("1.2-with-color.chunked.kpz").c_str()));
  while (sample.next_point()) {
    const LASpoint& p = sample.point;
    const auto found = by_coordinates.find(
        {test::hundredths(p.dequantize_x()), test::hundredths(p.dequantize_y()), test::hundredths(p.dequantize_z())});
    ASSERT_NE(found, by_coordinates.end());
    reordered.insert(reordered.end(), twin.begin() + static_cast<std::ptrdiff_t>(found->second),
                     twin.begin() + static_cast<std::ptrdiff_t>(found->second + length));
  }
  sample.close();
  test::write_file_bytes(dir.file("twin.las"), reordered);

  // The ground passes skip decoding what they do not need, unless a filter
  // reads it: intensities and times must reach the filter decoded.
  const std::vector<std::vector<std::string>> filters = {
      {}, {"-drop_intensity_below", "60"}, {"-keep_gps_time", "245000", "246500"}};
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, double> unfiltered;
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter.empty() ? "no filter" : filter[0]);
    for (const char* output : {"twin_heights.las", "heights.kpz", "heights.las"}) {
      const bool of_twin = output[0] == 't';
      std::vector<std::string> args = {"-i", of_twin ? dir.file("twin.las") : real("1.2-with-color.chunked.kpz"),
                                       "-store_precise_as_extra_bytes", "-o", dir.file(output), "-quiet"};
      args.insert(args.end(), filter.begin(), filter.end());
      const auto run = run_binary(args);
      EXPECT_EQ(run.status, 0) << output;
      EXPECT_EQ(run.err, "") << output;
      EXPECT_EQ(test::validate_point_file(dir.file(output)), "") << output;
    }
    const auto expected = heights(dir.file("twin_heights.las"));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(heights(dir.file("heights.kpz")) == expected);
    EXPECT_TRUE(heights(dir.file("heights.las")) == expected);
    EXPECT_EQ(test::read_file_bytes(dir.file("heights.kpz"))[104], 0x87);
    if (filter.empty()) {
      EXPECT_EQ(expected.size(), 1065u);
      unfiltered = expected;
    } else {
      // The filter changes the ground, so the heights of the points kept change too.
      std::size_t other_heights = 0;
      for (const auto& [point, height] : expected) other_heights += unfiltered.at(point) != height;
      EXPECT_GT(other_heights, 10u);
    }
  }
}

}  // namespace
}  // namespace tinrise
