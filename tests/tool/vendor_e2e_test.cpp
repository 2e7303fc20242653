// The tool on vendor-format inputs picked by their extension: a real QFIT
// file copied to LAS with every field the reader gives, and damaged QFIT
// input ending the run with the reader's message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/las_reader_qfit.h"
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

}  // namespace
}  // namespace tinrise
