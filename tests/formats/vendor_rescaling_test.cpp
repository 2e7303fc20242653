// Every vendor reader in its re-scaling and re-offsetting variants: the
// header takes the requested scale factors and offsets, each point keeps its
// place (re-expressed in them, rounded half away from zero), the box the
// reader grows stays in real coordinates, and bounds that no longer fit 32
// bits are warned about.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/las_reader_asc.h"
#include "formats/las_reader_bil.h"
#include "formats/las_reader_bin.h"
#include "formats/las_reader_dtm.h"
#include "formats/las_reader_qfit.h"
#include "formats/las_reader_shp.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// Appends the value's raw bytes in host order.
void put(std::string& out, const void* value, std::size_t size) { out.append(static_cast<const char*>(value), size); }
void put32(std::string& out, std::int32_t value) { put(out, &value, 4); }
void put64(std::string& out, double value) { put(out, &value, 8); }
// Appends the most significant byte first, the order shapefiles use for the file code, the file
// length and record headers.
void put32_big(std::string& out, std::int32_t value) {
  for (int b = 3; b >= 0; b--) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
}

// A 20-byte BIN file in millimetres at origin 0: three points.
std::string bin_file() {
  // Header laid out as the BIN writer writes it: size 56, the ts16 version word, 3 points and 1000
  // units, then 32 zero bytes for the two origins and the time and colour flags.
  std::string out;
  for (std::int32_t v : {56, 20020715, 970401}) put32(out, v);
  out += "CXYZ";
  put32(out, 3);
  put32(out, 1000);
  out.append(24 + 8, '\0');
  // Each record is X, Y and Z followed by the 8 zero bytes of the ts16 fields; at 1000 units the
  // first point is (1, 2, 0.3).
  const std::int32_t points[3][3] = {{1000, 2000, 300}, {-1500, 2500, 350}, {1234567, 7654321, -12345}};
  for (const auto& p : points) {
    for (std::int32_t v : p) put32(out, v);
    out.append(8, '\0');
  }
  return out;
}

// A point Z shapefile with two points.
std::string shp_file() {
  // Each record has a big-endian number starting at 1 and a content length of 18 16-bit words,
  // which is the 36 bytes of the little-endian shape type 11 plus x, y, z and m.
  std::string body;
  const double points[2][3] = {{500000.25, 4000000.5, 12.25}, {500010.75, 4000020.0, -3.5}};
  int number = 1;
  for (const auto& p : points) {
    put32_big(body, number++);
    put32_big(body, 18);
    put32(body, 11);
    for (double v : p) put64(body, v);
    put64(body, 0.0);
  }
  std::string out;
  // File header: code 9994, unused words, the total length in 16-bit words including the 100-byte
  // header, version 1000 and type 11, then x/y minimum, x/y maximum, the z range and the m range.
  put32_big(out, 9994);
  out.append(20, '\0');
  put32_big(out, static_cast<std::int32_t>((100 + body.size()) / 2));
  put32(out, 1000);
  put32(out, 11);
  for (double v : {500000.25, 4000000.5, 500010.75, 4000020.0, -3.5, 12.25, 0.0, 0.0}) put64(out, v);
  return out + body;
}

// A DTM of 2 × 2 16-bit cells.
std::string dtm_file() {
  // A 200-byte zeroed header with fields written at fixed offsets; the 21-byte copy includes the
  // title's terminator, and the 2 × 2 int16 cells follow the header.
  std::string out(200, '\0');
  std::memcpy(&out[0], "PLANS-PC BINARY .DTM", 21);
  const float version = 3.1f;
  std::memcpy(&out[82], &version, 4);
  const double doubles[] = {630000.0, 4830000.0};
  std::memcpy(&out[86], doubles, 16);
  const double spacing[] = {5.0, 5.0};
  std::memcpy(&out[126], spacing, 16);
  const std::int32_t size[] = {2, 2};
  std::memcpy(&out[142], size, 8);
  for (std::int16_t v : {101, 102, 103, 104}) put(out, &v, 2);
  return out;
}

// One input kind: a name for the trace, a builder that writes the file into the given folder and
// returns its path, and a factory for a fresh reader.
struct Input {
  const char* name;
  std::function<std::string(const test::TempDir&)> make;  // the file's path
  std::function<std::unique_ptr<LASreaderVendor>()> reader;
};

// QFIT reads a stored sample instead of a built file; BIL writes its .hdr and .blw companions
// beside the .bil under the same stem.
std::vector<Input> inputs() {
  return {
      {"BIN", [](const test::TempDir& d) { return d.touch("p.bin", bin_file()); },
       [] { return std::make_unique<LASreaderBIN>(); }},
      {"QFIT", [](const test::TempDir&) { return std::string(TINRISE_TEST_DATA "/real/14-word.qi"); },
       [] { return std::make_unique<LASreaderQFIT>(); }},
      {"SHP", [](const test::TempDir& d) { return d.touch("p.shp", shp_file()); },
       [] { return std::make_unique<LASreaderSHP>(); }},
      {"ASC",
       [](const test::TempDir& d) {
         return d.touch("p.asc", "ncols 2\nnrows 2\nxllcorner 630000\nyllcorner 4830000\ncellsize 0.5\n"
                                 "1.25 2.5\n-9999 3.75\n");
       },
       [] { return std::make_unique<LASreaderASC>(); }},
      {"BIL",
       [](const test::TempDir& d) {
         d.touch("p.hdr", "ncols 2\nnrows 2\nnbands 1\nnbits 32\npixeltype float\n");
         // World file lines: cell width, two rotation terms, negative cell height, then the x and
         // y of the upper-left cell.
         d.touch("p.blw", "0.5\n0\n0\n-0.5\n630000\n4830000\n");
         std::string cells;
         for (float v : {1.25f, 2.5f, -9999.0f, 3.75f}) put(cells, &v, 4);
         return d.touch("p.bil", cells);
       },
       [] { return std::make_unique<LASreaderBIL>(); }},
      {"DTM", [](const test::TempDir& d) { return d.touch("p.dtm", dtm_file()); },
       [] { return std::make_unique<LASreaderDTM>(); }},
  };
}

// Rounds half away from zero by adding ±0.5 before the truncating cast: 2.5 gives 3, -2.5 gives -3
// and 2.49 gives 2.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(value >= 0 ? value + 0.5 : value - 0.5); }

TEST(VendorRescaling, EveryReaderReexpressesItsPointsInTheRequestedScaleAndOffset) {
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    test::TempDir dir;
    const std::string path = input.make(dir);
    // Two readers of the same kind open the same file: plain gives the reference header and
    // points, and changed gets the settings before its open.
    std::unique_ptr<LASreaderVendor> plain = input.reader(), changed = input.reader();
    ASSERT_TRUE(plain->open(path.c_str()));
    // Offsets near the points, so that the finer scale still fits 32 bits.
    const double new_offset[3] = {std::floor(plain->header.min_x), std::floor(plain->header.min_y), 3.0};
    LASrescaleSettings both;
    both.rescale = true;
    both.scale[0] = both.scale[1] = 0.0001;  // finer in x and y
    both.scale[2] = 0.0;                     // z keeps the file's
    both.reoffset = true;
    for (int k = 0; k < 3; k++) both.offset[k] = new_offset[k];
    // Settings must be in place before open, which applies them to the header and to every point.
    changed->set_rescaling(both);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(changed->open(path.c_str()));
    // These offsets keep every bound within 32 bits, so no warning is expected.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const LASheader& from = plain->header;
    const LASheader& to = changed->header;
    EXPECT_EQ(to.x_scale_factor, 0.0001);
    EXPECT_EQ(to.y_scale_factor, 0.0001);
    EXPECT_EQ(to.z_scale_factor, from.z_scale_factor);
    EXPECT_EQ(to.x_offset, new_offset[0]);
    EXPECT_EQ(to.z_offset, 3.0);
    std::size_t n = 0;
    // Points are compared in pairs, and the changed reader must run out at the same point as the
    // plain one.
    while (plain->next_point()) {
      ASSERT_TRUE(changed->next_point());
      const LASpoint& a = plain->point;
      const LASpoint& b = changed->point;
      SCOPED_TRACE(n++);
      // X × file scale + file offset − new offset, over the new scale.
      ASSERT_EQ(b.X, rounded((a.X * from.x_scale_factor + from.x_offset - new_offset[0]) / 0.0001));
      ASSERT_EQ(b.Y, rounded((a.Y * from.y_scale_factor + from.y_offset - new_offset[1]) / 0.0001));
      ASSERT_EQ(b.Z, rounded((a.Z * from.z_scale_factor + from.z_offset - 3.0) / from.z_scale_factor));
      // Rounding to steps of 0.0001 moves a coordinate by at most half a step, 0.00005, plus a
      // little floating-point slack.
      ASSERT_NEAR(b.dequantize_x(), a.dequantize_x(), 0.00005 + 1e-9);
    }
    // The test requires at least two points from every input.
    EXPECT_GT(n, 1u);
    EXPECT_FALSE(changed->next_point());
    // The box, grown or stated, is the same place in both.
    EXPECT_NEAR(to.min_x, from.min_x, 0.0001);
    EXPECT_NEAR(to.max_x, from.max_x, 0.0001);
    EXPECT_NEAR(to.max_y, from.max_y, 0.0001);
    EXPECT_NEAR(to.min_z, from.min_z, from.z_scale_factor);
  }
}

TEST(VendorRescaling, BoundsBeyondThirtyTwoBitsAreWarnedAbout) {
  // This sets the scale only: 1 / 1e-10 = 1e10, and even 0.3 / 1e-10 = 3e9, exceed 2^31 - 1 ≈
  // 2.1e9, so all six bounds of the first point's box are warned about.
  LASrescaleSettings fine;
  fine.rescale = true;
  fine.scale[0] = fine.scale[1] = fine.scale[2] = 1e-10;
  // Only offset[0] is changed, and the expected output names only x, with the grid's own offset of
  // 5 as the old value.
  LASrescaleSettings far;
  far.reoffset = true;
  far.offset[0] = -1e9;
  test::TempDir dir;
  const std::string path = dir.touch("p.bin", bin_file());
  LASreaderBIN reader;
  reader.set_rescaling(fine);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(path.c_str()));
  // The box of few points is the first point's: (1, 2, 0.3).
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for min_x\n"
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for max_x\n"
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for min_y\n"
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for max_y\n"
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for min_z\n"
            "WARNING: rescaling from 0.001 to 1e-10 causes LAS integer overflow for max_z\n");
  LASreaderASC asc;
  asc.set_rescaling(far);
  const std::string grid = dir.touch("p.asc", "ncols 1\nnrows 1\nxllcenter 5\nyllcenter 5\ncellsize 1\n7\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(asc.open(grid.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: reoffsetting from 5 to -1e+09 causes LAS integer overflow for min_x\n"
            "WARNING: reoffsetting from 5 to -1e+09 causes LAS integer overflow for max_x\n");
}

}  // namespace
}  // namespace tinrise
