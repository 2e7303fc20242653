// The text point reader on small text fixtures: what each parse-string field
// stores, the warnings for values out of range and for lines that do not
// parse, the header it builds (point type, scale, offset, counts, box), the
// PTS and PTX headers, damaged input, seeking and reading again.
#include "formats/las_reader_txt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/las_bytes.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

// What read_text gathers: whether open succeeded, all stderr text, the header after the last
// point, the point count right after open and after reading, and each point's dequantized x, y and
// z.
struct Reading {
  bool opened = false;
  std::string err;
  LASheader header;
  std::int64_t point_count_after_open = 0;
  std::int64_t point_count = 0;
  std::vector<std::vector<double>> xyz;
};

using Configure = std::function<void(LASreaderTXT&)>;
using Inspect = std::function<void(const LASreaderTXT&)>;

// Writes `text` to a file and reads every point with the parse string; the
// first point (or every point) is handed to `inspect`.
Reading read_text(const std::string& text, const char* parse, const Configure& configure = nullptr,
                  const Inspect& inspect = nullptr, int skip = 0, bool populate = false, std::uint8_t type = 0) {
  test::TempDir dir;
  const std::string path = dir.touch("points.txt", text);
  Reading reading;
  LASreaderTXT reader;
  // configure runs before open, so any attributes, scale factors and offsets it sets are in place
  // when open builds the header. skip, populate and type go straight to open.
  if (configure) configure(reader);
  testing::internal::CaptureStderr();
  reading.opened = reader.open(path.c_str(), type, parse, skip, populate);
  if (reading.opened) {
    // Taken before any point is read, so it shows what open alone put in point_count; without the
    // first pass the tests see 0 here.
    reading.point_count_after_open = reader.point_count;
    bool first = true;
    while (reader.next_point()) {
      if (inspect && first) inspect(reader);
      first = false;
      reading.xyz.push_back({reader.point.dequantize_x(), reader.point.dequantize_y(), reader.point.dequantize_z()});
    }
    // Header and count are copied after the last point, because without a first pass they are
    // completed only by reading.
    reading.header = reader.header;
    reading.point_count = reader.point_count;
    reader.close();
  }
  reading.err = testing::internal::GetCapturedStderr();
  return reading;
}

TEST(TextReader, EveryFieldStoresItsValue) {
  struct Case {
    const char* parse;
    const char* line;
    std::function<void(const LASpoint&)> check;
  };
  const Case cases[] = {
      {"xyzi", "1.5,2.5,3.5,200",
       [](const LASpoint& p) {
         // coordinates holds the values as parsed, before quantizing.
         EXPECT_EQ(p.coordinates[0], 1.5);
         EXPECT_EQ(p.coordinates[1], 2.5);
         EXPECT_EQ(p.coordinates[2], 3.5);
         EXPECT_EQ(p.intensity, 200);
       }},
      {"xyzi", " 1.5\t2.5 ;3.5, +200 ", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 200); }},
      {"xyzt", "1 2 3 123456.789012", [](const LASpoint& p) { EXPECT_EQ(p.gps_time, 123456.789012); }},
      {"xyzRGB", "1 2 3 255 65535 0",
       [](const LASpoint& p) {
         // An R, G, B triple is stored unchanged, 65535 included.
         EXPECT_EQ(p.rgb[0], 255);
         EXPECT_EQ(p.rgb[1], 65535);
         EXPECT_EQ(p.rgb[2], 0);
       }},
      {"xyzH", "1 2 3 \"FF8001\"",
       [](const LASpoint& p) {
         // 'H' reads a six-digit hex colour, quoted or not, one byte per channel: FF, 80 and 01
         // give 255, 128 and 1.
         EXPECT_EQ(p.rgb[0], 255);
         EXPECT_EQ(p.rgb[1], 128);
         EXPECT_EQ(p.rgb[2], 1);
       }},
      {"xyzJ", "1 2 3 FFFFFF", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 255); }},
      {"xyzJ", "1 2 3 \"800000\"", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 127); }},
      {"xyzE", "1 2 3 0",
       [](const LASpoint& p) {
         // 'E' codes: 0 is an only return (1 of 1), 1 a first of many (1 of 2), 2 an intermediate
         // (2 of 3), and 3 a last (2 of 2).
         EXPECT_EQ(p.return_number, 1);
         EXPECT_EQ(p.number_of_returns, 1);
       }},
      {"xyzE", "1 2 3 1",
       [](const LASpoint& p) {
         EXPECT_EQ(p.return_number, 1);
         EXPECT_EQ(p.number_of_returns, 2);
       }},
      {"xyzE", "1 2 3 2",
       [](const LASpoint& p) {
         EXPECT_EQ(p.return_number, 2);
         EXPECT_EQ(p.number_of_returns, 3);
       }},
      {"xyzE", "1 2 3 3",
       [](const LASpoint& p) {
         EXPECT_EQ(p.return_number, 2);
         EXPECT_EQ(p.number_of_returns, 2);
       }},
      {"xyzrncup", "1 2 3 2 3 6 17 4711",
       [](const LASpoint& p) {
         // The columns go to return number, number of returns, classification, user data and point
         // source ID, in the order the letters are written.
         EXPECT_EQ(p.return_number, 2);
         EXPECT_EQ(p.number_of_returns, 3);
         EXPECT_EQ(p.classification, 6);
         EXPECT_EQ(p.user_data, 17);
         EXPECT_EQ(p.point_source_ID, 4711);
       }},
      {"xyzedhkg", "1 2 3 1 1 1 0 1",
       [](const LASpoint& p) {
         // 'e', 'd', 'h', 'k' and 'g' fill edge of flight line, scan direction, withheld, keypoint
         // and synthetic.
         EXPECT_EQ(p.edge_of_flight_line, 1);
         EXPECT_EQ(p.scan_direction_flag, 1);
         EXPECT_EQ(p.withheld_flag, 1);
         EXPECT_EQ(p.keypoint_flag, 0);
         EXPECT_EQ(p.synthetic_flag, 1);
       }},
      {"xyza", "1 2 3 -12.7", [](const LASpoint& p) { EXPECT_EQ(p.scan_angle_rank, -12); }},
      {"xyzsi", "1 2 3 name 7", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 7); }},
      // LAS 1.4 point types: four-bit returns, classes above 31, channel, overlap.
      {"xyzrnclo", "1 2 3 9 12 40 2 1",
       [](const LASpoint& p) {
         // 'l' and 'o' select an extended point type, so return numbers up to 15 and class 40 fit.
         // Overlap 1 sets the value 8 in the classification flags.
         EXPECT_EQ(p.extended_return_number, 9);
         EXPECT_EQ(p.extended_number_of_returns, 12);
         EXPECT_EQ(p.extended_classification, 40);
         EXPECT_EQ(p.extended_scanner_channel, 2);
         EXPECT_EQ(p.extended_classification_flags & 8, 8);
       }},
      {"xyzI", "1 2 3 999", [](const LASpoint& p) { EXPECT_EQ(p.rgb[3], 999); }},
      {"xyzt", "1 2 3 0x1p3", [](const LASpoint& p) { EXPECT_EQ(p.gps_time, 8.0); }},
  };
  // The cases also show the following. Separators may be blanks, tabs, ';' or ','. A leading '+'
  // is accepted. A scan angle of -12.7 becomes -12. 's' skips the column "name". 'I' goes to
  // rgb[3]. The hex float 0x1p3 reads as 8.
  for (const Case& c : cases) {
    // Each line gets a newline appended; inspect sees only the first point.
    const Reading reading = read_text(std::string(c.line) + "\n", c.parse, nullptr,
                                      [&](const LASreaderTXT& reader) { c.check(reader.point); });
    EXPECT_TRUE(reading.opened) << c.parse << " " << c.line << reading.err;
    EXPECT_EQ(reading.err, "") << c.parse << " " << c.line;
    EXPECT_EQ(reading.xyz.size(), 1u) << c.parse << " " << c.line;
  }
}

TEST(TextReader, ValuesOutOfRangeWarnAndKeepTheirLowBits) {
  // Type 1 is an unsigned byte with scale 0.1, so the value 30 is stored as 300 before clamping to
  // 255. Type 2 is a signed byte, where -200.4 rounds to -200 and clamps to -128.
  auto u8_tenths = [](LASreaderTXT& reader) { reader.add_attribute(1, "tenths", "of a unit", 0.1); };
  auto i8 = [](LASreaderTXT& reader) { reader.add_attribute(2, "small", "signed"); };
  struct Case {
    const char* parse;
    const char* line;
    Configure configure;
    std::string warning;
    std::function<void(const LASpoint&)> check;
  };
  const Case cases[] = {
      {"xyzi", "1 2 3 70000", nullptr, "WARNING: intensity 70000 is out of range of unsigned short\n",
       [](const LASpoint& p) { EXPECT_EQ(p.intensity, 70000 & 0xFFFF); }},
      {"xyza", "1 2 3 200", nullptr, "WARNING: scan angle 200 is out of range of char\n",
       [](const LASpoint& p) { EXPECT_EQ(p.scan_angle_rank, -56); }},
      {"xyzr", "1 2 3 9", nullptr, "WARNING: return number 9 is out of range of three bits\n",
       [](const LASpoint& p) { EXPECT_EQ(p.return_number, 1); }},
      {"xyzn", "1 2 3 -1", nullptr, "WARNING: number of returns of given pulse -1 is out of range of three bits\n",
       [](const LASpoint& p) { EXPECT_EQ(p.number_of_returns, 7); }},
      {"xyzlr", "1 2 3 0 17", nullptr, "WARNING: return number 17 is out of range of four bits\n",
       [](const LASpoint& p) { EXPECT_EQ(p.extended_return_number, 1); }},
      {"xyzc", "1 2 3 300", nullptr, "WARNING: classification 300 is out of range of unsigned char\n",
       [](const LASpoint& p) { EXPECT_EQ(p.classification, 300 & 31); }},
      {"xyzu", "1 2 3 256", nullptr, "WARNING: user data 256 is out of range of unsigned char\n",
       [](const LASpoint& p) { EXPECT_EQ(p.user_data, 0); }},
      {"xyzp", "1 2 3 65537", nullptr, "WARNING: point source ID 65537 is out of range of unsigned short\n",
       [](const LASpoint& p) { EXPECT_EQ(p.point_source_ID, 1); }},
      {"xyze", "1 2 3 2", nullptr, "WARNING: edge of flight line flag 2 is out of range of boolean flag\n",
       [](const LASpoint& p) { EXPECT_EQ(p.edge_of_flight_line, 1); }},
      {"xyzd", "1 2 3 -3", nullptr, "WARNING: direction of scan flag -3 is out of range of boolean flag\n",
       [](const LASpoint& p) { EXPECT_EQ(p.scan_direction_flag, 1); }},
      {"xyzh", "1 2 3 5", nullptr, "WARNING: withheld flag 5 is out of range of single bit\n",
       [](const LASpoint& p) { EXPECT_EQ(p.withheld_flag, 1); }},
      {"xyzl", "1 2 3 6", nullptr, "WARNING: scanner channel 6 is out of range of two bits\n",
       [](const LASpoint& p) { EXPECT_EQ(p.extended_scanner_channel, 2); }},
      {"xyzE", "1 2 3 7", nullptr, "WARNING: terrasolid echo encoding 7 is out of range of 0 to 3\n",
       [](const LASpoint& p) {
         // An echo code past 3 is stored as an intermediate return, 2 of 3.
         EXPECT_EQ(p.return_number, 2);
         EXPECT_EQ(p.number_of_returns, 3);
       }},
      {"xyz0", "1 2 3 30", u8_tenths, "WARNING: attribute 0 of type U8 is 300. clamped to [0 255] range.\n",
       [](const LASpoint& p) { EXPECT_EQ(p.extra_bytes[0], 255); }},
      {"xyz0", "1 2 3 -200.4", i8, "WARNING: attribute 0 of type I8 is -200. clamped to [-128 127] range.\n",
       [](const LASpoint& p) { EXPECT_EQ(static_cast<std::int8_t>(p.extra_bytes[0]), -128); }},
  };
  // Fields narrower than the value keep its low bits. 70000 keeps 4464, and 200 as a signed char
  // is -56. A return number of 9 in three bits is 1, and -1 is 7. 300 keeps 12 in the five class
  // bits. 256 gives 0, 65537 gives 1, and channel 6 in two bits gives 2. The one-bit flags instead
  // hold 1 for any nonzero value: 2, -3 and 5.
  for (const Case& c : cases) {
    const Reading reading =
        read_text(std::string(c.line) + "\n", c.parse, c.configure, [&](const LASreaderTXT& r) { c.check(r.point); });
    EXPECT_TRUE(reading.opened) << c.line;
    EXPECT_EQ(reading.err, c.warning) << c.parse << " " << c.line;
  }
}

TEST(TextReader, AttributesStoreScaledPreScaledAndTypedValues) {
  // pre-scale 100 and pre-offset 5 turn 0.25 into 20; offset 10 and scale 0.5
  // then store (20 - 10) / 0.5 = 20.
  const Reading reading = read_text(
      "1 2 3 0.25 -7.5 1e10 2.5 -1\n", "xyz01234",
      [](LASreaderTXT& reader) {
        // After the description come scale, offset, pre-scale, pre-offset and no-data value. The
        // type codes are those of LAS extra bytes: 3 unsigned 16-bit, 6 signed 32-bit, 5 unsigned
        // 32-bit, 9 float, 10 double.
        reader.add_attribute(3, "u16", "", 0.5, 10.0, 100.0, 5.0);
        reader.add_attribute(6, "i32", "rounded half away");
        reader.add_attribute(5, "u32", "saturated");
        reader.add_attribute(9, "f32", "as is", 2.0);
        reader.add_attribute(10, "f64", "as is", 1.0, 0.0, 1.0, 0.0, -1.0);
      },
      [](const LASreaderTXT& reader) {
        // The attributes lie back to back in the order added, 2, 4, 4, 4 and 8 bytes, at offsets
        // 0, 2, 6, 10 and 14.
        const std::uint8_t* b = reader.point.extra_bytes;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(test::get<std::uint16_t>(test::Bytes(b, b + 2), 0), 20);
        // -7.5 rounds half away from zero to -8, and 1e10 saturates at the u32 maximum. The float
        // keeps 2.5 although its scale is 2.
        EXPECT_EQ(test::get<std::int32_t>(test::Bytes(b + 2, b + 6), 0), -8);
        EXPECT_EQ(test::get<std::uint32_t>(test::Bytes(b + 6, b + 10), 0), 0xFFFFFFFFu);
        EXPECT_EQ(test::get<float>(test::Bytes(b + 10, b + 14), 0), 2.5f);
        EXPECT_EQ(test::get<double>(test::Bytes(b + 14, b + 22), 0), -1.0);
      });
  ASSERT_TRUE(reading.opened) << reading.err;
  EXPECT_EQ(reading.err, "");
  const LASheader& h = reading.header;
  // The 20 bytes of point type 0 plus the 22 extra bytes.
  EXPECT_EQ(h.point_data_record_length, 20 + 2 + 4 + 4 + 4 + 8);
  ASSERT_EQ(h.attribute_count(), 5);
  // The descriptors: scale and offset marked, the no-data value set, the
  // range of the values read kept.
  EXPECT_EQ(h.attributes[0].options & 0x18, 0x18);
  EXPECT_EQ(h.attributes[0].scale[0], 0.5);
  // Option bits follow the LAS descriptor: 0x01 no-data, 0x02 min, 0x04 max, 0x08 scale, 0x10
  // offset. The float attribute marks only its scale.
  EXPECT_EQ(h.attributes[3].options & 0x18, 0x08);
  EXPECT_EQ(h.attributes[4].options & 0x01, 0x01);
  EXPECT_EQ(test::get<double>(test::Bytes(h.attributes[4].no_data, h.attributes[4].no_data + 8), 0), -1.0);
  EXPECT_EQ(h.attributes[1].options & 0x06, 0x06);
  // The i32 minimum is kept as a 64-bit integer: -8, from the single point read.
  EXPECT_EQ(test::get<std::int64_t>(test::Bytes(h.attributes[1].min, h.attributes[1].min + 8), 0), -8);
  // The "LASF_Spec" record 4 describes the five attributes.
  std::uint64_t length = 0;
  ASSERT_NE(h.find_record("LASF_Spec", 4, &length), nullptr);
  // Each extra-bytes descriptor takes 192 bytes.
  EXPECT_EQ(length, 5u * 192u);
}

TEST(TextReader, LinesThatDoNotParseAreReportedAndSkipped) {
  // Lines with too few numbers, empty lines, words and 'nan' are each reported with their text and
  // skipped.
  const Reading reading = read_text("1 2\n\nx y z\n4 5 6\n7 8\nnan 1 1\n9 10 11", "xyz");
  ASSERT_TRUE(reading.opened);
  EXPECT_EQ(reading.err,
            "WARNING: cannot parse '1 2' with 'xyz'. skipping ...\n"
            "WARNING: cannot parse '' with 'xyz'. skipping ...\n"
            "WARNING: cannot parse 'x y z' with 'xyz'. skipping ...\n"
            "WARNING: cannot parse '7 8' with 'xyz'. skipping ...\n"
            "WARNING: cannot parse 'nan 1 1' with 'xyz'. skipping ...\n");
  ASSERT_EQ(reading.xyz.size(), 2u);
  EXPECT_EQ(reading.xyz[1], (std::vector<double>{9, 10, 11}));  // the last line has no line end
  // point_count counts only the points that parsed.
  EXPECT_EQ(reading.point_count, 2);
}

TEST(TextReader, SkippedLinesAndWindowsLineEnds) {
  // skip 2 drops both header lines without parsing them, and the '\r' before each '\n' causes no
  // warning.
  const Reading reading = read_text("header one\r\nheader two\r\n1 2 3\r\n4 5 6\r\n", "xyz", nullptr, nullptr, 2);
  ASSERT_TRUE(reading.opened);
  EXPECT_EQ(reading.err, "");
  EXPECT_EQ(reading.xyz.size(), 2u);
}

TEST(TextReader, PointTypeAndScaleFollowTheParseStringAndTheCoordinates) {
  struct Case {
    const char* parse;
    const char* text;
    int type, length, minor;
    double scale[3], offset[3];
  };
  const Case cases[] = {
      {"xyz", "13.41 52.52 34.1\n13.42 52.53 35\n", 0, 20, 2, {1e-7, 1e-7, 0.01}, {13, 52, 0}},
      {"xyz", "630000.5 4830000.25 12\n", 0, 20, 2, {0.01, 0.01, 0.01}, {600000, 4800000, 0}},
      {"xyzt", "359 -359 1 5\n", 1, 28, 2, {1e-7, 1e-7, 0.01}, {359, -359, 0}},
      {"xyzRGB", "360 10 1 1 2 3\n", 2, 26, 2, {0.01, 0.01, 0.01}, {0, 0, 0}},
      {"xyztRGB", "1 1 1 1 1 2 3\n", 3, 34, 2, {1e-7, 1e-7, 0.01}, {1, 1, 0}},
      {"xyzl", "1 1 1 1\n", 6, 30, 4, {1e-7, 1e-7, 0.01}, {1, 1, 0}},
      {"xyzRGBo", "1 1 1 1 2 3 0\n", 7, 36, 4, {1e-7, 1e-7, 0.01}, {1, 1, 0}},
      {"xyzI", "1 1 1 1\n", 8, 38, 4, {1e-7, 1e-7, 0.01}, {1, 1, 0}},
  };
  // The letters pick the point type: 't' gives 1, RGB gives 2, both give 3, and 'l', 'o' or 'I'
  // give the LAS 1.4 types 6, 7 and 8 with a 375-byte header instead of 227. Coordinates within
  // ±359 get x/y scale 1e-7 and whole-number offsets (13.41 gives 13). Others get 0.01 and offsets
  // such as 600000 for 630000.5 and 0 for 360. z always gets 0.01 and offset 0.
  for (const Case& c : cases) {
    const Reading reading = read_text(c.text, c.parse);
    ASSERT_TRUE(reading.opened) << c.parse << reading.err;
    const LASheader& h = reading.header;
    EXPECT_EQ(h.point_data_format, c.type) << c.parse;
    EXPECT_EQ(h.point_data_record_length, c.length) << c.parse;
    EXPECT_EQ(h.version_minor, c.minor) << c.parse;
    EXPECT_EQ(h.header_size, c.minor == 4 ? 375 : 227) << c.parse;
    EXPECT_EQ(h.x_scale_factor, c.scale[0]) << c.parse << " " << c.text;
    EXPECT_EQ(h.y_scale_factor, c.scale[1]) << c.parse << " " << c.text;
    EXPECT_EQ(h.z_scale_factor, c.scale[2]) << c.parse << " " << c.text;
    EXPECT_EQ(h.x_offset, c.offset[0]) << c.parse << " " << c.text;
    EXPECT_EQ(h.y_offset, c.offset[1]) << c.parse << " " << c.text;
    EXPECT_EQ(h.z_offset, c.offset[2]) << c.parse << " " << c.text;
  }
  // A requested type and requested scale factors and offsets are taken; a
  // requested scale of 0 is chosen instead of dividing by it.
  const Reading requested = read_text(
      "1.234 2 3\n", "xyz",
      [](LASreaderTXT& reader) {
        // y's requested scale of 0 is replaced by the chosen 1e-7, while x's 0.001 and the
        // requested offsets are kept; 1.234 survives exactly at 0.001.
        const double scale[3] = {0.001, 0.0, 0.1};
        const double offset[3] = {1, 2, 3};
        reader.set_scale_factor(scale);
        reader.set_offset(offset);
      },
      nullptr, 0, false, 3);
  ASSERT_TRUE(requested.opened);
  EXPECT_EQ(requested.header.point_data_format, 3);
  EXPECT_EQ(requested.header.x_scale_factor, 0.001);
  EXPECT_EQ(requested.header.y_scale_factor, 1e-7);
  EXPECT_EQ(requested.header.z_offset, 3.0);
  EXPECT_DOUBLE_EQ(requested.xyz[0][0], 1.234);
  // A requested point type 5 makes open fail.
  EXPECT_FALSE(read_text("1 2 3\n", "xyz", nullptr, nullptr, 0, false, 5).opened);
}

TEST(TextReader, HeaderFromAFirstPassOrFromTheWholeRead) {
  // The bad line is skipped, and the r column gives the returns 1, 2, 1 and 3, hence 2, 1 and 1 by
  // return.
  const char* text = "1000 2000 1 1\n1002.004 2001 2 2\nbad\n1001 1999.996 -3 1\n1000.5 2000 4 3\n";
  // With a first pass the header is complete before the first point.
  LASheader populated;
  test::TempDir dir;
  const std::string path = dir.touch("points.txt", text);
  {
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path.c_str(), 0, "xyzr", 0, true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");  // the first pass says nothing of the bad line
    populated = reader.header;
    // With the first pass, open already counts the four points.
    EXPECT_EQ(reader.point_count, 4);
  }
  EXPECT_EQ(populated.number_of_point_records, 4u);
  EXPECT_EQ(populated.number_of_points_by_return[0], 2u);
  EXPECT_EQ(populated.number_of_points_by_return[1], 1u);
  EXPECT_EQ(populated.number_of_points_by_return[2], 1u);
  // Quantized bounds: 1002.004 and 1999.996 at the scale 0.01.
  EXPECT_DOUBLE_EQ(populated.max_x, 1002.0);
  EXPECT_DOUBLE_EQ(populated.min_y, 2000.0);
  EXPECT_EQ(populated.min_z, -3.0);

  // Without it, the header gets the same once every point was read, and
  // reading the file again (as the tool does three times) changes nothing.
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(path.c_str(), 0, "xyzr", 0, false));
  // Without the first pass, nothing is counted at open.
  EXPECT_EQ(reader.point_count, 0);
  for (int pass = 0; pass < 3; pass++) {
    if (pass > 0) {
      // reopen starts at the first line again, and the counts below stay at four rather than
      // growing with each pass.
      ASSERT_TRUE(reader.reopen(path.c_str()));
    }
    int n = 0;
    while (reader.next_point()) n++;
    EXPECT_EQ(n, 4);
    EXPECT_EQ(reader.header.number_of_point_records, 4u);
    EXPECT_EQ(reader.header.number_of_points_by_return[0], 2u);
    EXPECT_EQ(reader.header.min_x, populated.min_x);
    EXPECT_EQ(reader.header.max_x, populated.max_x);
    EXPECT_EQ(reader.header.min_y, populated.min_y);
    EXPECT_EQ(reader.header.max_z, populated.max_z);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // Each of the three reads warns once for the bad line.
  EXPECT_EQ(err, "WARNING: cannot parse 'bad' with 'xyzr'. skipping ...\n"
                     "WARNING: cannot parse 'bad' with 'xyzr'. skipping ...\n"
                     "WARNING: cannot parse 'bad' with 'xyzr'. skipping ...\n");
}

TEST(TextReader, PtsCountLineAndRecord) {
  struct Case {
    const char* text;
    std::int64_t announced, read;
    std::string err;
  };
  const Case cases[] = {
      {"3\n1 2 3 -48\n4 5 6 0\n7 8 9 2000\n", 3, 3, ""},
      {"5   \n1 2 3 -48\n4 5 6 0\n7 8 9 2000\n", 5, 3, "WARNING: end-of-file after 3 of 5 points\n"},
      // No count line: the first line is a point.
      {"1 2 3 -48\n4 5 6 0\n", 0, 2, ""},
  };
  // A PTS file may begin with a line holding only the point count, trailing blanks allowed.
  // point_count starts at that count and ends at the points read, with a warning when fewer came.
  // Without that line the count starts at 0 and the first line is a point.
  for (const Case& c : cases) {
    std::vector<int> intensities;
    test::TempDir dir;
    const std::string path = dir.touch("scan.pts", c.text);
    LASreaderTXT reader;
    reader.set_pts(true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(path.c_str(), 0, "xyzi"));
    EXPECT_EQ(reader.point_count, c.announced) << c.text;
    while (reader.next_point()) intensities.push_back(reader.point.intensity);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
    EXPECT_EQ(reader.point_count, c.read);
    // PTS intensities are shifted by 2048 into the unsigned field.
    EXPECT_EQ(intensities.front(), 2000);  // -48 + 2048
    std::uint64_t length = 0;
    // The reader keeps a 32-byte record with id 2000: the float shift 2048 and the scale 1 first,
    // a 64-bit zero at byte 8, and the parse string from byte 16.
    const std::uint8_t* record = reader.header.find_record("Pelotrax", 2000, &length);
    ASSERT_NE(record, nullptr);
    const test::Bytes bytes(record, record + length);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(test::get<float>(bytes, 0), 2048.0f);
    EXPECT_EQ(test::get<float>(bytes, 4), 1.0f);
    EXPECT_EQ(test::get<std::uint64_t>(bytes, 8), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16)), "xyzi");
  }
}

// 2 columns and 3 rows (6 points), the scanner translation, three rotation rows and four
// transformation rows, read in this order.
const char* const ptx_header =
    "2\n3\n10.5 -20 30\n1 0 0\n0 0.5 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n7 8 9 1\n";

TEST(TextReader, PtxHeaderGoesIntoItsRecord) {
  test::TempDir dir;
  const std::string path =
      dir.touch("scan.ptx", std::string(ptx_header) + "1 2 3 0.5\n1 2 4 1\n1 2 5 0\n1 2 6 0\n1 2 7 0\n");
  LASreaderTXT reader;
  reader.set_ptx(true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(path.c_str(), 0, "xyzi"));
  // point_count starts at columns times rows, 2 * 3.
  EXPECT_EQ(reader.point_count, 6);
  ASSERT_TRUE(reader.next_point());
  EXPECT_EQ(reader.point.intensity, 2048);  // 0.5 * 4095 + 0.5
  ASSERT_TRUE(reader.next_point());
  // An intensity of 1 scales to 4095.
  EXPECT_EQ(reader.point.intensity, 4095);
  while (reader.next_point()) {
  }
  // The grid announced six points; five came.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 5 of 6 points\n");
  EXPECT_EQ(reader.point_count, 5);
  // Record 2001, 272 bytes: floats 0 and 4095 at 0 and 4, the column and row counts as 64-bit
  // integers at 32 and 40, the translation at 48, nine rotation doubles from 72, and sixteen
  // transformation doubles from 144 to 272.
  std::uint64_t length = 0;
  const std::uint8_t* record = reader.header.find_record("Pelotrax", 2001, &length);
  ASSERT_NE(record, nullptr);
  const test::Bytes b(record, record + length);
  ASSERT_EQ(b.size(), 272u);
  EXPECT_EQ(test::get<float>(b, 0), 0.0f);
  EXPECT_EQ(test::get<float>(b, 4), 4095.0f);
  EXPECT_EQ(test::get<std::int64_t>(b, 32), 2);
  EXPECT_EQ(test::get<std::int64_t>(b, 40), 3);
  EXPECT_EQ(test::get<double>(b, 48), 10.5);
  EXPECT_EQ(test::get<double>(b, 56), -20.0);
  EXPECT_EQ(test::get<double>(b, 72 + 4 * 8), 0.5);   // rotation row 1, column 1
  EXPECT_EQ(test::get<double>(b, 144 + 12 * 8), 7.0);  // transformation row 3, column 0
  EXPECT_EQ(test::get<double>(b, 144 + 15 * 8), 1.0);
}

TEST(TextReader, DamagedPtxHeadersFailWithTheLineThatIsWrong) {
  struct Case {
    std::string text;
    std::string err;
  };
  const Case cases[] = {
      {"", "ERROR: reading line with number of cols\n"},
      {"abc\n", "ERROR: parsing number of cols\n"},
      {"2\n", "ERROR: reading line with number of rows\n"},
      {"2\n-3\n", "ERROR: parsing number of rows\n"},
      {"2\n99999999999\n", "ERROR: parsing number of rows\n"},
      {"2\n3\n1 2\n", "ERROR: parsing translation\n"},
      {"2\n3\n1 2 3\n1 0 0\n0 1\n", "ERROR: parsing rotation row 1\n"},
      {"2\n3\n1 2 3\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n",
       "ERROR: reading line with transformation row 3\n"},
  };
  // Lines are read in order, so each case damages only the first line that goes wrong. The cases
  // are a missing or non-numeric column count, a row count that is negative or overflows, a
  // translation with two numbers, and rotation row 1 (counted from 0) with two numbers. The last
  // is a missing fourth transformation row.
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.touch("scan.ptx", c.text);
    LASreaderTXT reader;
    reader.set_ptx(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(path.c_str(), 0, "xyzi"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
  }
}

TEST(TextReader, ParseStringsThatCannotWorkAreRefused) {
  auto one_attribute = [](LASreaderTXT& reader) { reader.add_attribute(1, "a", "b"); };
  auto wide_attribute = [](LASreaderTXT& reader) { reader.add_attribute(7, "u64", "b"); };
  auto unnamed_attribute = [](LASreaderTXT& reader) { reader.add_attribute(1, "", "no name"); };
  struct Case {
    const char* parse;
    Configure configure;
    std::string err;
  };
  const Case cases[] = {
      {"xyz0", nullptr, "ERROR: extra bytes attribute '0' was not described.\n"},
      {"xyz1", one_attribute, "ERROR: extra bytes attribute '1' was not described.\n"},
      {"xyz(", one_attribute, "ERROR: parse string opening bracket '(' misses extra bytes index.\n"},
      {"xyz(0", one_attribute, "ERROR: extra bytes attribute '0' misses closing bracket.\n"},
      {"xyz(12)", one_attribute, "ERROR: extra bytes attribute '12' was not described.\n"},
      {"xyz0", wide_attribute, "WARNING: attribute 0 not (yet) implemented.\nERROR: could not parse any lines with 'xyz0'\n"},
      {"xyz", unnamed_attribute, "ERROR: initializing attribute no name\n"},
  };
  // A digit names an attribute by index, and "(n)" names any index. Open fails for an index with
  // no described attribute, a bracket with no index or no closing, an unsigned 64-bit attribute
  // (type 7) that fills no line, and an attribute with an empty name.
  for (const Case& c : cases) {
    const Reading reading = read_text("1 2 3 4\n", c.parse, c.configure);
    EXPECT_FALSE(reading.opened) << c.parse;
    EXPECT_EQ(reading.err, c.err) << c.parse;
  }
  const Reading unknown = read_text("1 2 3 4\n", "xyzQ");
  EXPECT_FALSE(unknown.opened);
  // The unknown-symbol error goes on to list every valid symbol, 29 lines in all.
  EXPECT_EQ(unknown.err.rfind("ERROR: unknown symbol 'Q' in parse string. valid are\n"
                              "       'x' : the <x> coordinate\n",
                              0),
            0u);
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 29);
  // "(n)" reaches attributes past 9.
  const Reading bracket = read_text(
      "1 2 3 5 6\n", "xyz0(1)",
      [](LASreaderTXT& reader) {
        reader.add_attribute(1, "a", "");
        // A null name is given "attribute 1", whereas an empty name is refused above.
        reader.add_attribute(1, nullptr, "");
      },
      [](const LASreaderTXT& reader) {
        EXPECT_EQ(reader.point.extra_bytes[1], 6);
        EXPECT_STREQ(reader.header.attributes[1].name, "attribute 1");
      });
  EXPECT_TRUE(bracket.opened) << bracket.err;
}

TEST(TextReader, DamagedFilesGiveOneClearMessage) {
  // A binary LAS header followed by 20 zero bytes, written where text is expected.
  test::Bytes las = test::las_header(2, 0, 20, 1);
  las.resize(las.size() + 20, 0);
  const std::string las_text(las.begin(), las.end());
  // Each long line has 605 characters before its newline, past the 511 the reader accepts.
  const std::string long_line = std::string(600, '7') + " 1 2\n";
  struct Case {
    std::string text;
    bool opens;
    std::size_t points;
    std::string err;  // "%s" stands for the file name
  };
  const Case cases[] = {
      {"", false, 0, "ERROR: could not parse any lines with 'xyz'\n"},
      {"\n\n", false, 0,
       "WARNING: cannot parse '' with 'xyz'. skipping ...\n"
       "WARNING: cannot parse '' with 'xyz'. skipping ...\n"
       "ERROR: could not parse any lines with 'xyz'\n"},
      {las_text, false, 0, "ERROR: '%s' holds binary data, not lines of text\n"},
      {long_line + "1 2 3\n" + long_line + "4 5 6\n", true, 2,
       "WARNING: cannot parse line longer than 511 characters with 'xyz'. skipping ...\n"
       "WARNING: cannot parse line longer than 511 characters with 'xyz'. skipping ...\n"},
      {std::string("1 2 3\n4 5\0 6\n7 8 9\n", 19), true, 2,
       "WARNING: cannot parse line holding binary data with 'xyz'. skipping ...\n"},
      // A coordinate the chosen scale and offset cannot store would wrap.
      {"1 2 3\n1e300 2 3\n4 5 6\n", true, 2,
       "WARNING: cannot store '1e300 2 3' with scale factors 1e-07 1e-07 0.01 and offsets 1 2 0. skipping ...\n"},
  };
  // An empty file, or one with only empty lines, fails open because no line parses, and binary
  // data fails at once. Long lines, a NUL inside a line and 1e300 are skipped while the other
  // lines are read. The scale and offsets in the last message come from the first line.
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.touch("points.txt", c.text);
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    const bool opened = reader.open(path.c_str(), 0, "xyz");
    std::size_t points = 0;
    while (opened && reader.next_point()) points++;
    std::string err = c.err;
    // "%s" becomes the full path, as the reader prints it.
    if (const std::size_t at = err.find("%s"); at != std::string::npos) err.replace(at, 2, path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err) << c.text.substr(0, 40);
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(points, c.points);
  }
}

TEST(TextReader, SeeksForwardAndBackward) {
  test::TempDir dir;
  const std::string path = dir.touch("points.txt", "skip me\n0 0 0\n1 0 0\nbad\n2 0 0\n3 0 0\n4 0 0\n");
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  // skip 1 drops "skip me". Seek indexes count parsed points only, so "bad" takes no index and
  // point 3 has x 3.
  ASSERT_TRUE(reader.open(path.c_str(), 0, "xyz", 1));
  const struct {
    std::int64_t index;
    double x;
  } steps[] = {{3, 3}, {1, 1}, {0, 0}, {4, 4}, {2, 2}};
  for (const auto& step : steps) {
    ASSERT_TRUE(reader.seek(step.index)) << step.index;
    ASSERT_TRUE(reader.next_point());
    EXPECT_EQ(reader.point.dequantize_x(), step.x) << step.index;
  }
  // Only five points exist, so index 9 fails.
  EXPECT_FALSE(reader.seek(9));
  // The captured warning for "bad" is discarded.
  testing::internal::GetCapturedStderr();
}

TEST(TextReader, AreaQueriesBeforeTheBoxIsKnown) {
  // The header knows only the first point when the area is set: the area
  // lies apart from that point but not from the file.
  test::TempDir dir;
  const std::string path = dir.touch("points.txt", "1000 1000 1\n1005 1005 2\n1010 1010 3\n1020 1020 4\n");
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(path.c_str(), 0, "xyz"));
  // The area is set right after open, while the header box holds only the first point (1000,
  // 1000).
  reader.inside_rectangle(1004, 1004, 1015, 1015);
  std::vector<double> zs;
  while (reader.next_point()) zs.push_back(reader.point.dequantize_z());
  EXPECT_EQ(zs, (std::vector<double>{2, 3}));
  EXPECT_EQ(reader.header.min_x, 1004.0);  // the area, while it is set
  reader.inside_clear();
  EXPECT_EQ(reader.header.min_x, 1000.0);  // then the file's own box
  EXPECT_EQ(reader.header.max_y, 1020.0);
  EXPECT_EQ(reader.header.max_z, 4.0);
}

TEST(TextReader, ArchivesReadLikeThePlainFileButCannotGoBack) {
  if (!test::has_program("gzip") || !test::has_program("7z")) GTEST_SKIP() << "run scripts/setup.sh";
  test::TempDir dir;
  // Work inside the temporary directory so "./-points.zip" and the bare archive names below
  // resolve there.
  test::WorkingDirectory here(dir.dir());
  const std::string text = "0 0 0\n1 0 0\n2 0 0\n3 0 0\n";
  // Names with blanks, quotes and ';' mean nothing to anyone but the file
  // system; one that begins with '-' is no option of the decompressor.
  const std::string plain = dir.touch("it's a; \"test\".txt", text);
  ASSERT_EQ(test::run_program({"gzip", "-c", plain}, dir.file("it's a; \"test\".txt.gz")), 0);
  ASSERT_EQ(test::run_program({"7z", "a", "-tzip", "./-points.zip", plain}), 0);
  ASSERT_EQ(test::run_program({"7z", "a", "points $(x).7z", plain}), 0);
  // Each archive is read through a pipe from its decompressor; with the first pass, the count is
  // already known at open.
  for (const std::string name : {"it's a; \"test\".txt.gz", "-points.zip", "points $(x).7z"}) {
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, "xyz", 0, true)) << name;
    EXPECT_TRUE(reader.is_piped());
    EXPECT_EQ(reader.point_count, 4);
    std::vector<double> xs;
    while (reader.next_point()) xs.push_back(reader.point.dequantize_x());
    EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 3})) << name;
    // seek(4) succeeds once all four points have been read.
    EXPECT_TRUE(reader.seek(4));
    EXPECT_FALSE(reader.seek(1));  // a pipe cannot go back
    ASSERT_TRUE(reader.reopen(name.c_str()));  // but the archive can be read again
    ASSERT_TRUE(reader.next_point());
    EXPECT_EQ(reader.point.dequantize_x(), 0.0);
    reader.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
  }
}

TEST(TextReader, FailingDecompressionIsAnError) {
  if (!test::has_program("gzip")) GTEST_SKIP() << "run scripts/setup.sh";
  test::TempDir dir;
  std::string lines;
  for (int i = 0; i < 5000; i++) lines += std::to_string(i) + " 0 0\n";
  const std::string plain = dir.touch("points.txt", lines);
  ASSERT_EQ(test::run_program({"gzip", "-c", plain}, dir.file("points.txt.gz")), 0);
  // Cut the archive short: the lines before the cut come, then the error.
  test::Bytes archive = test::read_file_bytes(dir.file("points.txt.gz"));
  archive.resize(archive.size() / 2);
  test::write_file_bytes(dir.file("cut.txt.gz"), archive);
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  // Open succeeds on the cut archive; the failure shows while reading, through read_failed and the
  // exit-status message.
  ASSERT_TRUE(reader.open(dir.file("cut.txt.gz").c_str(), 0, "xyz"));
  int points = 0;
  while (reader.next_point()) points++;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(points, 0);
  EXPECT_LT(points, 5000);
  EXPECT_TRUE(reader.read_failed());
  // Other text may come with the message, so only its presence is checked.
  EXPECT_NE(err.find("ERROR: decompressing '" + dir.file("cut.txt.gz") + "' with 'gzip' failed with exit status 1\n"),
            std::string::npos)
      << err;
  // A file that is no archive at all.
  dir.touch("plain.txt.gz", "1 2 3\n");
  testing::internal::CaptureStderr();
  // The same reader is opened again, now on a file that is no gzip archive.
  EXPECT_FALSE(reader.open(dir.file("plain.txt.gz").c_str(), 0, "xyz"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: decompressing '" + dir.file("plain.txt.gz") + "' with 'gzip' failed with exit status 1\n");
}

TEST(TextReader, MissingDecompressorIsNamed) {
  if (test::has_program("unrar")) GTEST_SKIP() << "unrar is installed here";
  test::TempDir dir;
  const std::string name = dir.touch("points.rar", "Rar!");
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(name.c_str(), 0, "xyz"));
  // Two errors: the decompressor that is not found, then the failed open.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot decompress '" + name +
                                                        "': program 'unrar' not found\n"
                                                        "ERROR: cannot open file '" + name + "'\n");
}

}  // namespace
}  // namespace tinrise
