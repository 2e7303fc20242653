// The BIN and QFIT writers against the bytes their layouts prescribe: header
// fields, the two BIN point layouts, echo codes from return numbers, QFIT
// longitudes and re-quantization, and the headers they refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/las_writer_bin.h"
#include "formats/las_writer_qfit.h"
#include "support/las_bytes.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// Reads four bytes at the offset as an int32 in host byte order; memcpy avoids a misaligned load
// from the byte vector.
std::int32_t i32(const test::Bytes& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Assembles a 16-bit field low byte first, so 0x34 at `at` followed by 0x12 gives 0x1234.
int u16(const test::Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
// Reads eight bytes at the offset as a double, the same way i32 does.
double f64(const test::Bytes& b, std::size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Builds a header with the given point type and record length, one scale on all three axes, and
// the offset on x and y only, with z at offset 0.
LASheader header_of(int type, int length, double scale, double offset) {
  LASheader header;
  header.point_data_format = static_cast<std::uint8_t>(type);
  header.point_data_record_length = static_cast<std::uint16_t>(length);
  header.x_scale_factor = header.y_scale_factor = scale;
  header.z_scale_factor = scale;
  header.x_offset = header.y_offset = offset;
  header.z_offset = 0.0;
  return header;
}

// Runs once per BIN layout: ts8 records are 24 bytes with the coordinates after a 4-byte prefix,
// and ts16 records are 28 bytes with the coordinates first.
TEST(LASwriterBIN, HeaderAndBothPointLayouts) {
  for (const bool ts16 : {false, true}) {
    SCOPED_TRACE(ts16 ? "ts16" : "ts8");
    LASheader header = header_of(3, 34, 0.01, 1000.0);
    header.number_of_point_records = 5;  // more than written: the count is patched
    LASpoint point;
    ASSERT_TRUE(point.init(&header, 3, 34));
    test::TempDir dir;
    const std::string path = dir.file("out.bin");
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(path.c_str(), &header, ts16 ? "ts16" : "ts8"));
    // return, returns -> echo
    const int returns[4][3] = {{1, 1, 0}, {1, 3, 1}, {2, 3, 2}, {3, 3, 3}};
    // The four rows are a single return and the first, middle and last of three, expected as echo
    // codes 0 to 3.
    for (int i = 0; i < 4; i++) {
      point.X = 12345 + i;
      point.Y = -500;
      point.Z = 777;
      point.return_number = returns[i][0];
      point.number_of_returns = returns[i][1];
      point.classification = 6;
      // Both top bits are set so the ts8 check shows they are dropped: only the low 14 bits are
      // kept there, under the echo code.
      point.intensity = 0xC123;
      // ts8 keeps only the low byte 0x34 of this; ts16 keeps the whole 0x1234.
      point.point_source_ID = 0x1234;
      point.gps_time = 2.5;
      // Each colour channel is written as its high byte (0x11, 0x33, 0x55), followed by one zero
      // byte.
      point.rgb[0] = 0x1122;
      point.rgb[1] = 0x3344;
      point.rgb[2] = 0x55FF;
      ASSERT_TRUE(writer.put_point(point));
    }
    // A 56-byte header plus four records; close returns this byte count.
    const std::int64_t size = (ts16 ? 28 : 24) * 4 + 56;
    EXPECT_EQ(writer.close(), size);
    const test::Bytes b = test::read_file_bytes(path);
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), size);
    EXPECT_EQ(i32(b, 0), 56);
    // The version word differs by layout, while the next word, 970401, is the same in both.
    EXPECT_EQ(i32(b, 4), ts16 ? 20020715 : 20010712);
    EXPECT_EQ(i32(b, 8), 970401);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "CXYZ");
    EXPECT_EQ(i32(b, 16), 4);
    // Units per metre are the reciprocal of the scale: 1 / 0.01 = 100.
    EXPECT_EQ(i32(b, 20), 100);
    EXPECT_DOUBLE_EQ(f64(b, 24), -100000.0);  // -offset / scale
    // The z origin is 0 because header_of puts z at offset 0.
    EXPECT_DOUBLE_EQ(f64(b, 40), 0.0);
    // Point type 3 carries both time and colour, so both flags are 1.
    EXPECT_EQ(i32(b, 48), 1);
    EXPECT_EQ(i32(b, 52), 1);
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      const std::size_t at = 56 + static_cast<std::size_t>(i) * (ts16 ? 28 : 24);
      // units x real coordinate + origin: 100 x (123.45 + 1000) - 100000
      const std::size_t xyz = ts16 ? at : at + 4;
      // Units and origin match the header's scale and offset, so the raw X, Y and Z are written
      // unchanged.
      EXPECT_EQ(i32(b, xyz), 12345 + i);
      EXPECT_EQ(i32(b, xyz + 4), -500);
      EXPECT_EQ(i32(b, xyz + 8), 777);
      // ts16 gives class, echo, two zero bytes, the point source and the full intensity each a
      // field of its own.
      if (ts16) {
        EXPECT_EQ(b[at + 12], 6);
        EXPECT_EQ(b[at + 13], returns[i][2]);
        EXPECT_EQ(b[at + 14], 0);
        EXPECT_EQ(b[at + 15], 0);
        EXPECT_EQ(u16(b, at + 16), 0x1234);
        EXPECT_EQ(u16(b, at + 18), 0xC123);
      } else {
        // ts8 packs the class and the low source byte into the prefix, then the intensity's low 14
        // bits with the echo in the top two: for the last echo, 0x0123 | 3 << 14 = 0xC123.
        EXPECT_EQ(b[at], 6);
        EXPECT_EQ(b[at + 1], 0x34);
        EXPECT_EQ(u16(b, at + 2), 0x0123 | returns[i][2] << 14);
      }
      const std::size_t tail = at + (ts16 ? 20 : 16);
      // The time 2.5 is stored as the integer 12500, five thousand times the time.
      EXPECT_EQ(i32(b, tail), 12500);
      EXPECT_EQ(b[tail + 4], 0x11);
      EXPECT_EQ(b[tail + 5], 0x33);
      EXPECT_EQ(b[tail + 6], 0x55);
      EXPECT_EQ(b[tail + 7], 0);
    }
  }
}

// Each point type alone: with no layout option a bare record is 16 bytes, and time or colour adds
// 4 each, in line with the 24-byte ts8 record that carries both.
TEST(LASwriterBIN, PointTypeDecidesTimeAndColourFlags) {
  struct Case {
    int type, length, time, colour, record;
  };
  for (const Case c : {Case{0, 20, 0, 0, 16}, Case{1, 28, 1, 0, 20}, Case{2, 26, 0, 1, 20}}) {
    SCOPED_TRACE(c.type);
    const LASheader header = header_of(c.type, c.length, 0.001, 0.0);
    LASpoint point;
    ASSERT_TRUE(point.init(&header, c.type, c.length));
    test::TempDir dir;
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(dir.file("out.bin").c_str(), &header));
    ASSERT_TRUE(writer.put_point(point));
    writer.close();
    const test::Bytes b = test::read_file_bytes(dir.file("out.bin"));
    ASSERT_EQ(b.size(), 56u + c.record);
    // Scale 0.001 gives 1000 units per metre.
    EXPECT_EQ(i32(b, 20), 1000);
    EXPECT_EQ(i32(b, 48), c.time);
    EXPECT_EQ(i32(b, 52), c.colour);
  }
}

// One point through the QFIT writer: the word at 0 gives the 40-byte record size, and the record
// starts at byte 80, so the file is 120 bytes.
TEST(LASwriterQFIT, HeaderRecordsAndPointWords) {
  LASheader header = header_of(1, 28, 0.01, 0.0);  // re-quantized to micro-degrees
  header.min_x = -100;
  header.max_x = 10;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 1, 28));
  test::TempDir dir;
  const std::string path = dir.file("out.qi");
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(path.c_str(), &header, 0));
  point.X = -9000;  // -90 degrees: 270 east
  point.Y = 4512;
  point.Z = -123;
  point.gps_time = -12.3456;
  point.intensity = 999;
  point.scan_angle_rank = -5;
  ASSERT_TRUE(writer.put_point(point));
  EXPECT_EQ(writer.close(), 120);
  const test::Bytes b = test::read_file_bytes(path);
  ASSERT_EQ(b.size(), 120u);
  EXPECT_EQ(i32(b, 0), 40);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4)), "via LASwriterQFIT (version 180303)");
  EXPECT_EQ(i32(b, 40), -9000000);
  // The word at 44 is the offset where the records begin, the same 80 used as `at` below.
  EXPECT_EQ(i32(b, 44), 80);
  const std::size_t at = 80;
  EXPECT_EQ(i32(b, at), 12346);
  // Latitude comes before longitude: 4512 × 0.01 = 45.12 degrees is written as 45120000
  // micro-degrees.
  EXPECT_EQ(i32(b, at + 4), 45120000);
  // Longitude is kept in 0 to 360, so -90 degrees is written as 270 × 1000000.
  EXPECT_EQ(i32(b, at + 8), 270000000);
  // Elevation -123 × 0.01 = -1.23 is written in thousandths, as -1230.
  EXPECT_EQ(i32(b, at + 12), -1230);
  EXPECT_EQ(i32(b, at + 16), 0);
  EXPECT_EQ(i32(b, at + 20), 999);
  EXPECT_EQ(i32(b, at + 24), 175000);  // read back as 175 - 180 = -5
}

// A y bound of 4000 cannot be a latitude, so open fails with a message; an unknown version on a
// valid header opens anyway, with a warning naming the version used instead.
TEST(LASwriterQFIT, RefusedAndCorrectedSettings) {
  test::TempDir dir;
  LASheader far = header_of(1, 28, 0.01, 0.0);
  far.max_y = 4000;
  LASwriterQFIT refused;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(refused.open(dir.file("a.qi").c_str(), &far, 40));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: bounding box (0 0 / 0 4000) exceeds longitude / latitude\n");

  LASheader header = header_of(1, 28, 1e-6, 0.0);
  LASwriterQFIT writer;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(dir.file("b.qi").c_str(), &header, 44));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: version 44 of QFIT unknown ... using 48\n");
  writer.close();
  // No point is written, so all 96 bytes are header.
  EXPECT_EQ(test::read_file_bytes(dir.file("b.qi")).size(), 96u);
}

}  // namespace
}  // namespace tinrise
