// The tool on vendor-format inputs picked by their extension: a real QFIT
// file copied to LAS with every field the reader gives, heights from a BIN
// file built byte by byte, and damaged input ending the run with the
// reader's message; LAS through BIN and QFIT through the QFIT writer and
// back keep what the formats hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/las_reader_qfit.h"
#include "support/las_bytes.h"
#include "las/io/las_reader_las.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using test::run_binary;

std::string real(const char* name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

struct Fields {
  std::int32_t X, Y, Z;
  double t;
  int intensity, scan_angle;
  std::vector<std::uint8_t> extra;
  bool operator==(const Fields&) const = default;
};

Fields fields_of(const LASpoint& p) {
  return {p.X, p.Y, p.Z, p.gps_time, p.intensity, p.scan_angle_rank,
          std::vector<std::uint8_t>(p.extra_bytes, p.extra_bytes + p.extra_byte_count)};
}

TEST(VendorTool, RealQfitFileIsCopiedToLasFieldByField) {
  test::TempDir dir;
  const std::string input = real("14-word.qi");
  const auto run = run_binary({"-i", input, "-o", dir.file("out.las")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "zero points match classification mask 4. copying '" + input + "' ...\n");

  std::vector<Fields> expected;
  LASreaderQFIT qfit;
  ASSERT_TRUE(qfit.open(input.c_str()));
  while (qfit.next_point()) expected.push_back(fields_of(qfit.point));
  ASSERT_EQ(expected.size(), 1000u);

  LASreaderLAS las;
  ASSERT_TRUE(las.open(dir.file("out.las").c_str()));
  EXPECT_EQ(las.header.point_data_format, 1);
  EXPECT_EQ(las.header.point_data_record_length, 28 + 3 * 4 + 1);
  EXPECT_DOUBLE_EQ(las.header.x_scale_factor, 1e-6);
  EXPECT_DOUBLE_EQ(las.header.z_scale_factor, 0.001);
  ASSERT_EQ(las.header.attribute_count(), 4);
  EXPECT_STREQ(las.header.attributes[3].name, "pulse width");
  std::vector<Fields> got;
  while (las.next_point()) got.push_back(fields_of(las.point));
  EXPECT_TRUE(got == expected);
}

TEST(VendorTool, DamagedQfitInputEndsTheRunWithTheReadersMessage) {
  test::TempDir dir;
  const std::string path = dir.touch("bad.qi", std::string("\x2C\0\0\0", 4) + std::string(60, '\0'));
  const auto run = run_binary({"-i", path, "-o", dir.file("out.las")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ERROR: corrupt QFIT header.\nERROR: cannot open lasreaderqfit with file name '" + path +
                         "'\nERROR: could not open lasreader\n");
}

// A 20-byte BIN file with time and colour: units 1000, origin 0; the points
// are x y z (metres) and class.
std::string bin_file(const std::vector<std::vector<double>>& points, std::int32_t announced = -1) {
  std::string out;
  auto put32 = [&](std::int32_t v) {
    for (int b = 0; b < 4; b++) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
  };
  put32(56);
  put32(20020715);
  put32(970401);
  out += "CXYZ";
  put32(announced >= 0 ? announced : static_cast<std::int32_t>(points.size()));
  put32(1000);
  out.append(24, '\0');
  put32(1);
  put32(1);
  for (const auto& p : points) {
    for (int k = 0; k < 3; k++) put32(static_cast<std::int32_t>(p[k] * 1000));
    out.push_back(static_cast<char>(p[3]));
    out.append(3, '\0');
    put32(7);  // line 7, intensity 0
    put32(5000);  // one second
    out += "\x10\x20\x30";
    out.push_back('\0');
  }
  return out;
}

TEST(VendorTool, HeightsAboveTheGroundOfABinFile) {
  test::TempDir dir;
  const std::string input = dir.touch("survey.bin", bin_file({{0, 0, 10, 2},
                                                              {10, 0, 10, 2},
                                                              {0, 10, 10, 2},
                                                              {10, 10, 10, 2},
                                                              {5, 5, 17.5, 5},
                                                              {2, 3, 9, 1}}));
  const auto run = run_binary({"-i", input, "-replace_z", "-o", dir.file("out.txt"), "-oparse", "xyzctRGBp", "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto bytes = test::read_file_bytes(dir.file("out.txt"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "0.000 0.000 0.000 2 1.000000 4096 8192 12288 7\n"
            "10.000 0.000 0.000 2 1.000000 4096 8192 12288 7\n"
            "0.000 10.000 0.000 2 1.000000 4096 8192 12288 7\n"
            "10.000 10.000 0.000 2 1.000000 4096 8192 12288 7\n"
            "5.000 5.000 7.500 5 1.000000 4096 8192 12288 7\n"
            "2.000 3.000 -1.000 1 1.000000 4096 8192 12288 7\n");
}

TEST(VendorTool, BinFileAnnouncingMorePointsThanItHoldsFails) {
  test::TempDir dir;
  const std::string input = dir.touch("survey.bin", bin_file({{0, 0, 10, 2}, {10, 0, 10, 2}}, 2000000000));
  const auto run = run_binary({"-i", input, "-o", dir.file("out.las")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ERROR: reading terrasolid point after 2 of 2000000000\n"), std::string::npos) << run.err;
}

TEST(VendorTool, LasThroughBinAndBackKeepsWhatBinHolds) {
  test::TempDir dir;
  const std::string input = real("simple.las");
  ASSERT_EQ(run_binary({"-i", input, "-obin", "-o", dir.file("mid.bin"), "-quiet"}).status, 0);
  const auto run = run_binary({"-i", dir.file("mid.bin"), "-o", dir.file("back.las"), "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  LASreaderLAS original, back;
  ASSERT_TRUE(original.open(input.c_str()));
  ASSERT_TRUE(back.open(dir.file("back.las").c_str()));
  EXPECT_EQ(back.header.point_data_format, 3);
  EXPECT_DOUBLE_EQ(back.header.x_scale_factor, original.header.x_scale_factor);
  int n = 0;
  while (original.next_point()) {
    ASSERT_TRUE(back.next_point());
    const LASpoint& a = original.point;
    const LASpoint& b = back.point;
    SCOPED_TRACE(n);
    ASSERT_NEAR(b.dequantize_x(), a.dequantize_x(), 1e-9);
    ASSERT_NEAR(b.dequantize_y(), a.dequantize_y(), 1e-9);
    ASSERT_NEAR(b.dequantize_z(), a.dequantize_z(), 1e-9);
    ASSERT_EQ(b.classification, a.classification);
    ASSERT_EQ(b.intensity, a.intensity & 0x3FFF);  // 14 bits in the 16-byte layout
    ASSERT_EQ(b.point_source_ID, a.point_source_ID & 0xFF);
    ASSERT_NEAR(b.gps_time, a.gps_time, 0.0001);  // units of 0.0002 seconds
    for (int c = 0; c < 3; c++) ASSERT_EQ(b.rgb[c], a.rgb[c] & 0xFF00);
    // Returns go through echo codes: single, first, intermediate, last.
    const int echo = a.number_of_returns <= 1 ? 0
                     : a.return_number <= 1   ? 1
                     : a.return_number >= a.number_of_returns ? 3
                                                              : 2;
    static const int number[4] = {1, 1, 2, 2}, count[4] = {1, 2, 3, 2};
    ASSERT_EQ(b.return_number, number[echo]);
    ASSERT_EQ(b.number_of_returns, count[echo]);
    n++;
  }
  EXPECT_FALSE(back.next_point());
  EXPECT_EQ(n, 1065);
}

TEST(VendorTool, RealQfitThroughTheQfitWriterReadsBackTheSame) {
  test::TempDir dir;
  const std::string input = real("14-word.qi");
  const auto run = run_binary({"-i", input, "-oqi", "-o", dir.file("copy.qi"), "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  LASreaderQFIT original, copy;
  ASSERT_TRUE(original.open(input.c_str()));
  ASSERT_TRUE(copy.open(dir.file("copy.qi").c_str()));
  EXPECT_FALSE(copy.big_endian());
  EXPECT_EQ(copy.record_length(), 48);  // keeps the pulse width
  EXPECT_EQ(copy.point_count, 1000);
  while (original.next_point()) {
    ASSERT_TRUE(copy.next_point());
    ASSERT_TRUE(fields_of(copy.point) == fields_of(original.point)) << original.points_done;
  }
  EXPECT_FALSE(copy.next_point());
}

}  // namespace
}  // namespace tinrise
