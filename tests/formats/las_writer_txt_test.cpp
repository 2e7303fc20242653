// The text and VRML writers on points set up field by field: the exact bytes
// of the lines for each symbol, separator and coordinate scale, the PTS and
// PTX header lines, and the open errors.
#include "formats/las_writer_txt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/las_writer_wrl.h"
#include "formats/pts_ptx_records.h"
#include "support/las_bytes.h"
#include "support/temp_dir.h"

namespace tinrise {
namespace {

using Fill = std::function<void(LASpoint&, int)>;

// Builds a header for point type 0 to 5, with one scale and one offset on all three axes; a type
// outside that range reads past the length table.
LASheader header_of(int type, double scale = 0.01, double offset = 0.0) {
  LASheader header;
  header.point_data_format = static_cast<std::uint8_t>(type);
  // The LAS core record lengths of point data formats 0 to 5, so `point.init` sizes a point of the
  // chosen type without extra bytes.
  static const int lengths[] = {20, 28, 26, 34, 57, 63};
  header.point_data_record_length = static_cast<std::uint16_t>(lengths[type]);
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
  header.x_offset = header.y_offset = header.z_offset = offset;
  return header;
}

// Collects one run: whether `open` succeeded, the bytes of the written file, and everything
// printed to stderr from `open` through `close`.
struct Written {
  bool opened = false;
  std::string text;
  std::string err;
};

// Writes `count` points filled by `fill` with a text writer set up by
// `configure`, and returns the file's bytes.
Written write_text(LASheader header, const char* parse, const char* separator, int count, const Fill& fill,
                   const std::function<void(LASwriterTXT&)>& configure = nullptr, float scale_rgb = 1.0f) {
  // Each call writes into its own temporary directory, so runs in a loop never see an earlier
  // run's file.
  test::TempDir dir;
  const std::string path = dir.file("out.txt");
  Written written;
  LASpoint point;
  // A point that fails to initialise returns with `opened` false and empty text, which the
  // callers' `ASSERT_TRUE(written.opened)` then reports.
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return written;
  LASwriterTXT writer;
  // Options such as PTS or PTX mode are applied before `open`, so they are already set when the
  // first lines are written.
  if (configure) configure(writer);
  // Capture starts before `open` and ends after `close`, because errors come from `open` and some
  // warnings, such as a mismatched PTS count, only appear at `close`.
  testing::internal::CaptureStderr();
  written.opened = writer.open(path.c_str(), &header, parse, separator);
  if (written.opened) {
    if (scale_rgb != 1.0f) writer.set_scale_rgb(scale_rgb);
    for (int i = 0; i < count; i++) {
      fill(point, i);
      writer.put_point(point);
    }
    // `close` runs only for an opened writer; a refused one has nothing to finish.
    writer.close();
  }
  written.err = testing::internal::GetCapturedStderr();
  if (written.opened) {
    const test::Bytes bytes = test::read_file_bytes(path);
    written.text.assign(bytes.begin(), bytes.end());
  } else {
    // A refused `open` must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path)) << "a refused output leaves no file";
  }
  return written;
}

// Turns real coordinates into the stored integers through the header's scale and offset; with
// scale 0.01 and offset 0, x 10.25 is stored as 1025, which the `XYZ` symbols print raw.
void at(LASpoint& p, const LASheader& h, double x, double y, double z) {
  p.X = h.quantize_x(x);
  p.Y = h.quantize_y(y);
  p.Z = h.quantize_z(z);
}

// The number of decimals follows the scale: 0.01 prints two and 0.001 three. Scales that are not a
// power of ten, such as 0.025 and 0.5, print the shortest form, so 1.5 appears as "1.5" and a zero
// y as "0".
TEST(TextWriter, CoordinatesPrintTheDigitsOfTheirScale) {
  struct Case {
    double scale, offset, x;
    std::string line;
  };
  // y is always the offset, so Y stores 0 and prints as the offset itself; with scale 0.1 the z of
  // 123.25 comes out as "123.2".
  const Case cases[] = {
      {0.01, 0.0, 1.5, "1.50 0.00 123.25\n"},
      {0.025, 0.0, 1.5, "1.5 0 123.25\n"},
      {0.001, 0.0, -2.0, "-2.000 0.000 123.250\n"},
      {0.1, 300000.0, 300000.25, "300000.3 300000.0 123.2\n"},
      {1e-7, 0.0, 13.4049813, "13.4049813 0.0000000 123.2500000\n"},
      {0.5, 0.0, 3.0, "3 0 123.5\n"},
  };
  for (const Case& c : cases) {
    const LASheader header = header_of(0, c.scale, c.offset);
    const Written written = write_text(header, "xyz", nullptr, 1, [&](LASpoint& p, int) {
      at(p, header, c.x, c.offset, 123.25);
    });
    ASSERT_TRUE(written.opened) << written.err;
    EXPECT_EQ(written.text, c.line) << c.scale;
  }
}

// Each field gets a value at an edge of its range, such as the 65535 source ID, the negative scan
// angle and colour channels of 1, 256 and 65535, so a truncated or sign-lost print shows up.
TEST(TextWriter, EverySymbolAndSeparator) {
  LASheader header = header_of(3);
  const Fill fill = [&](LASpoint& p, int i) {
    at(p, header, 10.25, -3.5, 100.0 + i);
    p.intensity = 513;
    p.scan_angle_rank = -7;
    p.return_number = 2;
    p.number_of_returns = 3;
    p.classification = 6;
    p.user_data = 200;
    p.point_source_ID = 65535;
    p.edge_of_flight_line = 1;
    p.scan_direction_flag = 0;
    p.withheld_flag = 1;
    p.keypoint_flag = 0;
    p.synthetic_flag = 1;
    p.gps_time = 123456.5;
    p.rgb[0] = 1;
    p.rgb[1] = 256;
    p.rgb[2] = 65535;
  };
  struct Case {
    const char* parse;
    const char* separator;
    std::string text;
  };
  // Going by the expected text, 's' adds an empty field, 'M' counts points from one and 'm' from
  // zero, the hyphen and minus names both give '-', and dot and period both give '.'.
  const Case cases[] = {
      {"xyzXYZ", nullptr, "10.25 -3.50 100.00 1025 -350 10000\n10.25 -3.50 101.00 1025 -350 10100\n"},
      {"tiarncupedhkg", "comma", "123456.500000,513,-7,2,3,6,200,65535,1,0,1,0,1\n"
                                 "123456.500000,513,-7,2,3,6,200,65535,1,0,1,0,1\n"},
      {"RGBsMm", "tab", "1\t256\t65535\t\t1\t0\n1\t256\t65535\t\t2\t1\n"},
      {"zsz", "semicolon", "100.00;;100.00\n101.00;;101.00\n"},
      {"xy", "colon", "10.25:-3.50\n10.25:-3.50\n"},
      {"iu", "hyphen", "513-200\n513-200\n"},
      {"iu", "minus", "513-200\n513-200\n"},
      {"iu", "dot", "513.200\n513.200\n"},
      {"iu", "period", "513.200\n513.200\n"},
      {"iu", "space", "513 200\n513 200\n"},
      // Without a parse string the point type decides.
      {nullptr, nullptr, "10.25 -3.50 100.00 123456.500000 1 256 65535\n10.25 -3.50 101.00 123456.500000 1 256 65535\n"},
  };
  for (const Case& c : cases) {
    const Written written = write_text(header, c.parse, c.separator, 2, fill);
    ASSERT_TRUE(written.opened) << written.err;
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.text, c.text) << (c.parse ? c.parse : "default") << " " << (c.separator ? c.separator : "");
  }
  // With an RGB scale of 1/256, channel 1 prints as 0.00, 256 as 1.00 and 65535 (about 255.996) as
  // 256.00, all with two decimals.
  const Written scaled = write_text(header, "RGB", nullptr, 1, fill, nullptr, 1.0f / 256.0f);
  EXPECT_EQ(scaled.text, "0.00 1.00 256.00\n");
}

TEST(TextWriter, DefaultParseStringsByPointType) {
  // Type 0 prints only xyz, type 1 adds the GPS time with six decimals, type 2 adds RGB, and type
  // 3 adds both, in that order.
  const std::pair<int, std::string> cases[] = {
      {0, "1.00 2.00 3.00\n"}, {1, "1.00 2.00 3.00 0.250000\n"}, {2, "1.00 2.00 3.00 7 8 9\n"},
      {3, "1.00 2.00 3.00 0.250000 7 8 9\n"}};
  for (const auto& [type, line] : cases) {
    const LASheader header = header_of(type);
    const Written written = write_text(header, nullptr, nullptr, 1, [&](LASpoint& p, int) {
      at(p, header, 1, 2, 3);
      p.gps_time = 0.25;
      p.rgb[0] = 7;
      p.rgb[1] = 8;
      p.rgb[2] = 9;
    });
    EXPECT_EQ(written.text, line) << type;
  }
}

// Digits in the parse string pick extra-bytes attributes by the order they were added. The data
// types used here take 1, 2, 4, 8 and 4 bytes, which puts them at offsets 0, 1, 3, 7 and 15.
TEST(TextWriter, AttributesPrintTheirValues) {
  LASheader header = header_of(0);
  header.add_attribute(LASextraAttribute(1, "u8", ""));
  LASextraAttribute scaled(3, "height", "");
  // The scaled attribute prints raw times scale plus offset: 123 times 0.01 plus 250 gives 251.23.
  scaled.set_scale(0.01);
  scaled.set_offset(250.0);
  header.add_attribute(scaled);
  header.add_attribute(LASextraAttribute(5, "u32", ""));
  header.add_attribute(LASextraAttribute(10, "f64", ""));
  header.add_attribute(LASextraAttribute(9, "f32", ""));
  // The record length must include the 19 attribute bytes, or `point.init` would allocate no room
  // for `extra_bytes`.
  header.point_data_record_length = static_cast<std::uint16_t>(20 + header.attributes_size());
  const Written written = write_text(header, "01234", nullptr, 1, [&](LASpoint& p, int) {
    p.extra_bytes[0] = 200;
    const std::uint16_t raw = 123;  // 250 + 1.23
    std::memcpy(p.extra_bytes + 1, &raw, 2);
    const std::uint32_t large = 4000000000u;
    std::memcpy(p.extra_bytes + 3, &large, 4);
    const double precise = 638123.4567;
    std::memcpy(p.extra_bytes + 7, &precise, 8);
    const float half = 0.5f;
    std::memcpy(p.extra_bytes + 15, &half, 4);
  });
  ASSERT_TRUE(written.opened) << written.err;
  EXPECT_EQ(written.text, "200 251.23 4000000000 638123.4567 0.5\n");
}

// A bad separator name and an attribute digit with no attributes defined each make `open` fail
// with a one-line message.
TEST(TextWriter, BadParseStringsAndSeparatorsAreRefused) {
  const LASheader header = header_of(0);
  struct Case {
    const char* parse;
    const char* separator;
    std::string err;
  };
  const Case cases[] = {
      {"xyz", "pipe", "ERROR: unknown seperator 'pipe'\n"},
      {"xyz0", nullptr, "ERROR: extra bytes attribute '0' does not exist.\n"},
  };
  for (const Case& c : cases) {
    // Zero points and an empty fill are enough here, because `open` is expected to fail first.
    const Written written = write_text(header, c.parse, c.separator, 0, [](LASpoint&, int) {});
    EXPECT_FALSE(written.opened);
    EXPECT_EQ(written.err, c.err);
  }
  // An unknown symbol prints a usage list after the error line. The test checks only its start,
  // using `rfind` at position 0 as a prefix test, and its total of 29 lines.
  const Written unknown = write_text(header, "xyzQ", nullptr, 0, [](LASpoint&, int) {});
  EXPECT_FALSE(unknown.opened);
  EXPECT_EQ(unknown.err.rfind("ERROR: unknown symbol 'Q' in parse string. valid are\n"
                              "       'x' : the x coordinate\n",
                              0),
            0u);
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 29);
}

// Stores PTS settings as a 32-byte VLR, record 2000. The intensity translation of 2048 is later
// subtracted on output, so stored intensities 0, 2048 and 4095 print as -2048, 0 and 2047.
void add_pts_record(LASheader& header, const char* parse) {
  PTSinfo info;
  info.translate_intensity = 2048.0f;
  std::strncpy(info.parse_string, parse, 15);
  std::vector<std::uint8_t> payload(32);
  pts_info_to_bytes(info, payload.data());
  header.set_vlr("Pelotrax", 2000, 32, std::move(payload));
}

// Stores PTX settings as a 272-byte VLR, record 2001.
void add_ptx_record(LASheader& header, const char* parse) {
  PTXinfo info;
  info.scale_intensity = 4095.0f;
  std::strncpy(info.parse_string, parse, 15);
  info.ncols = 3;
  info.nrows = 1;
  const double translation[3] = {638123.456, -0.1, 2.5e-9};
  std::memcpy(info.translation, translation, sizeof(translation));
  // Index 4k sets the diagonal of the row-major 3x3 rotation. Index 5k sets the diagonal of the
  // 4x4 transformation, and index 3 puts 100 at the end of its first row, printed as "1 0 0 100".
  for (int k = 0; k < 3; k++) info.rotation[4 * k] = 1.0;
  for (int k = 0; k < 4; k++) info.transformation[5 * k] = 1.0;
  info.transformation[3] = 100.0;
  std::vector<std::uint8_t> payload(272);
  ptx_info_to_bytes(info, payload.data());
  header.set_vlr("Pelotrax", 2001, 272, std::move(payload));
}

// Raw X of 0, 1 and 2 at scale 0.01 print as 0.00, 0.01 and 0.02. Intensities 0, 2048 and 4095
// exercise both ends of the PTS shift and of the PTX 0..1 range.
TEST(TextWriter, PtsAndPtxHeaderLines) {
  const Fill fill = [](LASpoint& p, int i) {
    p.X = i;
    p.Y = 2;
    p.Z = 3;
    p.intensity = static_cast<std::uint16_t>(i == 0 ? 0 : i == 1 ? 2048 : 4095);
    p.rgb[0] = p.rgb[1] = p.rgb[2] = 9;
  };
  LASheader pts = header_of(2);
  // The announced count is written as a padded line ("3" plus spaces) and, for a regular file, is
  // replaced by the actual count at close, as the two-point case shows.
  pts.number_of_point_records = 3;
  add_pts_record(pts, "xyziRGB");
  LASheader ptx = header_of(2);
  ptx.number_of_point_records = 3;
  add_ptx_record(ptx, "xyzi");
  LASheader bare = header_of(2);
  bare.number_of_point_records = 3;
  const auto as_pts = [](LASwriterTXT& writer) { writer.set_pts(true); };
  const auto as_ptx = [](LASwriterTXT& writer) { writer.set_ptx(true); };
  struct Case {
    const LASheader* header;
    const char* parse;
    const char* separator;
    std::function<void(LASwriterTXT&)> configure;
    int count;
    std::string text, err;
  };
  // PTX output starts with the column and row counts padded to six characters, then the
  // translation and matrices printed with all their significant digits. Intensities are divided by
  // the scale of 4095, giving 0, 0.5 and 1.
  const Case cases[] = {
      // The stored parse string; intensities shifted back by 2048.
      {&pts, "original", nullptr, as_pts, 3,
       "3       \n0.00 0.02 0.03 -2048 9 9 9\n0.01 0.02 0.03 0 9 9 9\n0.02 0.02 0.03 2047 9 9 9\n", ""},
      // Fewer points than the header announced: the count line says so.
      {&pts, nullptr, nullptr, as_pts, 2, "2       \n0.00 0.02 0.03 -2048 9 9 9\n0.01 0.02 0.03 0 9 9 9\n", ""},
      {&bare, "xyzt", "comma", as_pts, 1, "1       \n0.00,0.02,0.03,0.000000\n",
       "WARNING: found no VLR with PTS or PTX info.\n"
       "WARNING: the parse string for PTS should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"
       "WARNING: the separator for PTS should be 'space' not 'comma'\n"},
      // PTX: the grid, the matrices with all their digits, intensities in 0..1.
      {&ptx, nullptr, nullptr, as_ptx, 3,
       "3     \n1     \n638123.456 -0.1 2.5e-09\n1 0 0\n0 1 0\n0 0 1\n1 0 0 100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
       "0.00 0.02 0.03 0\n0.01 0.02 0.03 0.5\n0.02 0.02 0.03 1\n",
       ""},
      {&pts, "xyz", nullptr, as_ptx, 1, "1       \n0.00 0.02 0.03\n",
       "WARNING: found no VLR with PTX info.\n         outputting PTS instead ...\n"},
  };
  for (const Case& c : cases) {
    const Written written = write_text(*c.header, c.parse, c.separator, c.count, fill, c.configure);
    ASSERT_TRUE(written.opened) << written.err;
    EXPECT_EQ(written.text, c.text);
    EXPECT_EQ(written.err, c.err);
  }
}

// On a pipe the padded count line cannot be revisited, so the announced 5 stays and a warning
// reports that only 1 point was written.
TEST(TextWriter, PtsCountLineOnAPipeIsLeftAsItIs) {
  LASheader header = header_of(0);
  header.number_of_point_records = 5;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::FILE* out = fdopen(pipe_ends[1], "w");
  LASwriterTXT writer;
  writer.set_pts(true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(out, &header, "xyz"));
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 0, 20, &header));
  writer.put_point(point);
  writer.close();
  // Closing the stream flushes its buffer and closes the write end, so the following `read` gets
  // all the bytes at once.
  std::fclose(out);
  char bytes[64] = {};
  // The output is far smaller than a pipe's buffer, so writing it never blocked before this read;
  // one byte is held back to leave room for a terminating zero.
  const ssize_t got = read(pipe_ends[0], bytes, sizeof(bytes) - 1);
  close(pipe_ends[0]);
  // A failed read returns -1, which is clamped to an empty string rather than passed on as a
  // length.
  EXPECT_EQ(std::string(bytes, got > 0 ? got : 0), "5       \n0.00 0.00 0.00\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: found no VLR with PTS or PTX info.\n"
            "WARNING: wrote 1 points but the PTS header line announces 5\n");
}

// Colours are written only when the parse string asks for RGB and the point type has it; otherwise
// a fixed emissive material is written, with a warning only when RGB was requested but is missing.
TEST(VrmlWriter, PointSetWithAndWithoutColours) {
  struct Case {
    int type;
    const char* parse;
    std::string text, err;
  };
  const Case cases[] = {
      {2, nullptr,
       "Shape {\n\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n"
       "1.50 2.00 3.00\n-1.00 0.00 0.25\n"
       "\t\t\t]\n\t\t}\n\t\tcolor Color {\n\t\t\tcolor [\n1.00 0.50 0.00\n0.00 1.00 0.50\n\t\t\t]\n\t\t}\n\t}\n}\n",
       ""},
      {0, "xyzRGB",
       "Shape {\n\tappearance Appearance {\n\t\tmaterial Material {\n\t\t\temmissiveColor .5 .2 .7\n\t\t}\n\t}\n"
       "\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n"
       "1.50 2.00 3.00\n-1.00 0.00 0.25\n\t\t\t]\n\t\t}\n\t}\n}\n",
       "WARNING: points do not have RGB colors\n"},
      {2, "xyz",
       "Shape {\n\tappearance Appearance {\n\t\tmaterial Material {\n\t\t\temmissiveColor .5 .2 .7\n\t\t}\n\t}\n"
       "\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n"
       "1.50 2.00 3.00\n-1.00 0.00 0.25\n\t\t\t]\n\t\t}\n\t}\n}\n",
       ""},
  };
  for (const Case& c : cases) {
    const LASheader header = header_of(c.type);
    LASpoint point;
    ASSERT_TRUE(point.init(&header, c.type, header.point_data_record_length, &header));
    test::TempDir dir;
    const std::string path = dir.file("out.wrl");
    LASwriterWRL writer;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(path.c_str(), &header, c.parse));
    at(point, header, 1.5, 2, 3);
    // A channel above 255 uses its high byte and a smaller one is used as is, each divided by 255:
    // 0x807F gives 0x80, which is 128/255 and prints as 0.50, and 0x80 also prints as 0.50.
    point.rgb[0] = 255;  // channels above 255 keep their high byte
    point.rgb[1] = 0x8000 + 0x7F;
    point.rgb[2] = 0;
    writer.put_point(point);
    at(point, header, -1, 0, 0.25);
    point.rgb[0] = 0;
    point.rgb[1] = 0xFFFF;
    point.rgb[2] = 0x80;
    writer.put_point(point);
    // `close` returns the number of bytes written, which must equal the size of the file on disk.
    const std::int64_t bytes = writer.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    const test::Bytes file = test::read_file_bytes(path);
    EXPECT_EQ(std::string(file.begin(), file.end()), c.text) << c.type;
    EXPECT_EQ(bytes, static_cast<std::int64_t>(file.size()));
  }
}

}  // namespace
}  // namespace tinrise
