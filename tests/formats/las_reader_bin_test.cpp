// The Terrasolid BIN reader on files built byte by byte: both point layouts,
// the time and colour flags, echo codes, the quantization from units and
// origin, and damaged headers and points.
#include "formats/las_reader_bin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tinrise {
namespace {

// Builds Terrasolid BIN files byte by byte in memory and checks what LASreaderBIN makes of them.
// put32 and put16 append integers low byte first, and put64 appends a double's bytes as stored in
// memory. BinFile::bytes writes the 56-byte header, then one record per point in the layout its
// version selects, with a time word and four colour bytes added when those flags are set. Each
// test writes the bytes to a temporary file, opens it, and compares either the header and points
// or the captured stderr.
void put32(std::string& out, std::int32_t value) {
  for (int b = 0; b < 4; b++) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * b)) & 0xFF));
}
void put16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put64(std::string& out, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

// One point as the fixture writes it; echo takes 0 to 3 and selects the expected return pair, and
// r, g and b are written as single bytes.
struct BinPoint {
  std::int32_t X, Y, Z;
  int classification, echo, line, intensity;
  std::uint32_t time;
  int r, g, b;
};

// Holds the header values and points of one file; bytes() serialises them in file order.
struct BinFile {
  // Selects the record layout. 20020715 gives 20-byte records with a 16-bit line; any other value
  // gives 16-byte records, with the line cut to one byte and the echo packed into the intensity
  // word.
  int version = 20020715;
  // Units per metre. The reader's scale is 1 / units, so 0.01 here; 0 is rejected at open.
  int units = 100;
  // The reader's offset is -origin / units: -(-1000) / 100 = 10 in x and -2000 / 100 = -20 in y.
  double origin[3] = {-1000.0, 2000.0, 0.0};
  bool time = false, colour = false;
  std::int32_t announced = -1;  // -1: the number of points
  std::vector<BinPoint> points;

  // The header has six 4-byte fields, three 8-byte origin values, then the time and colour words,
  // 56 bytes in all. The count word sits at offset 16 and the units word at 20, which the damage
  // test patches.
  std::string bytes() const {
    std::string out;
    put32(out, 56);
    put32(out, version);
    put32(out, 970401);
    out += "CXYZ";
    put32(out, announced >= 0 ? announced : static_cast<std::int32_t>(points.size()));
    put32(out, units);
    for (double o : origin) put64(out, o);
    put32(out, time);
    put32(out, colour);
    for (const BinPoint& p : points) {
      if (version == 20020715) {
        put32(out, p.X);
        put32(out, p.Y);
        put32(out, p.Z);
        out.push_back(static_cast<char>(p.classification));
        out.push_back(static_cast<char>(p.echo));
        out.push_back('\x7');  // flag
        out.push_back('\x9');  // mark
        put16(out, p.line);
        put16(out, p.intensity);
      } else {
        out.push_back(static_cast<char>(p.classification));
        out.push_back(static_cast<char>(p.line));
        // The echo takes the word's top two bits, so an intensity above 16383 would run into it;
        // every sample intensity stays at or below 16383.
        put16(out, p.intensity | p.echo << 14);
        put32(out, p.X);
        put32(out, p.Y);
        put32(out, p.Z);
      }
      // Comes after the layout's fields. With both flags a 16-byte record grows to 24 bytes and a
      // 20-byte record to 28.
      if (time) put32(out, static_cast<std::int32_t>(p.time));
      if (colour) {
        out.push_back(static_cast<char>(p.r));
        out.push_back(static_cast<char>(p.g));
        out.push_back(static_cast<char>(p.b));
        out.push_back('\0');
      }
    }
    return out;
  }
};

// One point per echo code. The largest X and the smallest Z, 10000, are both on the last point,
// which the header box checks rely on.
const std::vector<BinPoint> sample_points = {
    {150000, -200000, 12345, 2, 0, 300, 1000, 50000, 1, 2, 255},
    {150100, -199900, 12000, 6, 1, 301, 16383, 50001, 3, 4, 5},
    {150200, -199800, 11000, 5, 2, 302, 2, 50002, 6, 7, 8},
    {150300, -199700, 10000, 1, 3, 303, 3, 50003, 9, 10, 11},
};

TEST(LASreaderBIN, LayoutsAndFlagsGiveThePointTypeAndEveryField) {
  struct Case {
    int version;
    bool time, colour;
    int point_type;
  };
  // The flags alone pick the point type in either layout: neither gives 0, time gives 1, colour
  // gives 2, and both give 3.
  for (const Case c : {Case{20020715, false, false, 0}, Case{20020715, true, true, 3}, Case{20010712, true, false, 1},
                       Case{20010712, false, true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.version << " time " << c.time << " colour " << c.colour);
    BinFile file;
    file.version = c.version;
    file.time = c.time;
    file.colour = c.colour;
    file.points = sample_points;
    test::TempDir dir;
    const std::string path = dir.touch("points.bin", file.bytes());
    LASreaderBIN reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path.c_str()));
    EXPECT_EQ(reader.header.point_data_format, c.point_type);
    EXPECT_EQ(reader.point_count, 4);
    EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.01);
    EXPECT_DOUBLE_EQ(reader.header.x_offset, 10.0);  // -origin / units
    EXPECT_DOUBLE_EQ(reader.header.y_offset, -20.0);
    EXPECT_STREQ(reader.header.generating_software, "via LASreaderBIN (180303)");
    // Return number and number of returns by echo code: 0 gives 1 of 1, 1 gives 1 of 2, 2 gives 2
    // of 3, and 3 gives 2 of 2.
    static const int returns[4][2] = {{1, 1}, {1, 2}, {2, 3}, {2, 2}};
    for (std::size_t i = 0; i < sample_points.size(); i++) {
      SCOPED_TRACE(i);
      const BinPoint& b = sample_points[i];
      ASSERT_TRUE(reader.next_point());
      const LASpoint& p = reader.point;
      EXPECT_EQ(p.X, b.X);
      EXPECT_DOUBLE_EQ(p.dequantize_x(), b.X * 0.01 + 10.0);
      EXPECT_EQ(p.Z, b.Z);
      EXPECT_EQ(p.classification, b.classification);
      EXPECT_EQ(p.return_number, returns[b.echo][0]);
      EXPECT_EQ(p.number_of_returns, returns[b.echo][1]);
      EXPECT_EQ(p.intensity, b.intensity);
      // The 16-byte layout keeps one byte of the line.
      EXPECT_EQ(p.point_source_ID, c.version == 20020715 ? b.line : (b.line & 0xFF));
      if (c.time) {
        // Time words count units of 0.0002 s, so 50000 reads as 10.
        EXPECT_DOUBLE_EQ(p.gps_time, b.time * 0.0002);
      }
      if (c.colour) {
        // Each colour byte is widened by 256, so 255 becomes 65280.
        EXPECT_EQ(p.rgb[0], b.r * 256);
        EXPECT_EQ(p.rgb[1], b.g * 256);
        EXPECT_EQ(p.rgb[2], b.b * 256);
      }
    }
    EXPECT_FALSE(reader.next_point());
    EXPECT_FALSE(reader.read_failed());
    EXPECT_EQ(reader.header.number_of_points_by_return[0], 2u);  // echo 0 and 1
    EXPECT_EQ(reader.header.number_of_points_by_return[1], 2u);  // echo 2 and 3
    EXPECT_DOUBLE_EQ(reader.header.max_x, 150300 * 0.01 + 10.0);
    // The smallest Z, 10000, at scale 0.01 and z offset 0 gives 100.
    EXPECT_DOUBLE_EQ(reader.header.min_z, 100.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(LASreaderBIN, SeekCountsTheTimeAndColourOfEveryPoint) {
  BinFile file;
  file.version = 20010712;
  file.time = file.colour = true;
  // Thirty points whose X, Y, Z and time all follow the index. They use the 16-byte layout with
  // time and colour, so each record takes 24 bytes.
  for (int i = 0; i < 30; i++) file.points.push_back({i, 2 * i, 3 * i, 1, 0, 0, 0, static_cast<std::uint32_t>(i), 0, 0, 0});
  test::TempDir dir;
  const std::string path = dir.touch("points.bin", file.bytes());
  LASreaderBIN reader;
  ASSERT_TRUE(reader.open(path.c_str()));
  // A sample of every tenth point gives the box before reading.
  EXPECT_DOUBLE_EQ(reader.header.max_x, 27 * 0.01 + 10.0);
  // Point 17 starts at byte 56 + 17 × 24 = 464. A seek that left out the time or colour bytes
  // would land inside another record.
  ASSERT_TRUE(reader.seek(17));
  ASSERT_TRUE(reader.next_point());
  EXPECT_EQ(reader.point.X, 17);
  EXPECT_DOUBLE_EQ(reader.point.gps_time, 17 * 0.0002);
}

TEST(LASreaderBIN, DamagedFilesGiveTheirMessages) {
  BinFile good;
  good.points = sample_points;
  const std::string whole = good.bytes();
  // Returns a copy of the good file with the bytes at offset at overwritten; the length stays the
  // same.
  auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string copy = whole;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  BinFile more;
  more.points = sample_points;
  more.announced = 1000000000;  // far more than the file holds
  // The same inflated count in the 16-byte layout, whose error message speaks of a row.
  BinFile rows = more;
  rows.version = 20010712;
  BinFile timed;
  timed.time = true;
  timed.points = sample_points;
  // The default version gives 24-byte records here, so cutting 2 bytes splits the last point's
  // time word.
  const std::string timed_bytes = timed.bytes();
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"short header", whole.substr(0, 40), false, "ERROR: reading terrasolid header\n"},
      {"header size", patched(0, "\x38\x01"), false, "ERROR: corrupt terrasolid header. size != 56.\n"},
      {"recognition value", patched(8, "\x01"), false, "ERROR: corrupt terrasolid header. recog_val != 970401.\n"},
      {"recognition string", patched(12, "CXYW"), false, "ERROR: corrupt terrasolid header. recog_str != CXYZ.\n"},
      {"more points announced", more.bytes(), true, "ERROR: reading terrasolid point after 4 of 1000000000\n"},
      {"more rows announced", rows.bytes(), true, "ERROR: reading terrasolid row after 4 of 1000000000\n"},
      {"time cut", timed_bytes.substr(0, timed_bytes.size() - 2), true, "ERROR: reading terrasolid time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.touch("points.bin", c.bytes);
    LASreaderBIN reader;
    testing::internal::CaptureStderr();
    const bool opened = reader.open(path.c_str());
    // Reading stops at the first failure. An opened file must then report read_failed, with no
    // more than the four points it holds.
    int read = 0;
    while (opened && reader.next_point()) read++;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(opened, c.opens);
    if (opened) {
      EXPECT_TRUE(reader.read_failed());
      EXPECT_LE(read, 4);
    }
  }
  test::TempDir dir;
  // Zeroes the units word at offset 20, which the scale 1 / units cannot take.
  const std::string path = dir.touch("points.bin", patched(20, std::string(4, '\0')));
  LASreaderBIN reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: terrasolid file '" + path + "' has 0 units per metre\n");
}

}  // namespace
}  // namespace tinrise
