// The tool on vendor-format inputs picked by their extension: a real QFIT
// file copied to LAS with every field the reader gives, heights from a BIN
// file built byte by byte, and damaged input ending the run with the
// reader's message.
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

}  // namespace
}  // namespace tinrise
