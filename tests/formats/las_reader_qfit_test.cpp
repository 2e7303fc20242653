// The QFIT reader on records built byte by byte (both byte orders, the three
// record lengths, west longitudes, damaged headers and records) and on a real
// big-endian file written by the survey's own software.
#include "formats/las_reader_qfit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tinrise {
namespace {

// A QFIT file: header record, second header record, then the points; every
// word in the chosen byte order.
struct QfitFile {
  // Builds QFIT files in memory and checks what LASreaderQFIT reads from them. QfitFile::bytes
  // writes a first header record of length bytes starting with the length word, then a second
  // record holding -9000000 and the point start offset, then each point as length / 4 words,
  // padding missing words with 0. The tests use lengths of 40, 48 and 56, and 44 is refused.
  // read_qfit opens a path, reads every point while stderr is captured, and copies everything into
  // a Read, so each test only compares values.
  int length = 40;
  bool big_endian = false;
  std::vector<std::vector<std::int32_t>> points;
  std::int32_t start_offset = -1;  // -1: right after the two header records

  // Writes one 32-bit word high byte first or low byte first, as big_endian says; negative values
  // keep their bit pattern through the cast to unsigned.
  void word(std::string& out, std::int32_t value) const {
    std::uint32_t raw = static_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; b++) {
      const int shift = big_endian ? 24 - 8 * b : 8 * b;
      out.push_back(static_cast<char>((raw >> shift) & 0xFF));
    }
  }
  std::string bytes() const {
    std::string out;
    word(out, length);
    out.append(length - 4, '\0');
    word(out, -9000000);
    // By default the points start right after the two header records, which is 80 bytes for
    // 40-byte records.
    word(out, start_offset >= 0 ? start_offset : 2 * length);
    out.append(length - 8, 'h');
    for (const auto& p : points) {
      for (int w = 0; w < length / 4; w++) word(out, w < static_cast<int>(p.size()) ? p[w] : 0);
    }
    return out;
  }
};

// Everything read_qfit takes from one file, copied out so the checks need neither the reader nor
// the file.
struct Read {
  bool opened = false;
  std::string err;
  std::int64_t count = 0;
  bool big_endian = false;
  LASheader header;
  struct Point {
    double x, y, z, t;
    int intensity, scan_angle;
    std::int32_t azimuth, pitch, roll;
    // Stays -1 when the header has three attributes or fewer, that is, when there is no
    // pulse-width byte.
    int pulse_width;
  };
  std::vector<Point> points;
  bool failed = false;
};

Read read_qfit(const std::string& path) {
  Read r;
  LASreaderQFIT reader;
  testing::internal::CaptureStderr();
  r.opened = reader.open(path.c_str());
  if (r.opened) {
    r.count = reader.point_count;
    r.big_endian = reader.big_endian();
    while (reader.next_point()) {
      const LASpoint& p = reader.point;
      Read::Point q{p.dequantize_x(), p.dequantize_y(), p.dequantize_z(), p.gps_time, p.intensity,
                    p.scan_angle_rank, 0, 0, 0, -1};
      // Attributes 0 to 2 each hold a 4-byte integer: azimuth, pitch and roll, in the order
      // read_qfit names them.
      std::memcpy(&q.azimuth, p.attribute_bytes(0), 4);
      std::memcpy(&q.pitch, p.attribute_bytes(1), 4);
      std::memcpy(&q.roll, p.attribute_bytes(2), 4);
      // Only longer records give a fourth attribute, and its first byte is taken as the pulse
      // width.
      if (reader.header.attribute_count() > 3) q.pulse_width = *p.attribute_bytes(3);
      r.points.push_back(q);
    }
    r.failed = reader.read_failed();
    r.header = reader.header;
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Writes file as points.qi in a fresh directory and reads it back.
Read read_fixture(const QfitFile& file) {
  test::TempDir dir;
  return read_qfit(dir.touch("points.qi", file.bytes()));
}

TEST(LASreaderQFIT, RecordFieldsInEitherByteOrderAndEveryRecordLength) {
  struct Case {
    int length;
    bool big_endian;
  };
  // 40-byte records in both byte orders, 48-byte records in both, and 56-byte records big-endian.
  for (const Case c : {Case{40, false}, Case{40, true}, Case{48, false}, Case{48, true}, Case{56, true}}) {
    SCOPED_TRACE(testing::Message() << c.length << (c.big_endian ? " big" : " little"));
    QfitFile file;
    file.length = c.length;
    file.big_endian = c.big_endian;
    // time ms, lat µdeg, lon µdeg, elev mm, start, reflected, azimuth, pitch, roll, w9, w10 (pulse width)
    file.points = {{1500, 69123456, 270000000, 1234567, 7, 0x12345, 200400, -1500, 2500, 9, 0x2A7F},
                   {1501, -1000000, 10500000, -2500, 7, 40, 50000, 0, 0, 9, 3}};
    const Read r = read_fixture(file);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.big_endian, c.big_endian);
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(r.points.size(), 2u);
    const auto& p = r.points[0];
    EXPECT_DOUBLE_EQ(p.x, -90.0);  // 270 degrees east is 90 west
    EXPECT_NEAR(p.y, 69.123456, 1e-9);
    // 1234567 mm of elevation at z scale 0.001 gives 1234.567.
    EXPECT_NEAR(p.z, 1234.567, 1e-9);
    // 1500 ms gives 1.5 s.
    EXPECT_DOUBLE_EQ(p.t, 1.5);
    EXPECT_EQ(p.intensity, 0x2345);  // the low 16 bits
    EXPECT_EQ(p.scan_angle, 20);     // 200.4 - 180 rounded
    EXPECT_EQ(p.azimuth, 200400);
    EXPECT_EQ(p.pitch, -1500);
    EXPECT_EQ(p.roll, 2500);
    // Word 10, 0x2A7F, is only written when records hold more than 40 / 4 = 10 words; its low
    // byte, 0x7F, is the pulse width.
    EXPECT_EQ(p.pulse_width, c.length >= 48 ? 0x7F : -1);
    EXPECT_NEAR(r.points[1].x, 10.5, 1e-9);
    EXPECT_EQ(r.points[1].scan_angle, -128);  // 50 - 180 clamped
    EXPECT_EQ(r.header.point_data_format, 1);
    // The one-byte pulse-width attribute lengthens the point record from 40 to 41 bytes.
    EXPECT_EQ(r.header.point_data_record_length, c.length >= 48 ? 41 : 40);
    EXPECT_EQ(r.header.number_of_point_records, 2u);
    EXPECT_DOUBLE_EQ(r.header.min_x, -90.0);
    EXPECT_NEAR(r.header.max_x, 10.5, 1e-9);
    // -2500 mm on the second point gives -2.5.
    EXPECT_NEAR(r.header.min_z, -2.5, 1e-9);
    EXPECT_DOUBLE_EQ(r.header.x_scale_factor, 1e-6);
    EXPECT_DOUBLE_EQ(r.header.z_scale_factor, 0.001);
    EXPECT_STREQ(r.header.generating_software, "via LASreaderQFIT (180303)");
    EXPECT_STREQ(r.header.attributes[0].name, "scan azimuth");
    EXPECT_STREQ(r.header.attributes[0].description, "Scan Azimuth (degrees X 1,000)");
  }
}

TEST(LASreaderQFIT, SeekGoesToTheRecordOfTheIndex) {
  QfitFile file;
  // A latitude of 1000 × i microdegrees gives y = 0.001 × i, and the elevation is 3 × i mm.
  for (int i = 0; i < 120; i++) file.points.push_back({i, 1000 * i, 2000 * i, 3 * i});
  test::TempDir dir;
  const std::string path = dir.touch("points.qi", file.bytes());
  LASreaderQFIT reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  // The sample of the file gives the box before any point is read.
  EXPECT_NEAR(reader.header.max_y, 0.001 * 118, 1e-9);  // every second point of 120
  // Record 77 holds time 77 ms and elevation 231 mm. Z stays the integer 231 because the z scale
  // is 0.001.
  ASSERT_TRUE(reader.seek(77));
  ASSERT_TRUE(reader.next_point());
  EXPECT_DOUBLE_EQ(reader.point.gps_time, 0.077);
  EXPECT_EQ(reader.point.Z, 231);
}

TEST(LASreaderQFIT, DamagedFilesFailWithTheirMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* err;
  };
  QfitFile good;
  good.points = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const std::string whole = good.bytes();
  std::string bad_length = whole;
  // A record length of 44 is not a length the reader opens, so the header is rejected.
  bad_length[0] = 44;
  QfitFile far;
  // A start offset of 1 << 30 = 1073741824, in a file of two 40-byte header records and so 80
  // bytes.
  far.start_offset = 1 << 30;
  // The cuts fall inside the first record (30 of its 40 bytes) and inside the offset word (46,
  // where the offset fills bytes 44 to 47).
  std::vector<Case> cases = {
      {"empty", "", "ERROR: reading QFIT header\n"},
      {"unknown record length", bad_length, "ERROR: corrupt QFIT header.\n"},
      {"header record cut", whole.substr(0, 30), "ERROR: reading 40 bytes until point start offset from QFIT header\n"},
      {"offset cut", whole.substr(0, 46), "ERROR: reading point start offset from QFIT header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const Read r = read_qfit(dir.touch("points.qi", c.bytes));
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, c.err);
  }
  // An offset past the end would announce a negative or huge count.
  test::TempDir dir;
  const std::string path = dir.touch("far.qi", far.bytes());
  const Read r = read_qfit(path);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "ERROR: QFIT file '" + path + "' has point start offset 1073741824 outside its 80 bytes\n");
}

TEST(LASreaderQFIT, APartialLastRecordIsNotCounted) {
  QfitFile file;
  file.points = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  test::TempDir dir;
  // 80 header bytes, one whole 40-byte record, and 17 bytes of the next. The fragment neither
  // counts as a point nor sets read_failed.
  const Read r = read_qfit(dir.touch("points.qi", file.bytes().substr(0, 80 + 40 + 17)));
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.points.size(), 1u);
  EXPECT_FALSE(r.failed);
}

TEST(LASreaderQFIT, RealBigEndianFourteenWordFile) {
  const Read r = read_qfit(TINRISE_TEST_DATA "/real/14-word.qi");
  ASSERT_TRUE(r.opened) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.big_endian);
  // (60592 - 4592) / 56 is 1000, the number of points read below.
  EXPECT_EQ(r.count, (60592 - 4592) / 56);
  ASSERT_EQ(r.points.size(), 1000u);
  EXPECT_FALSE(r.failed);
  // Every point must have longitude and latitude within degree ranges, elevation within a wide
  // band, and a time no earlier than the point before.
  for (std::size_t i = 0; i < r.points.size(); i++) {
    const auto& p = r.points[i];
    ASSERT_GE(p.x, -180.0);
    ASSERT_LE(p.x, 180.0);
    ASSERT_GE(p.y, -90.0);
    ASSERT_LE(p.y, 90.0);
    ASSERT_GT(p.z, -500.0);
    ASSERT_LT(p.z, 9000.0);
    if (i > 0) {
      ASSERT_GE(p.t, r.points[i - 1].t);
    }
  }
  EXPECT_GT(r.points.back().t, r.points.front().t);
  // The box read while reading covers every point.
  for (const auto& p : r.points) {
    ASSERT_GE(p.x, r.header.min_x);
    ASSERT_LE(p.x, r.header.max_x);
    ASSERT_GE(p.z, r.header.min_z);
    ASSERT_LE(p.z, r.header.max_z);
  }
}

}  // namespace
}  // namespace tinrise
