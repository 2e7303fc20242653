// The tool on vendor-format inputs picked by their extension: a real QFIT
// file copied to LAS with every field the reader gives, heights from a BIN
// file built byte by byte, heights of shapefile points above ASCII grid, BIL
// and DTM grounds, re-scaled vendor input, and damaged input ending the run
// with the reader's message; LAS through BIN and QFIT through the QFIT
// writer and back keep what the formats hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/las_reader_qfit.h"
#include "support/las_bytes.h"
#include "las/io/las_reader_las.h"
#include "support/messages.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/validate_point_file.h"

namespace tinrise {
namespace {

using test::run_binary;

std::string real(const char* name) { return std::string(TINRISE_TEST_DATA) + "/real/" + name; }

// One point's fields as both QFIT and LAS can hold them; the defaulted equality compares every
// member, the extra bytes by size and content.
struct Fields {
  std::int32_t X, Y, Z;
  double t;
  int intensity, scan_angle;
  std::vector<std::uint8_t> extra;
  bool operator==(const Fields&) const = default;
};

// Copies exactly extra_byte_count bytes, so two points with equal values but different extra-byte
// counts compare unequal.
Fields fields_of(const LASpoint& p) {
  return {p.X, p.Y, p.Z, p.gps_time, p.intensity, p.scan_angle_rank,
          std::vector<std::uint8_t>(p.extra_bytes, p.extra_bytes + p.extra_byte_count)};
}

// Runs the tool with no options but an output, then checks the LAS it wrote against what the QFIT
// reader itself delivers for the same file, so the expected values come from the reader rather
// than being written out here.
TEST(VendorTool, RealQfitFileIsCopiedToLasFieldByField) {
  test::TempDir dir;
  const std::string input = real("14-word.qi");
  const auto run = run_binary({"-i", input, "-o", dir.file("out.las")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected standard error shows that the tool, finding no points of the class in its mask,
  // copies the input instead of computing heights, so the output carries the points unchanged.
  EXPECT_EQ(run.err, "zero points match classification mask 4. copying '" + input + "' ...\n");
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");

  std::vector<Fields> expected;
  LASreaderQFIT qfit;
  ASSERT_TRUE(qfit.open(input.c_str()));
  while (qfit.next_point()) expected.push_back(fields_of(qfit.point));
  ASSERT_EQ(expected.size(), 1000u);

  LASreaderLAS las;
  ASSERT_TRUE(las.open(dir.file("out.las").c_str()));
  EXPECT_EQ(las.header.point_data_format, 1);
  // 41 bytes: the 28 of point format 1 plus 13 extra bytes, which hold the four attributes checked
  // below.
  EXPECT_EQ(las.header.point_data_record_length, 28 + 3 * 4 + 1);
  EXPECT_DOUBLE_EQ(las.header.x_scale_factor, 1e-6);
  EXPECT_DOUBLE_EQ(las.header.z_scale_factor, 0.001);
  ASSERT_EQ(las.header.attribute_count(), 4);
  EXPECT_STREQ(las.header.attributes[3].name, "pulse width");
  std::vector<Fields> got;
  while (las.next_point()) got.push_back(fields_of(las.point));
  // Compares every point's integers, time, intensity, scan angle and raw extra bytes in order; a
  // missing or extra point fails too, since the vectors differ in size.
  EXPECT_TRUE(got == expected);
}

TEST(VendorTool, DamagedQfitInputEndsTheRunWithTheReadersMessage) {
  test::TempDir dir;
  // A 64-byte header whose first little-endian integer is 44 and whose other bytes are all zero;
  // the expected standard error shows the three messages that follow, from the reader, from
  // opening it, and from the tool.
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
    // Little-endian: least significant byte first; the cast to unsigned makes the shifts of
    // negative values well defined.
    for (int b = 0; b < 4; b++) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
  };
  put32(56);
  put32(20020715);
  put32(970401);
  out += "CXYZ";
  // A non-negative `announced` replaces the real count in the header, so a file can claim more
  // records than it holds.
  put32(announced >= 0 ? announced : static_cast<std::int32_t>(points.size()));
  put32(1000);
  out.append(24, '\0');
  put32(1);
  put32(1);
  for (const auto& p : points) {
    // Metres times the units written at 534, so 17.5 m is stored as 17500; the cast truncates
    // toward zero, which is exact for these values.
    for (int k = 0; k < 3; k++) put32(static_cast<std::int32_t>(p[k] * 1000));
    out.push_back(static_cast<char>(p[3]));
    out.append(3, '\0');
    put32(7);  // line 7, intensity 0
    // With times in units of 0.0002 seconds, 5000 × 0.0002 = 1.0, the time column of the expected
    // output.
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
  // The output columns are x, y, z, class, time, the three colours and point source; the colours
  // 4096, 8192 and 12288 are the bytes 16, 32 and 48 written at 544, each times 256, and the point
  // source 7 is the value written at 542.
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
  // Two records under a count of 2000000000: the run must fail when the third read comes up empty,
  // naming both numbers, instead of writing what it has.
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
  EXPECT_EQ(test::validate_point_file(dir.file("back.las")), "");
  LASreaderLAS original, back;
  ASSERT_TRUE(original.open(input.c_str()));
  ASSERT_TRUE(back.open(dir.file("back.las").c_str()));
  // The BIN round trip comes back as point format 3, with the scale of the original, so the
  // coordinates below can be compared to 1e-9.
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
    // Half of one 0.0002-second unit, the most a rounded time can differ.
    ASSERT_NEAR(b.gps_time, a.gps_time, 0.0001);  // units of 0.0002 seconds
    // Only the high byte of each colour survives; 0x1234 comes back as 0x1200.
    for (int c = 0; c < 3; c++) ASSERT_EQ(b.rgb[c], a.rgb[c] & 0xFF00);
    // Returns go through echo codes: single, first, intermediate, last.
    const int echo = a.number_of_returns <= 1 ? 0
                     : a.return_number <= 1   ? 1
                     : a.return_number >= a.number_of_returns ? 3
                                                              : 2;
    // Indexed by echo code; an intermediate return, code 2, comes back as return 2 of 3, a last
    // one, code 3, as return 2 of 2, whatever the original numbers were.
    static const int number[4] = {1, 1, 2, 2}, count[4] = {1, 2, 3, 2};
    ASSERT_EQ(b.return_number, number[echo]);
    ASSERT_EQ(b.number_of_returns, count[echo]);
    n++;
  }
  EXPECT_FALSE(back.next_point());
  // simple.las holds 1065 points, so a round trip that loses points fails here as well as at 615.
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
  // 48 bytes, the record length of the real input; the writer keeps the pulse width among its
  // fields.
  EXPECT_EQ(copy.record_length(), 48);  // keeps the pulse width
  EXPECT_EQ(copy.point_count, 1000);
  while (original.next_point()) {
    ASSERT_TRUE(copy.next_point());
    ASSERT_TRUE(fields_of(copy.point) == fields_of(original.point)) << original.points_done;
  }
  EXPECT_FALSE(copy.next_point());
}

// Starts from a LAS made from QFIT, so all of its fields fit QFIT and the trip LAS to QFIT to LAS
// must give the same record length and identical fields.
TEST(VendorTool, LasThroughQfitAndBackKeepsWhatQfitHolds) {
  // LAS in longitude and latitude, made from the real QFIT file.
  test::TempDir dir;
  ASSERT_EQ(run_binary({"-i", real("14-word.qi"), "-o", dir.file("a.las"), "-quiet"}).status, 0);
  ASSERT_EQ(run_binary({"-i", dir.file("a.las"), "-oqi", "-o", dir.file("b.qi"), "-quiet"}).status, 0);
  const auto run = run_binary({"-i", dir.file("b.qi"), "-o", dir.file("c.las"), "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::validate_point_file(dir.file("a.las")), "");
  EXPECT_EQ(test::validate_point_file(dir.file("c.las")), "");
  LASreaderLAS original, back;
  ASSERT_TRUE(original.open(dir.file("a.las").c_str()));
  ASSERT_TRUE(back.open(dir.file("c.las").c_str()));
  EXPECT_EQ(back.header.point_data_record_length, original.header.point_data_record_length);
  int n = 0;
  while (original.next_point()) {
    ASSERT_TRUE(back.next_point());
    ASSERT_TRUE(fields_of(back.point) == fields_of(original.point)) << n;
    n++;
  }
  EXPECT_FALSE(back.next_point());
  EXPECT_EQ(n, 1000);
}

// Shapefiles and rasters built byte by byte.

void be32(std::string& out, std::int32_t v) {
  // Big-endian, most significant byte first, as the shapefile file code, file length and record
  // header require; the other header fields go through `le`.
  for (int b = 3; b >= 0; b--) out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF));
}
template <class T>
void le(std::string& out, T value) {
  // Copies the value's bytes in the host's order, with no conversion.
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// A shapefile of `type` (a multipoint Z for 18) holding the points in one record.
std::string shapefile(int type, const std::vector<std::vector<double>>& points) {
  // The content of one multipoint Z record: type, a zero bounding box, the count, all x y pairs, a
  // zero z range, then all z values; with two points it is 4 + 32 + 4 + 32 + 16 + 16 = 104 bytes.
  std::string content;
  le<std::int32_t>(content, type);
  for (int k = 0; k < 4; k++) le(content, 0.0);
  le<std::int32_t>(content, static_cast<std::int32_t>(points.size()));
  for (const auto& p : points) {
    le(content, p[0]);
    le(content, p[1]);
  }
  le(content, 0.0);
  le(content, 0.0);
  for (const auto& p : points) le(content, p[2]);
  std::string body;
  be32(body, 1);
  // Shapefile lengths count 16-bit words, hence the halving; 104 bytes become 52.
  be32(body, static_cast<std::int32_t>(content.size() / 2));
  body += content;
  std::string out;
  be32(out, 9994);
  out.append(20, '\0');
  // The main header is 100 bytes (4 + 20 + 4 + 4 + 4 + 64), so two points make a file of 100 + 8 +
  // 104 = 212 bytes, counted as 106 words.
  be32(out, static_cast<std::int32_t>((100 + body.size()) / 2));
  le<std::int32_t>(out, 1000);
  le<std::int32_t>(out, type);
  for (int k = 0; k < 8; k++) le(out, 0.0);
  return out + body;
}

// The same ground in each raster format: 3 × 3 cells 10 m apart, centres
// from (1000, 2000), z = 100 + (x − 1000) / 10.
void write_ground(const test::TempDir& dir, const std::string& format) {
  if (format == "asc") {
    // With the corner at 995 and cells of 10, the centres lie at 1000, 1010 and 1020, and the
    // columns hold 100, 101 and 102, giving z = 100 + (x − 1000)/10.
    dir.touch("ground.asc", "ncols 3\nnrows 3\nxllcorner 995\nyllcorner 1995\ncellsize 10\n"
                            "100 101 102\n100 101 102\n100 101 102\n");
  } else if (format == "bil") {
    dir.touch("ground.hdr", "ncols 3\nnrows 3\nnbands 1\nnbits 16\nulxmap 1000\nulymap 2020\nxdim 10\nydim 10\n");
    std::string cells;
    for (int row = 0; row < 3; row++) {
      // Row by row from the top, unsigned 16-bit cells, the same three values in each row as the
      // ASCII grid.
      for (int col = 0; col < 3; col++) le<std::uint16_t>(cells, static_cast<std::uint16_t>(100 + col));
    }
    dir.touch("ground.blw", "10\n0\n0\n-10\n1000\n2020\n");
    dir.touch("ground.bil", cells);
  } else {
    std::string out(200, '\0');
    // 21 bytes: the 20 characters of the signature and the terminating null.
    std::memcpy(&out[0], "PLANS-PC BINARY .DTM", 21);
    const float version = 3.1f;
    std::memcpy(&out[82], &version, 4);
    const double grid[] = {995.0, 1995.0};
    std::memcpy(&out[86], grid, 16);
    const double spacing[] = {10.0, 10.0};
    std::memcpy(&out[126], spacing, 16);
    const std::int32_t size[] = {3, 3};
    std::memcpy(&out[142], size, 8);
    const std::int16_t codes[] = {1, 1, 2, 0, 0, 0, 0};  // metres, F32 cells, no coordinate system
    std::memcpy(&out[150], codes, sizeof(codes));
    // Here the outer loop runs over columns, so the cells are written column by column, each
    // column holding one value three times.
    for (int col = 0; col < 3; col++) {
      for (int row = 0; row < 3; row++) le<float>(out, static_cast<float>(100 + col));
    }
    dir.touch("ground.dtm", out);
  }
}

TEST(VendorTool, HeightsOfShapefilePointsAboveTheGroundOfEachRasterFormat) {
  for (const char* format : {"asc", "bil", "dtm"}) {
    SCOPED_TRACE(format);
    test::TempDir dir;
    write_ground(dir, format);
    const std::string ground = dir.file(std::string("ground.") + format);
    const std::string input = dir.touch("points.shp", shapefile(18, {{1005, 2005, 110.5}, {1015, 2012, 99}}));
    const auto run = run_binary({"-ground_points", ground, "-all_ground_points", "-i", input, "-replace_z", "-o",
                                 dir.file("out.txt"), "-oparse", "xyz", "-quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    // All nine cells are taken as ground because of -all_ground_points, and the warning names
    // their count.
    EXPECT_EQ(run.err, "WARNING: using only 9 ground points from '" + ground + "'.\n");
    // At x 1005 the ground is 100.5, so 110.5 gives 10.00; at x 1015 it is 101.5, so 99 gives
    // −2.50.
    EXPECT_EQ(test::read_whole_file(dir.file("out.txt")), "1005.00 2005.00 10.00\n1015.00 2012.00 -2.50\n");
  }
}

TEST(VendorTool, VendorInputIsRescaledAndReoffsetOnRequest) {
  test::TempDir dir;
  const std::string input = dir.touch("points.shp", shapefile(18, {{1005.25, 2005.5, 110.5}, {1015, 2012, 99}}));
  // Each stored integer becomes (coordinate − offset)/scale: (1005.25 − 1000)/0.001 = 5250,
  // (2005.5 − 2000)/0.001 = 5500, 110.5/0.001 = 110500, and (1015 − 1000)/0.001 = 15000 for the
  // second point.
  const auto run = run_binary({"-i", input, "-rescale", "0.001", "0.001", "0.001", "-reoffset", "1000", "2000", "0",
                               "-o", dir.file("out.las"), "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::validate_point_file(dir.file("out.las")), "");
  LASreaderLAS las;
  ASSERT_TRUE(las.open(dir.file("out.las").c_str()));
  EXPECT_EQ(las.header.x_scale_factor, 0.001);
  EXPECT_EQ(las.header.z_scale_factor, 0.001);
  EXPECT_EQ(las.header.x_offset, 1000.0);
  EXPECT_EQ(las.header.y_offset, 2000.0);
  ASSERT_TRUE(las.next_point());
  EXPECT_EQ(las.point.X, 5250);
  EXPECT_EQ(las.point.Y, 5500);
  EXPECT_EQ(las.point.Z, 110500);
  ASSERT_TRUE(las.next_point());
  EXPECT_EQ(las.point.X, 15000);
  EXPECT_FALSE(las.next_point());
}

TEST(VendorTool, DamagedVendorInputEndsTheRunWithOneClearError) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::string err;  // 'F' stands for the file
  };
  std::string cut = shapefile(18, {{1, 2, 3}, {4, 5, 6}});
  // Cutting 10 bytes leaves 202 of the 212 the header announces, the two numbers in the warning.
  cut.resize(cut.size() - 10);
  std::string polygons = shapefile(18, {{1, 2, 3}});
  // Byte 32 is the low byte of the main header's shape type, after the file code, 20 zero bytes,
  // the length and the version; the record still says 18, and the run fails on the header's 5.
  polygons[32] = 5;
  const std::vector<Case> cases = {
      {"a shapefile of polygons", "polygons.shp", polygons,
       "ERROR: wrong shape type 5 != 1,11,21,8,18,28\nERROR: cannot open lasreadershp with file name 'F'\n"
       "ERROR: could not open lasreader\n"},
      {"a shapefile record cut short", "cut.shp", cut,
       "WARNING: shapefile 'F' holds 202 bytes but its header announces 212\n"
       "ERROR: shapefile record 1 of 'F' is cut short after 0 points\n"},
      {"an ASCII grid of no columns", "empty.asc", "ncols 0\nnrows 3\nxllcenter 0\nyllcenter 0\ncellsize 1\n1\n",
       "ERROR: ASC raster 'F' has 0 cols and 3 rows\nERROR: cannot open lasreaderasc with file name 'F'\n"
       "ERROR: could not open lasreader\n"},
      {"a DTM of another kind", "other.dtm", std::string(200, 'x'),
       "ERROR: cannot open DTM file 'F', wrong signature 'xxxxxxxxxxxxxxxxxxxxx'\n"
       "ERROR: cannot open lasreaderdtm with file name 'F'\nERROR: could not open lasreader\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.touch(c.file, c.bytes);
    const auto run = run_binary({"-i", path, "-o", dir.file("out.las")});
    EXPECT_EQ(run.status, 1);
    // Each 'F' in the expected text is replaced by the file's path in quotes before comparing.
    EXPECT_EQ(run.err, test::with_name_replaced(c.err, "'F'", ("'" + path + "'").c_str()));
  }
}

TEST(VendorTool, BilHeaderWithoutBandsEndsTheRunWithTheListing) {
  test::TempDir dir;
  dir.touch("dem.hdr", "ncols 2\nnrows 2\nnbits 16\n");
  // Eight bytes fit 2 × 2 cells of 16 bits, so only the header, which lacks nbands, is at fault.
  const std::string path = dir.touch("dem.bil", std::string(8, '\1'));
  const auto run = run_binary({"-i", path, "-o", dir.file("out.las")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "WARNING: not able to find all entries in HDR file\n       ncols  = 2\n       nrows  = 2\n"
                     "       nbands = 0\n       nbits  = 16\nERROR: reading the *.hdr file for '" + path +
                     "'\nERROR: cannot open lasreaderbil with file name '" + path +
                     "'\nERROR: could not open lasreader\n");
}

}  // namespace
}  // namespace tinrise
